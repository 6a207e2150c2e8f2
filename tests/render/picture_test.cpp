// The picture renderer with the real rune font: options, wrapping, fonts, bounds, the three
// formats and their agreement, determinism and the atomic file.
#include "vyrnak/render/picture.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "vyrnak/runedata.h"
#include "vyrnak/text.h"

namespace vyrnak::render {
namespace {

namespace fs = std::filesystem;

// Draws text with the shipped rune font and checks the result at three levels: the layout's glyph
// positions, the pixels, and the bytes of each format. Most tests share this one renderer, built
// on first use, and pass it either a translated sample or bare runes. Options, wrapping, size
// bounds and the match of SVG with PNG run from tables of cases, where a row names the options to
// change and what to expect. Pixels come from decoding the PNG with cairo, and outside programs
// redraw or validate the SVG. Failures are expected as RenderError, whose kind and message are
// both checked.
Renderer& renderer() {
  static Renderer shared(VYRNAK_RUNE_FONT);
  return shared;
}

TranslationResult translated(std::string_view english) { return english_to_both(english); }

// Fills only the string that the default glyph layer draws, so a test can lay out chosen
// characters without going through the translator.
TranslationResult glyphs_only(std::string glyphs) { return {"", std::move(glyphs), ""}; }

// Two paragraphs with an empty line between them. The first line is the longer one when nothing
// wraps, which gives the alignment cases something to move.
const TranslationResult& sample() {
  static const TranslationResult text =
      translated("The first power of the runes.\n\nRunes are made to be seen.");
  return text;
}

// A picture as rows of width pixels without padding between them; at() does not check its
// arguments, so x and y must lie inside the picture.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, as cairo reads a PNG
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

// Hands cairo the PNG piece by piece: the closure is a string_view that loses what was read from
// its front. Asking for more than is left is a read error, so a truncated PNG does not decode.
cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(rest->data(), length, data);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

// Returns an empty 0 x 0 picture when the bytes are not a PNG that cairo can read, which the
// callers' size checks then report.
Pixels decode_png(std::string_view png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_bytes, &png);
  Pixels pixels;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // cairo may decode an opaque PNG to a format whose top byte is undefined. Painting it onto an
    // ARGB32 surface gives each pixel a defined alpha, so whole 32-bit values can be compared.
    cairo_surface_t* argb =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                   cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    // SOURCE copies the pixels with their alpha instead of blending them over the target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(argb);
    pixels.width = cairo_image_surface_get_width(argb);
    pixels.height = cairo_image_surface_get_height(argb);
    // Rows may be padded, so each one is found by the stride and not by 4 * width.
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x)
        pixels.argb.push_back(*reinterpret_cast<const std::uint32_t*>(
            data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x));
    cairo_surface_destroy(argb);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_all(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder for one test, removed with its contents when the object goes out of scope, also when an
// assertion returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name into this string, so it has to be a copy that may be changed.
    std::string name = (fs::temp_directory_path() / "vyrnak-picture-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The lines of a layout, each as the characters of its glyphs (spaces included).
std::vector<std::u32string> lines_of(const Layout& layout) {
  // Glyphs with the same baseline make one line, and the map sorts the baselines from top to
  // bottom. An empty line has no glyphs and so does not appear: the sample gives 2 lines here
  // while layout.lines is 3.
  std::map<double, std::u32string> by_baseline;
  for (const PlacedGlyph& glyph : layout.glyphs) by_baseline[glyph.y] += glyph.character;
  std::vector<std::u32string> lines;
  for (auto& [y, line] : by_baseline) lines.push_back(line);
  return lines;
}

// Gives 0 for a layout without glyphs.
double first_x(const Layout& layout) { return layout.glyphs.empty() ? 0 : layout.glyphs.front().x; }

// Each option against the defaults: what it changes in the layout or the pixels.
struct OptionEffect {
  const char* name;
  // Applied to options that already have a width of 2000, so a change may replace that width too.
  std::function<void(PictureOptions&)> change;
  std::function<void(const Layout& plain, const Layout& changed, const Pixels& pixels)> check;
};

// GoogleTest finds PrintTo by its argument's type and uses it to show the parameter; the name is
// more useful than a dump of the object's bytes.
void PrintTo(const OptionEffect& row, std::ostream* os) { *os << row.name; }

class Options : public testing::TestWithParam<OptionEffect> {};

TEST_P(Options, HaveTheirEffect) {
  const OptionEffect& row = GetParam();
  PictureOptions options;
  // Wide enough for the sample's lines to stay unwrapped, so that only the option under test makes
  // a difference.
  options.width = 2000;
  const Layout plain = renderer().lay_out(sample(), options);
  row.change(options);
  const Layout changed = renderer().lay_out(sample(), options);
  options.format = Format::png;
  const Pixels pixels = decode_png(renderer().picture(sample(), options));
  // The layout and the PNG must agree on the size before a check looks at single pixels.
  ASSERT_EQ(pixels.width, changed.width);
  ASSERT_EQ(pixels.height, changed.height);
  row.check(plain, changed, pixels);
}

// The first line of the sample in runes, as the default glyph layer shows it.
const std::u32string FIRST_GLYPH_LINE = U"ᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖ ᚨ ᛏᛖ ᚱᚢᚾᛁᛁᛗ·.";

// The search starts from the picture's width, which is therefore the result when there are no
// glyphs.
double leftmost(const Layout& layout) {
  double x = layout.width;
  for (const PlacedGlyph& glyph : layout.glyphs) x = std::min(x, glyph.x);
  return x;
}

INSTANTIATE_TEST_SUITE_P(
    Picture, Options,
    testing::Values(
        OptionEffect{"DefaultsDrawTheGlyphLayerBlackOnWhite", [](PictureOptions&) {},
                     [](const Layout&, const Layout& changed, const Pixels& pixels) {
                       EXPECT_EQ(lines_of(changed).front(), FIRST_GLYPH_LINE);
                       EXPECT_EQ(lines_of(changed).size(), 2u);
                       EXPECT_EQ(changed.lines, 3u);  // two paragraphs, an empty line between
                       EXPECT_EQ(pixels.at(0, 0), 0xFFFFFFFFu);
                       // Counts only fully black pixels, the inside of the strokes; the blended
                       // ones at their edges do not match.
                       EXPECT_TRUE(std::count(pixels.argb.begin(), pixels.argb.end(), 0xFF000000u) >
                                   100);
                     }},
        OptionEffect{"LayerRoman", [](PictureOptions& o) { o.layer = Layer::roman; },
                     [](const Layout&, const Layout& changed, const Pixels&) {
                       EXPECT_EQ(lines_of(changed).front(), U"Te primum potence a te runiim·.");
                     }},
        OptionEffect{"LayerBothPutsTheRomanTextAboveTheRunes",
                     [](PictureOptions& o) { o.layer = Layer::both; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       const auto lines = lines_of(changed);
                       // The sample takes 3 lines in one layer, so both layers take 3 + 1 + 3 = 7.
                       EXPECT_EQ(changed.lines, 2 * plain.lines + 1);  // an empty line between
                       ASSERT_EQ(lines.size(), 4u);
                       EXPECT_EQ(lines[0], U"Te primum potence a te runiim·.");
                       EXPECT_EQ(lines[2], FIRST_GLYPH_LINE);
                     }},
        OptionEffect{"SizeScalesEverythingButTheMargin",
                     [](PictureOptions& o) {
                       o.size = 96;
                       // Doubled along with the size, so that both layouts break their lines in
                       // the same places.
                       o.width = 4000;
                     },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       // 48 is the default margin of 24 on both sides, which does not scale. The
                       // tolerance leaves room for rounding to whole pixels.
                       EXPECT_NEAR(changed.width - 48, 2 * (plain.width - 48), 2);
                       EXPECT_NEAR(changed.height - 48, 2 * (plain.height - 48), 2);
                     }},
        OptionEffect{"WidthWrapsLines", [](PictureOptions& o) { o.width = 300; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       EXPECT_GT(changed.lines, plain.lines);
                       // The width option bounds the text alone; the two margins of 24 come on top
                       // of it.
                       EXPECT_LE(changed.width, 300 + 48);
                     }},
        OptionEffect{"MarginOnEverySide", [](PictureOptions& o) { o.margin = 100; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       // The margin grows from 24 to 100, which is 76 more on each side and 152 in
                       // all.
                       EXPECT_EQ(changed.width, plain.width + 152);
                       EXPECT_EQ(changed.height, plain.height + 152);
                       EXPECT_DOUBLE_EQ(first_x(changed), first_x(plain) + 76);
                     }},
        OptionEffect{"LineSpacing", [](PictureOptions& o) { o.line_spacing = 2.5; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       // Twice the height without margins, as the default line spacing is 1.25.
                       EXPECT_NEAR(changed.height - 48, 2 * (plain.height - 48), 1);
                     }},
        OptionEffect{
            "Color",
            [](PictureOptions& o) {
              o.color = Color{0x12, 0x80, 0xEF};
            },
            [](const Layout&, const Layout&, const Pixels& pixels) {
              // The alpha byte comes first: 0xFF for opaque, then the three bytes of the colour.
              EXPECT_TRUE(std::count(pixels.argb.begin(), pixels.argb.end(), 0xFF1280EFu) > 100);
              EXPECT_EQ(std::count(pixels.argb.begin(), pixels.argb.end(), 0xFF000000u), 0);
            }},
        OptionEffect{"Background",
                     [](PictureOptions& o) {
                       o.background = Color{0x20, 0x30, 0x40};
                     },
                     [](const Layout&, const Layout&, const Pixels& pixels) {
                       EXPECT_EQ(pixels.at(0, 0), 0xFF203040u);
                       EXPECT_EQ(pixels.at(pixels.width - 1, pixels.height - 1), 0xFF203040u);
                     }},
        OptionEffect{"BackgroundTransparent", [](PictureOptions& o) { o.background.reset(); },
                     [](const Layout&, const Layout&, const Pixels& pixels) {
                       // With no background a corner pixel is 0: transparent, and premultiplied,
                       // so its colour bytes are 0 as well.
                       EXPECT_EQ(pixels.at(0, 0), 0u);
                       EXPECT_TRUE(std::count(pixels.argb.begin(), pixels.argb.end(), 0xFF000000u) >
                                   100);
                     }},
        OptionEffect{"AlignCenter", [](PictureOptions& o) { o.align = Align::center; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       // The shorter line moves right by half of what it lacks; the widest stays.
                       const double moved =
                           std::max(first_x(changed) - first_x(plain),
                                    changed.glyphs.back().x - plain.glyphs.back().x);
                       // Takes the larger move of the first and the last glyph, so the check need
                       // not know which line is the shorter.
                       EXPECT_GT(moved, 1);
                       EXPECT_DOUBLE_EQ(leftmost(changed), leftmost(plain));
                     }},
        OptionEffect{"AlignRight", [](PictureOptions& o) { o.align = Align::right; },
                     [](const Layout& plain, const Layout& changed, const Pixels&) {
                       // Each glyph must move twice as far as centring moves it, because centring
                       // leaves half of the free room on the right. The width matches the one the
                       // test body uses.
                       PictureOptions center;
                       center.width = 2000;
                       center.align = Align::center;
                       const Layout centered = renderer().lay_out(sample(), center);
                       for (std::size_t g = 0; g < plain.glyphs.size(); ++g)
                         EXPECT_NEAR(changed.glyphs[g].x - plain.glyphs[g].x,
                                     2 * (centered.glyphs[g].x - plain.glyphs[g].x), 1e-6);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines break between words, inside a word only when it alone is wider than a line. Widths
// are counted in advances of the rune U+16D7 and of the space.
struct Wrapping {
  const char* name;
  std::string glyphs;
  // The line width is runes_wide rune advances plus spaces_wide space advances; fractions place it
  // just below or above what a line needs.
  double runes_wide;
  double spaces_wide;
  std::size_t lines;
  std::vector<std::u32string> shown;  // the lines with glyphs, spaces at their end left out
};

void PrintTo(const Wrapping& row, std::ostream* os) { *os << row.name; }

class Wraps : public testing::TestWithParam<Wrapping> {};

TEST_P(Wraps, OnWordBoundaries) {
  const Wrapping& row = GetParam();
  PictureOptions options;
  options.size = 20;
  // So wide that the measuring line cannot wrap.
  options.width = 1e6;
  const Layout measure = renderer().lay_out(glyphs_only("ᛗᛗ ᛗ"), options);
  // An advance is the distance to the next glyph's start: glyphs 0 and 1 are runes, glyph 2 is the
  // space and glyph 3 the rune after it.
  const double rune = measure.glyphs[1].x - measure.glyphs[0].x;
  const double space = measure.glyphs[3].x - measure.glyphs[2].x;
  options.width = row.runes_wide * rune + row.spaces_wide * space;
  const Layout layout = renderer().lay_out(glyphs_only(row.glyphs), options);
  // The layout keeps the spaces at which a line was broken, so they are taken off before the
  // comparison.
  auto lines = lines_of(layout);
  for (auto& line : lines)
    while (!line.empty() && line.back() == U' ') line.pop_back();
  EXPECT_EQ(lines, row.shown);
  EXPECT_EQ(layout.lines, row.lines);
}

const std::u32string M2 = U"ᛗᛗ";

// Two words need 4 runes and 1 space. With room for 0.9 of a space each word gets its own line;
// with 1.1 two share one. A word of 5 runes on a line of 2.5 is cut into 2, 2 and 1, and the next
// word still fits behind the last piece.
INSTANTIATE_TEST_SUITE_P(
    Picture, Wraps,
    testing::Values(
        Wrapping{"AllOnOneLine", "ᛗᛗ ᛗᛗ ᛗᛗ", 6, 2, 1, {U"ᛗᛗ ᛗᛗ ᛗᛗ"}},
        Wrapping{"AWordThatDoesNotFitMovesToTheNextLine", "ᛗᛗ ᛗᛗ ᛗᛗ", 4, 0.9, 3, {M2, M2, M2}},
        Wrapping{"WordsThatFitStayTogether", "ᛗᛗ ᛗᛗ ᛗᛗ", 4, 1.1, 2, {U"ᛗᛗ ᛗᛗ", M2}},
        Wrapping{"SpacesAtALinesEndTakeNoRoom", "ᛗᛗ   ᛗᛗ", 2.1, 0, 2, {M2, M2}},
        // The marks come from a fallback font; the width leaves room for its choice.
        Wrapping{"MarksOfTheRomanLayerHoldAWordTogether",
                 "ᛗ’ᛗ ~ᛗ~ ᛗ:ᛗ·",
                 4.5,
                 0,
                 3,
                 {U"ᛗ’ᛗ", U"~ᛗ~", U"ᛗ:ᛗ·"}},
        Wrapping{"AWordWiderThanALineIsCut", "ᛗᛗᛗᛗᛗ ᛗ", 2.5, 0, 3, {M2, M2, U"ᛗ ᛗ"}},
        Wrapping{"ALineNarrowerThanOneRuneHoldsOne", "ᛗᛗᛗ", 0.1, 0, 3, {U"ᛗ", U"ᛗ", U"ᛗ"}},
        Wrapping{"LineBreaksStayAndBlankLinesCount", "ᛗ\n\nᛗ", 10, 0, 3, {U"ᛗ", U"ᛗ"}},
        Wrapping{"TrailingBreaksAreDropped", "ᛗ\n\n\n", 10, 0, 1, {U"ᛗ"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every code point that the rune layer gives, table runes and runes passed through alike,
// comes from the shipped font, each with a glyph of its own and none as .notdef.
TEST(Runes, EveryOneIsDrawnFromTheShippedFont) {
  std::string runes;
  std::vector<char32_t> expected;
  // First the runes that the letter table gives, then the whole block, so a rune from the table
  // appears at least twice in the text.
  for (const auto& [letter, rune] : ROMAN_TO_RUNE)
    text::append_utf8(runes, _map_char_to_rune(static_cast<char32_t>(letter)));
  for (char32_t c = 0x16A0; c <= 0x16F8; ++c) {  // the assigned Runic block
    text::append_utf8(runes, c);
    expected.push_back(c);
  }
  const Layout layout = renderer().lay_out(glyphs_only(runes), PictureOptions{});
  // 26 runes from the table and 89 code points from U+16A0 to U+16F8 make 115 glyphs: none is
  // dropped and none is merged with its neighbour.
  ASSERT_EQ(layout.glyphs.size(), 26 + expected.size());
  std::map<char32_t, std::uint32_t> glyph_of;
  for (const PlacedGlyph& glyph : layout.glyphs) {
    SCOPED_TRACE(static_cast<unsigned>(glyph.character));
    // Font 0 is the shipped one, as the check of fonts.front() at the end confirms; glyph 0 is
    // .notdef, the box for a missing character.
    EXPECT_EQ(glyph.font, 0u);
    EXPECT_NE(glyph.glyph, 0u);
    // emplace keeps the first glyph seen for a character, so a repeated rune is compared with its
    // earlier glyph.
    const auto [it, added] = glyph_of.emplace(glyph.character, glyph.glyph);
    EXPECT_EQ(it->second, glyph.glyph);
  }
  // Equal sizes also show that each rune from the table lies inside the block, since one outside
  // it would add an entry.
  EXPECT_EQ(glyph_of.size(), expected.size());
  std::map<std::uint32_t, int> uses;
  for (const auto& [c, glyph] : glyph_of) ++uses[glyph];
  EXPECT_EQ(uses.size(), glyph_of.size());  // no two runes share a glyph
  EXPECT_EQ(layout.fonts.front().file, VYRNAK_RUNE_FONT);
}

// What the shipped font lacks comes from another font, found on this machine (which one does
// not matter here); what no font has is refused by name.
TEST(Fallback, LatinComesFromAnotherFontAndANonCharacterIsRefused) {
  PictureOptions options;
  options.layer = Layer::roman;
  const Layout layout = renderer().lay_out(translated("The stone."), options);
  for (const PlacedGlyph& glyph : layout.glyphs) {
    SCOPED_TRACE(static_cast<unsigned>(glyph.character));
    EXPECT_NE(glyph.glyph, 0u);
    // The space is exempt because the shipped font may have one of its own.
    if (glyph.character != U' ') {
      EXPECT_NE(glyph.font, 0u);
    }
  }
  // A rune followed by U+0378, which is unassigned, and U+10FFFE, a noncharacter. They are 5 and 4
  // bytes long, which is how the check below knows which code point the message must name.
  for (const std::string& bad : {std::string("ᚨ\xCD\xB8"), std::string("\xF4\x8F\xBF\xBE")}) {
    try {
      renderer().lay_out(glyphs_only(bad), PictureOptions{});
      // Reached only when lay_out does not throw.
      ADD_FAILURE() << "drawn";
    } catch (const RenderError& error) {
      EXPECT_EQ(error.kind(), RenderError::Kind::missing_character);
      EXPECT_NE(std::string(error.what()).find(bad.size() == 5 ? "U+0378" : "U+10FFFE"),
                std::string::npos)
          << error.what();
    }
  }
  // Controls and invisible characters are not drawn, and need no font.
  const Layout quiet = renderer().lay_out(glyphs_only("ᚨ\x01\t\u200Dᛒ\u00A0ᚲ"), PictureOptions{});
  // A control or joiner that did reach a font lacking it would show up here as glyph 0.
  for (const PlacedGlyph& glyph : quiet.glyphs) EXPECT_NE(glyph.glyph, 0u);
}

TEST(Fonts, AFontThatCannotBeReadIsReported) {
  TempDir dir;
  write_all(dir.path() / "broken.ttf", "not a font");
  // One path does not exist and the other holds no font. Both must fail in the constructor, with
  // the path in the message.
  for (const fs::path& font : {dir.path() / "missing.ttf", dir.path() / "broken.ttf"}) {
    try {
      Renderer broken(font);
      ADD_FAILURE() << "opened " << font;
    } catch (const RenderError& error) {
      EXPECT_EQ(error.kind(), RenderError::Kind::font);
      EXPECT_NE(std::string(error.what()).find(font.string()), std::string::npos);
    }
  }
}

// Pictures beyond 20000 px on a side or 200 megapixels are refused once laid out, before
// pixels exist. A zero-width space makes one line that shows nothing: the picture is then the
// margins and one line's height.
struct Bound {
  const char* name;
  std::string glyphs;
  PictureOptions options;
  bool refused;
};

void PrintTo(const Bound& row, std::ostream* os) { *os << row.name; }

class Bounds : public testing::TestWithParam<Bound> {};

// Lets a table row build its changed options inside an initialiser.
PictureOptions with(std::function<void(PictureOptions&)> change) {
  PictureOptions options;
  change(options);
  return options;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

const std::string INVISIBLE = "\u200B";

// A row passes in one of two ways: laid out within both bounds, or refused with the kind and the
// message that name them. The two EXPECTs on row.refused catch a row that goes the wrong way.
TEST_P(Bounds, AreKept) {
  const Bound& row = GetParam();
  try {
    const Layout layout = renderer().lay_out(glyphs_only(row.glyphs), row.options);
    EXPECT_FALSE(row.refused) << layout.width << " x " << layout.height;
    EXPECT_LE(std::max(layout.width, layout.height), MAX_SIDE);
    EXPECT_LE(static_cast<double>(layout.width) * layout.height, MAX_PIXELS);
  } catch (const RenderError& error) {
    EXPECT_TRUE(row.refused) << error.what();
    EXPECT_EQ(error.kind(), RenderError::Kind::too_large);
    EXPECT_NE(std::string(error.what()).find("20000 px on a side and 200 megapixels"),
              std::string::npos);
  }
  // picture and raster must refuse the same input themselves, since a caller may not have laid it
  // out first.
  if (row.refused) {
    EXPECT_THROW(renderer().picture(glyphs_only(row.glyphs), row.options), RenderError);
    EXPECT_THROW(renderer().raster(glyphs_only(row.glyphs), row.options), RenderError);
  }
}

// A height of 10000 x 2 is exactly 20000 and passes; a spacing of 2.0001 makes it 20001. Margins
// of 7070 give 14140 x 14141, or 199,953,740 pixels, just under the limit, while 7500 gives
// 225,015,000. The 100,000 short lines at size 24 would be about 3,000,000 px tall.
INSTANTIATE_TEST_SUITE_P(
    Picture, Bounds,
    testing::Values(Bound{"TallAtTheLimit", INVISIBLE, with([](auto& o) {
                            o.size = 10000;
                            o.line_spacing = 2;
                            o.margin = 0;
                          }),
                          false},
                    Bound{"TallerThanTheLimit", INVISIBLE, with([](auto& o) {
                            o.size = 10000;
                            o.line_spacing = 2.0001;
                            o.margin = 0;
                          }),
                          true},
                    Bound{"TallerByItsLinesRefusedWhileTheyAreLaidOut", repeated("ᚨ\n", 100000),
                          with([](auto& o) { o.size = 24; }), true},
                    Bound{"WiderThanTheLimit", repeated("ᛗ", 1000), with([](auto& o) {
                            o.width = 1e6;
                            o.margin = 0;
                          }),
                          true},
                    Bound{"PixelsBelowTheLimit", INVISIBLE, with([](auto& o) {
                            o.size = 1;
                            o.line_spacing = 1;
                            o.margin = 7070;  // 14140 x 14141
                          }),
                          false},
                    Bound{"MorePixelsThanTheLimit", INVISIBLE, with([](auto& o) {
                            o.size = 1;
                            o.line_spacing = 1;
                            o.margin = 7500;  // 15000 x 15001: each side within its bound
                          }),
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bounds, HoldForAPreviewAtEveryScale) {
  const auto one_line = glyphs_only("ᚨ");
  PictureOptions options;
  // Two margins of 5000 make a picture a little over 10000 px wide, which is allowed at full size.
  options.margin = 5000;
  EXPECT_NO_THROW(renderer().lay_out(one_line, options));
  EXPECT_THROW(renderer().raster(one_line, options, 3), RenderError);  // 30000 px wide
  options.margin = 10000;
  // At full size the margins alone take 20000 px, so the picture is too large. The small scale
  // does not help, although the scaled raster would be only some 200 px wide.
  EXPECT_THROW(renderer().raster(one_line, options, 0.01), RenderError);
}

// Runs a program; its exit status.
int run_program(const std::string& command) { return std::system(command.c_str()); }

// The SVG drawn by rsvg-convert and the PNG agree within anti-aliasing: no channel of any
// pixel differs by more than kMostPerChannel of 255, and the channels differ by less than
// kMostMean on average.
constexpr int kMostPerChannel = 8;
// The mean catches a small difference spread over the whole picture, such as a slight shift, that
// stays below the limit for a single channel.
constexpr double kMostMean = 0.05;

struct Agreement {
  const char* name;
  // The format in these options does not matter; the test sets it to SVG and then to PNG.
  PictureOptions options;
};

void PrintTo(const Agreement& row, std::ostream* os) { *os << row.name; }

class SvgAndPng : public testing::TestWithParam<Agreement> {};

TEST_P(SvgAndPng, AgreePixelForPixel) {
  const Agreement& row = GetParam();
  TempDir dir;
  PictureOptions options = row.options;
  options.format = Format::svg;
  const std::string svg = renderer().picture(sample(), options);
  options.format = Format::png;
  const Pixels png = decode_png(renderer().picture(sample(), options));
  write_all(dir.path() / "picture.svg", svg);
  // rsvg-convert has to succeed first, or there would be no picture to compare.
  ASSERT_EQ(
      run_program(std::string(VYRNAK_RSVG_CONVERT) + " -o '" + (dir.path() / "rsvg.png").string() +
                  "' '" + (dir.path() / "picture.svg").string() + "'"),
      0);
  const Pixels rsvg = decode_png(read_all(dir.path() / "rsvg.png"));
  ASSERT_EQ(rsvg.width, png.width);
  ASSERT_EQ(rsvg.height, png.height);
  int most = 0;
  double total = 0;
  for (std::size_t i = 0; i < png.argb.size(); ++i) {
    // Takes the four bytes of a pixel one after another, so alpha is compared like the colours.
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = static_cast<int>((png.argb[i] >> shift) & 0xFF);
      const int b = static_cast<int>((rsvg.argb[i] >> shift) & 0xFF);
      most = std::max(most, std::abs(a - b));
      total += std::abs(a - b);
    }
  }
  // Each pixel has four channels, hence the 4.
  const double mean = total / (4.0 * static_cast<double>(png.argb.size()));
  EXPECT_LE(most, kMostPerChannel);
  EXPECT_LT(mean, kMostMean);
  // Puts the largest difference into the test report, also when the test passes, to show how much
  // room is left.
  RecordProperty("most", most);
}

// The last row uses a fractional size and margin, so its outlines do not line up with whole
// pixels, and no background, so that alpha varies too.
INSTANTIATE_TEST_SUITE_P(Picture, SvgAndPng,
                         testing::Values(Agreement{"Defaults", PictureOptions{}},
                                         Agreement{"BothLayersCenteredInColour", with([](auto& o) {
                                                     o.layer = Layer::both;
                                                     o.align = Align::center;
                                                     o.width = 500;
                                                     o.color = Color{200, 30, 60};
                                                     o.background = Color{240, 240, 200};
                                                   })},
                                         Agreement{"Transparent", with([](auto& o) {
                                                     o.background.reset();
                                                     o.size = 17.5;
                                                     o.margin = 3.25;
                                                   })}),
                         [](const auto& info) { return std::string(info.param.name); });

// The SVG holds outlines only and is valid XML; the PDF holds outlines and no font.
TEST(Formats, SvgIsValidAndHoldsPathsAloneAndPdfHoldsNoFont) {
  TempDir dir;
  PictureOptions options;
  options.layer = Layer::both;
  options.format = Format::svg;
  const std::string svg = renderer().picture(sample(), options);
  EXPECT_TRUE(svg.starts_with("<?xml"));
  EXPECT_NE(svg.find("<path"), std::string::npos);
  // The bare word font also covers attributes such as font-family, not only elements.
  for (const char* absent : {"<text", "font", "<use", "<image"})
    EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
  write_all(dir.path() / "picture.svg", svg);
  EXPECT_EQ(run_program(std::string(VYRNAK_XMLLINT) + " --noout '" +
                        (dir.path() / "picture.svg").string() + "'"),
            0);
  options.format = Format::pdf;
  const std::string pdf = renderer().picture(sample(), options);
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_EQ(pdf.find("/Font"), std::string::npos);
  options.format = Format::png;
  // The eight bytes with which every PNG file begins.
  EXPECT_TRUE(renderer().picture(sample(), options).starts_with("\x89PNG\r\n\x1A\n"));
}

// The same text and options give the same bytes: in one renderer, in another, in every format.
TEST(Determinism, SameInputSameBytes) {
  // A second renderer has drawn nothing yet, so a difference would show that output depends on
  // what a renderer did before.
  Renderer other(VYRNAK_RUNE_FONT);
  for (const Format format : {Format::svg, Format::png, Format::pdf}) {
    PictureOptions options;
    options.layer = Layer::both;
    options.format = format;
    const std::string first = renderer().picture(sample(), options);
    // Drawing again with the same renderer would expose numbering or other state carried from one
    // picture into the next.
    EXPECT_EQ(renderer().picture(sample(), options), first);
    EXPECT_EQ(other.picture(sample(), options), first);
  }
}

TEST(Raster, IsThePngsPixelsAndScales) {
  PictureOptions options;
  // Without a background the alpha varies over the picture, so the comparison covers it as well.
  options.background.reset();
  const Raster raster = renderer().raster(sample(), options);
  const Pixels png = decode_png(renderer().picture(sample(), options));
  ASSERT_EQ(raster.width, png.width);
  ASSERT_EQ(raster.height, png.height);
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      ASSERT_EQ(
          *reinterpret_cast<const std::uint32_t*>(raster.pixels.data() + y * raster.stride + 4 * x),
          png.at(x, y));
  const Raster half = renderer().raster(sample(), options, 0.5);
  // Half an odd side is rounded up: 101 px would become 51.
  EXPECT_EQ(half.width, (raster.width + 1) / 2);
  EXPECT_EQ(half.height, (raster.height + 1) / 2);
}

TEST(AtomicFile, ReplacesWholeKeepsTheModeAndLeavesNothingBehind) {
  TempDir dir;
  const fs::path file = dir.path() / "runes.png";
  write_all(file, "old");
  ::chmod(file.c_str(), 0640);
  // The file had mode 0640 and other content; the new bytes must replace the whole of it while the
  // mode stays.
  write_file_atomically(file, "new bytes");
  EXPECT_EQ(read_all(file), "new bytes");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  // Exactly one entry, the file itself: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // One target lies in a folder that does not exist, the other is itself a folder. Both must fail
  // with the target's path in the message.
  for (const fs::path& bad : {dir.path() / "missing" / "runes.png", dir.path()}) {
    try {
      write_file_atomically(bad, "x");
      ADD_FAILURE() << "written " << bad;
    } catch (const RenderError& error) {
      EXPECT_EQ(error.kind(), RenderError::Kind::write);
      EXPECT_NE(std::string(error.what()).find(bad.string()), std::string::npos);
    }
  }
  // The failed writes must clean up as well, so the folder still holds a single entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vyrnak::render
