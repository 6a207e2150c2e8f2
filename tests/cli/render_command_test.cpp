// vyrnak-cli --render: options to the renderer's, bad values, exit statuses, and the same
// bytes as the renderer gives a caller of its own (the window) for the same options.
#include "vyrnak/cli/render_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "vyrnak/cli/run.h"
#include "vyrnak/render/picture.h"
#include "vyrnak/translator.h"

namespace vyrnak::cli {
namespace {

namespace fs = std::filesystem;
using render::PictureOptions;

// A fresh directory for one test. The destructor removes it, also when a failed ASSERT leaves the
// test early.
class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "vyrnak-render-cli-XXXXXX").string();
    // mkdtemp fills in the X's inside name and returns a pointer to it; path_ takes its own copy
    // before name goes away.
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls the render command in-process and collects its status and both streams. The font is a
// parameter so that a test can name one that does not exist.
Outcome render_with(std::vector<std::string> args, const std::string& input,
                    const fs::path& font = VYRNAK_RUNE_FONT) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_render(args, in, out, err, font);
  return {status, out.str(), err.str()};
}

// Two paragraphs with an empty line between them, so that line spacing and alignment have several
// lines to act on.
const std::string TEXT = "The first power of the runes.\n\nRunes are made to be seen.";

// Each option of the command line gives the renderer's option, and the file holds exactly the
// bytes that the renderer gives for them.
struct Mapping {
  const char* name;
  std::vector<std::string> args;
  // Turns default options into what args should mean. A row sets only what differs from the
  // defaults, so a changed default shows up as well.
  std::function<void(PictureOptions&)> expected;
};

// gtest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const Mapping& row, std::ostream* os) { *os << row.name; }

class Options : public testing::TestWithParam<Mapping> {};

TEST_P(Options, GiveTheRenderersBytes) {
  const Mapping& row = GetParam();
  TempDir dir;
  // The name has no extension, so the format can come only from --render.
  const fs::path file = dir.path() / "picture";
  std::vector<std::string> args = row.args;
  args.insert(args.end(), {"-o", file.string()});
  const Outcome outcome = render_with(args, TEXT);
  // ASSERT, because after a failed run there may be no picture to read, and the diagnostic tells
  // more than a mismatch of bytes.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  PictureOptions options;
  row.expected(options);
  render::Renderer renderer(VYRNAK_RUNE_FONT);
  // Draws the same text a second time, directly. Equal bytes require drawing to be repeatable: a
  // time stamp or random identifier in a picture would break every row here.
  EXPECT_EQ(test::read_all(file), renderer.picture(english_to_both(TEXT), options));
}

// The rows mix "--option value" with "--option=value", so both spellings are covered. In the last
// row png and 20 override svg and 10; its function sets only the size, since png is already the
// default, as the first row shows. The final lambda names the tests, so row names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Render, Options,
    testing::Values(
        Mapping{"PngWithTheDefaults", {"--render", "png"}, [](PictureOptions&) {}},
        Mapping{"Svg", {"--render", "svg"}, [](auto& o) { o.format = render::Format::svg; }},
        Mapping{"Pdf", {"--render=pdf"}, [](auto& o) { o.format = render::Format::pdf; }},
        Mapping{"LayerRoman",
                {"--render", "png", "--layer", "roman"},
                [](auto& o) { o.layer = render::Layer::roman; }},
        Mapping{"LayerBoth",
                {"--render", "svg", "--layer=both"},
                [](auto& o) {
                  o.format = render::Format::svg;
                  o.layer = render::Layer::both;
                }},
        Mapping{"SizeWidthMarginAndLineSpacing",
                {"--render", "png", "--size", "30.5", "--width=400", "--margin", "0",
                 "--line-spacing", "2"},
                [](auto& o) {
                  // 30.5 checks that fractions are kept, and 0 is the lowest margin allowed,
                  // whereas size and width start at 1.
                  o.size = 30.5;
                  o.width = 400;
                  o.margin = 0;
                  o.line_spacing = 2;
                }},
        Mapping{"ColoursAndAlignment",
                {"--render", "png", "--color", "#a0B0c0", "--background", "#010203", "--align",
                 "right"},
                [](auto& o) {
                  // The digits mix upper and lower case on purpose: a0 and A0 are both 160.
                  o.color = render::Color{0xA0, 0xB0, 0xC0};
                  o.background = render::Color{1, 2, 3};
                  o.align = render::Align::right;
                }},
        Mapping{"TransparentAndCentered",
                {"--render", "png", "--background", "transparent", "--align", "center"},
                [](auto& o) {
                  // Transparent is the absence of a background, not a colour of its own.
                  o.background.reset();
                  o.align = render::Align::center;
                }},
        Mapping{"TheLastOfARepeatedOptionCounts",
                {"--render", "svg", "--size", "10", "--render", "png", "--size", "20"},
                [](auto& o) { o.size = 20; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad value is a usage error that names the option; nothing is written.
struct BadValue {
  const char* name;
  std::vector<std::string> args;
  // The text between the "vyrnak-cli: " prefix and the line that points to --help; the test adds
  // both and compares the whole of standard error.
  std::string message;
};

void PrintTo(const BadValue& row, std::ostream* os) { *os << row.name; }

class BadValues : public testing::TestWithParam<BadValue> {};

TEST_P(BadValues, AreUsageErrorsNamingTheOption) {
  const BadValue& row = GetParam();
  TempDir dir;
  std::vector<std::string> args = row.args;
  // Each row but the one about the missing -o gets an output, or that error could hide the one
  // expected. It goes in front because the NoValue row ends in --size, which would otherwise take
  // "-o" as its value.
  if (row.message.find("-o FILE") == std::string::npos)
    args.insert(args.begin(), {"-o", (dir.path() / "x.png").string()});
  const Outcome outcome = render_with(args, "not read");
  EXPECT_EQ(outcome.status, EXIT_USAGE);
  EXPECT_EQ(outcome.err,
            "vyrnak-cli: " + row.message + "\nTry 'vyrnak-cli --help' for more information.\n");
  // The output path lies in this directory, so an empty directory shows that no picture was begun.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Several numbers lie just past a limit: 10000.5 over 10000, 20001 over 20000, 0.4 under 0.5.
// Others fail by their form: 1e3 would be 1000, well within range, but exponents are refused. "-5"
// must be taken as the value of --size, not as another option, for the message to quote it.
INSTANTIATE_TEST_SUITE_P(
    Render, BadValues,
    testing::Values(
        BadValue{"Format", {"--render", "gif"}, "--render needs svg, png or pdf, not 'gif'"},
        BadValue{
            "FormatInCapitals", {"--render", "PNG"}, "--render needs svg, png or pdf, not 'PNG'"},
        BadValue{"Layer",
                 {"--render", "png", "--layer", "runes"},
                 "--layer needs glyphs, roman or both, not 'runes'"},
        BadValue{"SizeZero",
                 {"--render", "png", "--size", "0"},
                 "--size needs a size in pixels from 1 to 10000, not '0'"},
        BadValue{"SizeNegative",
                 {"--render", "png", "--size", "-5"},
                 "--size needs a size in pixels from 1 to 10000, not '-5'"},
        BadValue{"SizeWithAnExponent",
                 {"--render", "png", "--size=1e3"},
                 "--size needs a size in pixels from 1 to 10000, not '1e3'"},
        BadValue{"SizeTooLarge",
                 {"--render", "png", "--size", "10000.5"},
                 "--size needs a size in pixels from 1 to 10000, not '10000.5'"},
        BadValue{"SizeWithUnit",
                 {"--render", "png", "--size", "12px"},
                 "--size needs a size in pixels from 1 to 10000, not '12px'"},
        BadValue{"WidthTooLarge",
                 {"--render", "png", "--width", "20001"},
                 "--width needs a width in pixels from 1 to 20000, not '20001'"},
        BadValue{"WidthTwoPoints",
                 {"--render", "png", "--width", "1.2.3"},
                 "--width needs a width in pixels from 1 to 20000, not '1.2.3'"},
        BadValue{"Margin",
                 {"--render", "png", "--margin", "10001"},
                 "--margin needs a margin in pixels from 0 to 10000, not '10001'"},
        BadValue{"LineSpacing",
                 {"--render", "png", "--line-spacing", "0.4"},
                 "--line-spacing needs a number from 0.5 to 10, not '0.4'"},
        BadValue{"ColorByName",
                 {"--render", "png", "--color", "red"},
                 "--color needs a colour as #RRGGBB, not 'red'"},
        BadValue{"ColorShort",
                 {"--render", "png", "--color", "#fff"},
                 "--color needs a colour as #RRGGBB, not '#fff'"},
        BadValue{"ColorNotHex",
                 {"--render", "png", "--color", "#12345G"},
                 "--color needs a colour as #RRGGBB, not '#12345G'"},
        BadValue{"Background",
                 {"--render", "png", "--background", "none"},
                 "--background needs a colour as #RRGGBB or transparent, not 'none'"},
        BadValue{"Align",
                 {"--render", "png", "--align", "middle"},
                 "--align needs left, center or right, not 'middle'"},
        BadValue{"NoValue", {"--render", "png", "--size"}, "--size needs a value"},
        BadValue{"NoOutput", {"--render", "png"}, "--render needs -o FILE, the picture to write"},
        BadValue{
            "EmptyOutput", {"--render", "png", "--output="}, "--output needs a file name, not ''"},
        BadValue{"AnotherMode",
                 {"--render", "png", "--glyphs"},
                 "--render goes only with its own options and FILEs, not with '--glyphs'"}),
    [](const auto& info) { return std::string(info.param.name); });

// What goes wrong after the options: the filter's statuses, one clear line, no file left.
struct Failure {
  const char* name;
  std::string input;
  // Arguments added after the usual ones. "MISSING" and "NO_DIR" stand for paths inside the
  // temporary directory, which does not exist yet when the rows are built.
  std::vector<std::string> extra;
  // Gives the command a font path in the empty temporary directory instead of the real font.
  bool missing_font;
  int status;
  std::string message;  // the start of the diagnostic
};

void PrintTo(const Failure& row, std::ostream* os) { *os << row.name; }

class Failures : public testing::TestWithParam<Failure> {};

TEST_P(Failures, GiveTheFiltersStatuses) {
  const Failure& row = GetParam();
  TempDir dir;
  std::vector<std::string> args{"--render", "png", "-o", (dir.path() / "out.png").string()};
  // NO_DIR follows a second -o and so relies on the last of a repeated option counting: it
  // replaces out.png with a path whose folder is not there.
  for (const std::string& arg : row.extra)
    args.push_back(arg == "MISSING"  ? (dir.path() / "missing.txt").string()
                   : arg == "NO_DIR" ? (dir.path() / "no" / "out.png").string()
                                     : arg);
  const Outcome outcome =
      render_with(args, row.input, row.missing_font ? dir.path() / "none.ttf" : VYRNAK_RUNE_FONT);
  EXPECT_EQ(outcome.status, row.status);
  // Only the start is compared, since several messages go on with a path or a figure that the row
  // cannot know.
  EXPECT_TRUE(outcome.err.starts_with("vyrnak-cli: " + row.message)) << outcome.err;
  // The first newline must be the last character, so there is exactly one line. Empty output would
  // pass here, as both sides wrap to npos, but the check above rejects it.
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  // Nothing at all may remain, neither a partial picture nor a temporary file beside it.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// "The " takes bytes 0 to 3, so the bad byte is at 4, counted from 0. CD B8 is valid UTF-8 for
// U+0378 (bits 01101 and 111000), so that row passes decoding and fails only when drawn. The size
// 9000 is within the option's limit of 10000, so the refusal concerns the picture as a whole and
// has the data status, not the usage one.
INSTANTIATE_TEST_SUITE_P(
    Render, Failures,
    testing::Values(
        Failure{"InvalidUtf8",
                "The \xFF stone",
                {},
                false,
                EXIT_DATA,
                "standard input is not valid UTF-8: bad sequence at byte 4"},
        Failure{"ACharacterNoFontHas",
                "The stone \xCD\xB8.",
                {},
                false,
                EXIT_DATA,
                "cannot draw U+0378"},
        Failure{"TooLarge",
                "The first power of the runes.",
                {"--size", "9000"},
                false,
                EXIT_DATA,
                "the picture would be "},
        Failure{"AMissingInput", "", {"MISSING"}, false, EXIT_NO_INPUT, "cannot read '"},
        Failure{
            "AMissingFont", "The stone.", {}, true, EXIT_NO_INPUT, "cannot read the rune font '"},
        Failure{"AFolderThatDoesNotExist",
                "The stone.",
                {"-o", "NO_DIR"},
                false,
                EXIT_IO,
                "cannot write '"}),
    [](const auto& info) { return std::string(info.param.name); });

// With "-" the picture goes to the out stream, where an SVG shows itself by its XML declaration.
TEST(Render, OutputDashIsStandardOutput) {
  const Outcome outcome = render_with({"--render", "svg", "-o", "-"}, "The stone.");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("<?xml")) << outcome.out.substr(0, 40);
}

TEST(Render, IsTheCommandOnlyWithoutHelpOrVersion) {
  using Args = std::vector<std::string>;
  // The option may stand anywhere among the arguments. To tell, the function must know which
  // options take a value: 3 belongs to --size here, as --render belongs to -o further down.
  EXPECT_TRUE(wants_render(Args{"--size", "3", "--render", "png"}));
  EXPECT_FALSE(wants_render(Args{"--render", "png", "--help"}));
  EXPECT_FALSE(wants_render(Args{"--version", "--render=png"}));
  // After "--" everything is a file name, even "--render".
  EXPECT_FALSE(wants_render(Args{"--", "--render", "png"}));
  EXPECT_FALSE(wants_render(Args{"-o", "--render"}));  // a file named --render
  // Without --render its options are no options of the filter.
  std::istringstream in("The stone.");
  std::ostringstream out, err;
  EXPECT_EQ(run(Args{"-o", "x.png"}, in, out, err), EXIT_USAGE);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(err.str().starts_with("vyrnak-cli: unknown option '-o'")) << err.str();
}

// The real program finds the font beside itself, and --help beside --render's options is help.
TEST(Render, TheProgramDrawsWithTheFontBesideIt) {
  TempDir dir;
  const fs::path input = dir.path() / "in.txt";
  std::ofstream(input) << "The stone.";
  // Both runs below use these streams. Each run truncates the two files when it opens them and
  // reads them back before returning, so the second cannot see output of the first.
  test::Streams streams;
  streams.out = dir.path() / "out";
  streams.err = dir.path() / "err";
  // The text comes from a named file, since standard input is /dev/null unless a test sets it.
  const auto made = test::run_and_wait(
      VYRNAK_CLI_PATH, {"--render", "png", "-o", (dir.path() / "p.png").string(), input.string()},
      streams);
  EXPECT_EQ(made.status, 0) << made.err;
  render::Renderer renderer(VYRNAK_RUNE_FONT);
  PictureOptions options;
  // Equal bytes also show that the font the program found draws the same as the one the tests
  // name.
  EXPECT_EQ(test::read_all(dir.path() / "p.png"),
            renderer.picture(english_to_both("The stone."), options));
  const auto help =
      test::run_and_wait(VYRNAK_CLI_PATH, {"--render", "png", "--size", "3", "--help"}, streams);
  // No -o is given, which would be a usage error for drawing, so status 0 shows that --help is
  // handled first.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--render svg|png|pdf -o FILE"), std::string::npos);
}

// vyrnak-cli hands --render to vyrnak-render beside it; a copy of it without one says so, draws
// nothing and gives the status of a broken installation. The rest it still does itself.
TEST(Render, WithoutTheRendererBesideItTheProgramSaysItCannotDraw) {
  TempDir dir;
  const fs::path program = dir.path() / "vyrnak-cli";
  // Only the program is copied, so its new folder holds no vyrnak-render.
  fs::copy_file(VYRNAK_CLI_PATH, program);
  const fs::path input = dir.path() / "in.txt";
  std::ofstream(input) << "The stone.";
  test::Streams streams;
  streams.out = dir.path() / "out";
  streams.err = dir.path() / "err";
  const auto drawn = test::run_and_wait(
      program, {"--render", "png", "-o", (dir.path() / "p.png").string(), input.string()}, streams);
  EXPECT_EQ(drawn.status, EXIT_NO_INPUT);
  EXPECT_TRUE(drawn.err.starts_with("vyrnak-cli: cannot draw pictures: cannot run ")) << drawn.err;
  // The message names a path in the temporary directory, which changes from run to run, so its
  // start and its end are checked apart.
  EXPECT_NE(drawn.err.find("vyrnak-render: No such file or directory"), std::string::npos)
      << drawn.err;
  EXPECT_FALSE(fs::exists(dir.path() / "p.png"));
  // The same copy must still translate, which shows that it needs the renderer only for pictures.
  const auto translated = test::run_and_wait(program, {"--glyphs", input.string()}, streams);
  EXPECT_EQ(translated.status, 0) << translated.err;
  // With --glyphs alone the output is the glyph text exactly, with no heading and no added
  // newline.
  EXPECT_EQ(translated.out, english_to_both("The stone.").glyphs);
}

}  // namespace
}  // namespace vyrnak::cli
