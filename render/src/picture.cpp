/*
 * Turns a translation into placed glyphs and draws them as filled paths with cairo. Renderer::Impl
 * lays out first: each paragraph goes through choose_fonts, shape and wrap, in that order, in one
 * reused Paragraph, and then its glyphs are placed line by line. draw takes the outlines from the
 * same FontSet, so a Layout's font indices have a meaning only for the renderer that made it. PNG
 * and previews are drawn into pixels by raster, while SVG and PDF are streamed by cairo into a
 * string. Sizes are checked during layout and again before pixels are allocated.
 */
#include "vyrnak/render/picture.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "fonts.h"
#include "vyrnak/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyrnak::render {
namespace {

using detail::FontSet;
using detail::PathStep;

constexpr char32_t ZERO_WIDTH_SPACE = 0x200B;
// Slack for comparing sums of advances with the line width, so that a rounding error does not wrap
// a line that fits exactly.
constexpr double kEpsilon = 1e-9;

// Gives for example "U+0041 LATIN CAPITAL LETTER A", or the number alone when ICU has no name to
// offer.
std::string code_point_name(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  char name[128];
  UErrorCode status = U_ZERO_ERROR;
  u_charName(static_cast<UChar32>(c), U_EXTENDED_CHAR_NAME, name, sizeof name, &status);
  std::string shown = hex;
  if (U_SUCCESS(status) && name[0] != '\0') {
    shown += ' ';
    shown += name;
  }
  return shown;
}

[[noreturn]] void missing(char32_t c) {
  throw RenderError(RenderError::Kind::missing_character,
                    "cannot draw " + code_point_name(c) + ": no font on this system has it");
}

// lay_out ends a paragraph at each of these, so none of them reaches the shaping.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Characters that do not count in a line's width when they stand at its end. Control characters
// hang too, since choose_fonts turns them into zero-width spaces.
bool hangs(char32_t c) { return c == ZERO_WIDTH_SPACE || text::is_whitespace(c); }

// A laid-out line: its glyphs (x from the line's start) and the width they show.
struct Line {
  // A half-open range in Layout::glyphs; the empty line between two layers has first equal to end.
  std::size_t first = 0;
  std::size_t end = 0;
  double width = 0;
};

std::string format_size(double width, double height) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.0f x %.0f px", std::ceil(width), std::ceil(height));
  return shown;
}

// width 0: while the lines are laid out, when only the height is known.
void check_bounds(double width, double height) {
  // With width 0 the area is 0 and only the height can fail. The area bound bites before both
  // sides reach theirs: 20000 x 10000 passes, 20000 x 10001 does not.
  if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS)
    throw RenderError(RenderError::Kind::too_large,
                      "the picture would be " +
                          (width > 0 ? format_size(width, height) : "more than 20000 px tall") +
                          ", beyond the 20000 px on a side and 200 megapixels that can be "
                          "drawn: a smaller size or width, or a shorter text, fits");
}

}  // namespace

std::optional<Color> parse_color(std::string_view text) {
  // The exact length keeps the three pairs, which start at 1, 3 and 5, inside the text.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t parts[3];
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (const char ch : text.substr(1 + 2 * i, 2)) {
      int digit;
      if (ch >= '0' && ch <= '9')
        digit = ch - '0';
      else if (ch >= 'a' && ch <= 'f')
        digit = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F')
        digit = ch - 'A' + 10;
      else
        return std::nullopt;
      // "1E" gives 1 * 16 + 14 = 30; two digits make at most 255, so the cast below loses nothing.
      value = value * 16 + digit;
    }
    parts[i] = static_cast<std::uint8_t>(value);
  }
  return Color{parts[0], parts[1], parts[2]};
}

std::filesystem::path shipped_font_file() {
  std::filesystem::path program;
#ifdef _WIN32
  // Room for the longest path that Windows allows, 32767 characters, and its terminator.
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  program = buffer;
#else
  std::error_code error;
  program = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  // The path is empty when the system did not give it; the font is then looked for below the
  // current directory.
  const auto dir = program.empty() ? std::filesystem::current_path() : program.parent_path();
  return dir / "font" / "NotoSansRunic-Regular.ttf";
}

struct Renderer::Impl {
  explicit Impl(const std::filesystem::path& font_file) : fonts(font_file) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the wrapping independent of the user's language settings.
    breaks.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks)
      throw RenderError(RenderError::Kind::font, "cannot load the rules of line breaking");
    // Made last, because ~Impl does not run when the constructor throws; the members set up before
    // it clean up after themselves.
    buffer = hb_buffer_create();
  }
  ~Impl() { hb_buffer_destroy(buffer); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // One glyph of a paragraph as shaped: advance and offsets in pixels.
  struct Shaped {
    // The index in the paragraph of the cluster's first character; several glyphs may share it.
    std::size_t cluster;
    std::size_t font;
    std::uint32_t glyph;
    double advance, dx, dy;
  };

  // Working space for one paragraph, filled anew for the next. Its vectors are indexed by
  // character, except glyphs, which is in shaping order.
  struct Paragraph {
    std::vector<char32_t> shown;  // the characters as shaped (controls made invisible)
    std::vector<std::size_t> font_of;
    std::vector<Shaped> glyphs;
    std::vector<double> before;       // before[i]: the advance of the clusters before i
    std::vector<bool> cluster_start;  // of each character, and true at the end
  };

  // The characters as shaped and the font of each; throws on a character no font has.
  void choose_fonts(std::u32string_view characters, Paragraph& p) {
    p.shown.assign(characters.begin(), characters.end());
    p.font_of.assign(characters.size(), 0);
    // The font that the last character settled on. Characters with no need of their own join its
    // run; at the start of a paragraph that is the shipped font.
    std::size_t previous = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      char32_t c = characters[i];
      // A tab is shaped as a space and other controls as zero-width spaces. None is dropped, so
      // shown and characters keep the same indices.
      if (c == U'\t') c = U' ';
      if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR && c != U' ') c = ZERO_WIDTH_SPACE;
      p.shown[i] = c;
      const auto type = u_charType(static_cast<UChar32>(c));
      const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
                        type == U_COMBINING_SPACING_MARK;
      // A mark stays with the letter before it when that font has it, since shaping can place it
      // on the letter only within one run. Otherwise it looks for a font below like other
      // characters.
      if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
          (mark && fonts.has(previous, c))) {
        p.font_of[i] = previous;  // shaped with its neighbours, hidden or placed by them
        continue;
      }
      if (text::is_whitespace(c) && fonts.has(previous, c)) {
        p.font_of[i] = previous;  // a space does not split a run of Latin letters
      } else if (const auto font = fonts.font_for(c)) {
        previous = p.font_of[i] = *font;
      } else if (text::is_whitespace(c)) {
        p.shown[i] = U' ';  // a space of the width that the font around it gives
        p.font_of[i] = previous;
      } else {
        missing(characters[i]);
      }
    }
  }

  // Shapes each run of one font and gathers what wrap needs: the running sum of advances and the
  // places where clusters start. An empty paragraph gives no glyphs and a before of just {0}.
  void shape(const PictureOptions& options, Paragraph& p) {
    const std::size_t n = p.shown.size();
    p.glyphs.clear();
    std::vector<double> advance(n, 0.0);
    p.cluster_start.assign(n + 1, false);
    p.cluster_start[n] = true;
    for (std::size_t run = 0; run < n;) {
      std::size_t end = run + 1;
      while (end < n && p.font_of[end] == p.font_of[run]) ++end;
      const std::size_t font = p.font_of[run];
      // Pixels per font unit: size 48 with 1000 units per em gives 0.048, so an advance of 600
      // units is 28.8 px.
      const double scale = options.size / fonts.font(font).units_per_em;
      hb_buffer_clear_contents(buffer);
      // The whole paragraph is passed with the run marked inside it, so HarfBuzz sees the
      // characters around the run and counts clusters from the start of the paragraph, not of the
      // run.
      hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(p.shown.data()),
                          static_cast<int>(n), static_cast<unsigned>(run),
                          static_cast<int>(end - run));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(fonts.font(font).hb, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned g = 0; g < count; ++g) {
        const std::size_t cluster = info[g].cluster;
        // Shaping has the last word: a character whose font was chosen can still come out as the
        // missing glyph, and is then refused rather than drawn as a box.
        if (info[g].codepoint == 0) missing(p.shown[cluster]);
        p.cluster_start[cluster] = true;
        const double x_advance = position[g].x_advance * scale;
        advance[cluster] += x_advance;
        p.glyphs.push_back({cluster, font, info[g].codepoint, x_advance,
                            position[g].x_offset * scale, position[g].y_offset * scale});
      }
      run = end;
    }
    p.before.assign(n + 1, 0.0);
    // A cluster's whole advance is booked on its first character. If characters 4 and 5 form one
    // glyph 20 px wide, before[5] is before[4] + 20 and before[6] equals before[5].
    for (std::size_t i = 0; i < n; ++i) p.before[i + 1] = p.before[i] + advance[i];
  }

  // The width of characters [from, to) without the spaces at its end, which hang.
  static double shown_width(const Paragraph& p, std::size_t from, std::size_t to) {
    while (to > from && hangs(p.shown[to - 1])) --to;
    // A difference of two running sums, so wrap can measure a range without adding up its glyphs;
    // a range of spaces alone is 0 wide.
    return p.before[to] - p.before[from];
  }

  // Line break opportunities after the first character, the end included.
  std::vector<std::size_t> break_points(const Paragraph& p) {
    const std::size_t n = p.shown.size();
    std::vector<std::size_t> points;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF32(
        reinterpret_cast<const UChar32*>(p.shown.data()), static_cast<int32_t>(n));
    breaks->setText(text);
    // ICU counts UTF-16 units and the paragraph counts characters, so both advance together. After
    // 'a' and U+1F600 a boundary at unit 3 becomes character 2.
    std::size_t character = 0;
    std::int32_t unit = 0;
    for (std::int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next()) {
      while (unit < b && character < n) unit += p.shown[character++] > 0xFFFF ? 2 : 1;
      if (character > 0 && (points.empty() || points.back() != character))
        points.push_back(character);
    }
    // wrap relies on the last point being n; for an empty paragraph the list is {0}.
    if (points.empty() || points.back() != n) points.push_back(n);
    return points;
  }

  // Greedy filling: as many words as fit, a word cut between clusters only when it alone is
  // wider than a line. Gives [from, to) of each line.
  std::vector<std::pair<std::size_t, std::size_t>> wrap(const Paragraph& p, double width) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    const std::size_t n = p.shown.size();
    const std::vector<std::size_t> points = break_points(p);
    std::size_t start = 0;
    // The furthest break point known to fit on the line that begins at start; equal to start while
    // there is none. With width 100 and three words of 40 px ending at 4, 8 and 12, the points 4
    // and 8 fit and 12 does not, so [0, 8) becomes a line.
    std::size_t fit = 0;
    for (std::size_t k = 0; k < points.size();) {
      const std::size_t point = points[k];
      if (shown_width(p, start, point) <= width + kEpsilon) {
        fit = point;
        ++k;
      } else if (fit > start) {
        // k stays where it is, so the point that did not fit is measured again from the new start.
        lines.emplace_back(start, fit);
        start = fit;
      } else {
        // The line takes one cluster even if that is wider than width; start thus moves on in each
        // pass, and the loop ends.
        std::size_t end = start + 1;
        while (end < point && !p.cluster_start[end]) ++end;  // at least one cluster
        for (std::size_t next = end; next < point;) {
          ++next;
          while (next < point && !p.cluster_start[next]) ++next;
          if (shown_width(p, start, next) > width + kEpsilon) break;
          end = next;
        }
        lines.emplace_back(start, end);
        start = fit = end;
        // When a piece of the word is left over, the same point is tried again, so the words after
        // it can share the last piece's line.
        if (end == point) ++k;
      }
    }
    // The last line is still open when the loop ends. An empty paragraph gets the line [0, 0),
    // which keeps blank lines in the picture.
    if (start < n || lines.empty()) lines.emplace_back(start, n);
    return lines;
  }

  // Works in two passes: glyphs are first placed relative to their own line, because alignment
  // needs the widest line of the whole picture, and are moved to their final places at the end.
  Layout lay_out(const TranslationResult& text, const PictureOptions& options) {
    std::vector<std::string_view> blocks;
    const auto strip = [](std::string_view s) {
      std::size_t end = s.size();
      while (end > 0) {  // whitespace at the end, one code point back at a time
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the step back ends at its
        // first byte: the space U+2003, E2 80 83, goes as a whole.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        if (!text::is_whitespace(text::decode_next(s, at))) break;
        end = start;
      }
      return s.substr(0, end);
    };
    if (options.layer != Layer::glyphs) blocks.push_back(strip(text.roman));
    if (options.layer != Layer::roman) blocks.push_back(strip(text.glyphs));
    // An empty layer takes the blank line between layers with it. With no layer left the picture
    // is bare margins, 48 x 48 px at the default of 24.
    std::erase_if(blocks, [](std::string_view block) { return block.empty(); });

    hb_font_extents_t extents{};
    hb_font_get_h_extents(fonts.font(0).hb, &extents);
    const double em = options.size / fonts.font(0).units_per_em;
    const double line_height = options.size * options.line_spacing;
    const double ascent = extents.ascender * em;
    const double content = (extents.ascender - extents.descender) * em;
    // Centres the first font's ascent and descent in the line; descender is negative. Size 48 and
    // spacing 1.25 give a line of 60 px; an ascender of 1000 and a descender of -200 in 1000 units
    // give content 57.6 and ascent 48, so the baseline is at 1.2 + 48 = 49.2.
    const double baseline = (line_height - content) / 2 + ascent;

    Layout layout;
    std::vector<Line> lines;
    const auto add_line = [&](Line line) {
      lines.push_back(line);
      // Checked as each line is added, so an overlong text is refused on the way and not after all
      // of it is laid out.
      check_bounds(0, static_cast<double>(lines.size()) * line_height + 2 * options.margin);
    };
    Paragraph p;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b > 0) add_line({layout.glyphs.size(), layout.glyphs.size(), 0});  // between layers
      std::u32string characters;
      const auto lay_out_paragraph = [&] {
        choose_fonts(characters, p);
        shape(options, p);
        const auto ranges = wrap(p, options.width);
        std::vector<std::size_t> line_of(characters.size(), 0);
        for (std::size_t l = 0; l < ranges.size(); ++l)
          std::fill(line_of.begin() + static_cast<std::ptrdiff_t>(ranges[l].first),
                    line_of.begin() + static_cast<std::ptrdiff_t>(ranges[l].second), l);
        // Glyphs by line, in shaping order; a line's glyphs follow one another from its start.
        std::vector<std::size_t> starts(ranges.size() + 1, 0);
        for (const Shaped& s : p.glyphs) ++starts[line_of[s.cluster] + 1];
        for (std::size_t l = 0; l < ranges.size(); ++l) starts[l + 1] += starts[l];
        std::vector<std::size_t> order(p.glyphs.size());
        // A copy to count up, since starts must still mark the bounds of each line in the loop
        // below.
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t g = 0; g < p.glyphs.size(); ++g)
          order[next[line_of[p.glyphs[g].cluster]]++] = g;
        for (std::size_t l = 0; l < ranges.size(); ++l) {
          // Hanging spaces are left out of the width, though their glyphs are placed like the
          // others, so they do not disturb the alignment.
          Line line{layout.glyphs.size(), 0, shown_width(p, ranges[l].first, ranges[l].second)};
          double pen = 0;
          for (std::size_t o = starts[l]; o < starts[l + 1]; ++o) {
            const Shaped& s = p.glyphs[order[o]];
            // y is still relative to the baseline. HarfBuzz counts offsets upwards and the picture
            // counts downwards, hence the minus. The character recorded is the one from the text,
            // not the one shaped in its place.
            layout.glyphs.push_back({s.font, s.glyph, pen + s.dx, -s.dy, characters[s.cluster]});
            pen += s.advance;
          }
          line.end = layout.glyphs.size();
          add_line(line);
        }
        characters.clear();
      };
      const std::string_view block = blocks[b];
      for (std::size_t i = 0; i < block.size();) {
        const char32_t c = text::decode_next(block, i);
        // Two breaks in a row lay out a paragraph without characters, which gives a blank line.
        if (is_line_break(c))
          lay_out_paragraph();
        else
          characters.push_back(c);
      }
      // The last paragraph has no break after it that would lay it out.
      lay_out_paragraph();
    }

    double widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    // options.width limits the text, not the picture: a line of 1200 px with margins of 24 makes
    // 1248. The picture is at least 1 px wide even without margin and visible text.
    const double width = std::max(1.0, std::ceil(widest + 2 * options.margin));
    const double height = std::max(
        1.0, std::ceil(static_cast<double>(lines.size()) * line_height + 2 * options.margin));
    check_bounds(width, height);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Line& line = lines[l];
      double x = options.margin;
      // Lines are aligned against the widest one, not against options.width: where that is 300 px,
      // a line of 100 moves by 100 when centred and by 200 when set right.
      if (options.align == Align::center) x += (widest - line.width) / 2;
      if (options.align == Align::right) x += widest - line.width;
      const double y = options.margin + static_cast<double>(l) * line_height + baseline;
      for (std::size_t g = line.first; g < line.end; ++g) {
        layout.glyphs[g].x += x;
        layout.glyphs[g].y += y;
      }
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.lines = lines.size();
    layout.fonts = fonts.faces();
    return layout;
  }

  void draw(cairo_t* cr, const Layout& layout, const PictureOptions& options) {
    // With no background nothing is painted, and the zeroed pixels of raster stay transparent.
    if (options.background) {
      cairo_set_source_rgb(cr, options.background->red / 255.0, options.background->green / 255.0,
                           options.background->blue / 255.0);
      cairo_paint(cr);
    }
    cairo_set_source_rgb(cr, options.color.red / 255.0, options.color.green / 255.0,
                         options.color.blue / 255.0);
    // Contours that overlap within a glyph stay filled; the even-odd rule would leave holes where
    // they cross.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const PlacedGlyph& glyph : layout.glyphs) {
      const detail::Outline& outline = fonts.outline(glyph.font, glyph.glyph);
      // Spaces are in the layout too, but have nothing to fill.
      if (outline.empty()) continue;
      const double k = options.size / fonts.font(glyph.font).units_per_em;
      const auto x = [&](double u) { return glyph.x + u * k; };
      // Font units count upwards from the baseline: with k = 0.048 and the baseline at 73.2, a
      // point 500 units up is drawn at 49.2.
      const auto y = [&](double v) { return glyph.y - v * k; };
      cairo_new_path(cr);
      for (const PathStep& step : outline) {
        switch (step.kind) {
          case PathStep::move: cairo_move_to(cr, x(step.x1), y(step.y1)); break;
          case PathStep::line: cairo_line_to(cr, x(step.x1), y(step.y1)); break;
          case PathStep::curve:
            cairo_curve_to(cr, x(step.x1), y(step.y1), x(step.x2), y(step.y2), x(step.x3),
                           y(step.y3));
            break;
          case PathStep::close: cairo_close_path(cr); break;
        }
      }
      cairo_fill(cr);  // one path for each glyph
    }
  }

  // Kept from one picture to the next with its opened fonts and cached outlines, which is what
  // makes later pictures cheaper.
  FontSet fonts;
  std::unique_ptr<icu::BreakIterator> breaks;
  // Owned; cleared for each run instead of being made anew.
  hb_buffer_t* buffer = nullptr;
};

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo does not throw but keeps an error in the object it belongs to, so one check after a series
// of calls is enough.
void check(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(status));
}

// Destroys a surface on every way out.
struct SurfaceHolder {
  cairo_surface_t* surface;
  ~SurfaceHolder() { cairo_surface_destroy(surface); }
};

}  // namespace

Renderer::Renderer(const std::filesystem::path& font_file)
    : impl_(std::make_unique<Impl>(font_file)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs in order to destroy it.
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

Layout Renderer::lay_out(const TranslationResult& text, const PictureOptions& options) {
  return impl_->lay_out(text, options);
}

Raster Renderer::raster(const TranslationResult& text, const PictureOptions& options,
                        double scale) {
  // Laid out at full size, so the lines break at the same places at every scale.
  const Layout layout = impl_->lay_out(text, options);
  // Rounded up so that a partial last row or column is kept: at scale 0.5, 1249 x 301 becomes 625
  // x 151.
  const double width = std::max(1.0, std::ceil(layout.width * scale));
  const double height = std::max(1.0, std::ceil(layout.height * scale));
  // A scale above 1 can take a picture within the bounds beyond them: 12000 px at scale 2 are
  // 24000.
  check_bounds(width, height);
  Raster raster;
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, raster.width);
  // Zero is transparent. cairo draws straight into this memory, so the vector must not be resized
  // while the surface lives.
  raster.pixels.assign(static_cast<std::size_t>(raster.stride) * raster.height, 0);
  SurfaceHolder surface{cairo_image_surface_create_for_data(
      raster.pixels.data(), CAIRO_FORMAT_ARGB32, raster.width, raster.height, raster.stride)};
  check(cairo_surface_status(surface.surface));
  cairo_t* cr = cairo_create(surface.surface);
  cairo_scale(cr, scale, scale);
  impl_->draw(cr, layout, options);
  // The status is read first and the context destroyed before check, which may throw.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  check(status);
  // cairo may hold drawing back; the flush brings it into pixels before they are handed out.
  cairo_surface_flush(surface.surface);
  return raster;
}

std::string Renderer::picture(const TranslationResult& text, const PictureOptions& options) {
  // Declared before the surfaces that write into it, so it outlives them.
  std::string bytes;
  if (options.format == Format::png) {
    Raster pixels = raster(text, options);
    // Over a background the pixels are opaque. RGB24 has the same layout as ARGB32 with the top
    // byte ignored, so the same memory serves and the PNG has no alpha channel.
    SurfaceHolder surface{cairo_image_surface_create_for_data(
        pixels.pixels.data(), options.background ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
        pixels.width, pixels.height, pixels.stride)};
    check(cairo_surface_write_to_png_stream(surface.surface, append_bytes, &bytes));
    return bytes;
  }
  const Layout layout = impl_->lay_out(text, options);
  cairo_surface_t* made = nullptr;
  if (options.format == Format::svg) {
    made = cairo_svg_surface_create_for_stream(append_bytes, &bytes, layout.width, layout.height);
    cairo_svg_surface_restrict_to_version(made, CAIRO_SVG_VERSION_1_1);
    cairo_svg_surface_set_document_unit(made, CAIRO_SVG_UNIT_PX);
  } else {
    // A PDF point is 4/3 px: the page has the SVG's size on paper.
    made = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, layout.width * 0.75,
                                               layout.height * 0.75);
    // A fixed date in place of the time of writing, so that the same text gives the same file.
    cairo_pdf_surface_set_metadata(made, CAIRO_PDF_METADATA_CREATE_DATE, "2000-01-01T00:00:00Z");
    cairo_pdf_surface_set_metadata(made, CAIRO_PDF_METADATA_CREATOR, "Vyrnak Translator");
  }
  SurfaceHolder surface{made};
  check(cairo_surface_status(surface.surface));
  cairo_t* cr = cairo_create(surface.surface);
  // The layout stays in pixels and the page is in points, so the drawing shrinks with the page: x
  // = 1200 lands at 900.
  if (options.format == Format::pdf) cairo_scale(cr, 0.75, 0.75);
  impl_->draw(cr, layout, options);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  check(status);
  // Finishing writes the end of the file into bytes, which is complete only now; that last write
  // can fail too, hence the second check.
  cairo_surface_finish(surface.surface);
  check(cairo_surface_status(surface.surface));
  if (options.format == Format::svg) {
    // cairo numbers its surfaces across the process ("surface18" in a long-lived program):
    // the id, which nothing refers to, goes, so that every run writes the same file.
    const std::size_t group = bytes.find("<g id=\"surface");
    if (group != std::string::npos) {
      // Offset 15 lies past the opening quote, so the search finds the closing one. What is erased
      // is the whole attribute, from the space after the g to that quote.
      const std::size_t end = bytes.find('"', group + 15);
      if (end != std::string::npos) bytes.erase(group + 2, end + 1 - (group + 2));
    }
  }
  return bytes;
}

void Renderer::write_picture(const std::filesystem::path& path, const TranslationResult& text,
                             const PictureOptions& options) {
  // The picture is complete in memory before the file is touched, so a failure in layout or
  // drawing leaves path as it was.
  write_file_atomically(path, picture(text, options));
}

}  // namespace vyrnak::render
