/*
 * Turns a --render command line into a picture in a file or on standard output. The arguments are
 * parsed into a command first, so a bad option is reported before the font or any input is
 * touched. Then the font is loaded, the inputs are read and translated, and the renderer draws the
 * result. Usage and input errors travel as variant alternatives, while drawing errors arrive as
 * exceptions and are mapped to an exit status. A small adapter lets the general command line call
 * all this through the runner pointer.
 */
#include "vyrnak/cli/render_command.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>
#include <vector>

#include "messages.h"
#include "render_arguments.h"
#include "vyrnak/cli/read_input.h"
#include "vyrnak/cli/render_runner.h"
#include "vyrnak/cli/run.h"
#include "vyrnak/render/picture.h"
#include "vyrnak/text.h"
#include "vyrnak/translator.h"

namespace vyrnak::cli {
namespace {

using render::PictureOptions;

// After a successful parse output is not empty, since set_option refuses an empty name and
// parse_render insists on the option; "-" stands for standard output. An empty files means
// standard input, as read_input takes it.
struct RenderCommand {
  PictureOptions options;
  std::string output;
  std::vector<std::string> files;
};

struct UsageError {
  std::string message;
};

// The value may hold bytes that are not UTF-8, so it is made valid before it goes into a message.
std::string shown_value(std::string_view value) {
  std::string shown = "'";
  shown += text::to_valid_utf8(value);
  shown += '\'';
  return shown;
}

// A decimal number in [least, most]: digits with at most one point, no sign or exponent.
std::optional<double> number_of(std::string_view value, double least, double most) {
  // ".5" and "5." are refused here, "0.5" passes.
  if (value.empty() || value.size() > 16 || value.front() == '.' || value.back() == '.')
    return std::nullopt;
  int points = 0;
  // from_chars alone would also take "-5", "1e3" or "inf"; letting through digits and points alone
  // rules these out beforehand.
  for (const char ch : value) {
    if (ch == '.')
      ++points;
    else if (ch < '0' || ch > '9')
      return std::nullopt;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at a second point, so "1.2.3" would parse as 1.2 if the end were not compared
  // as well.
  if (points > 1 || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (number < least || number > most) return std::nullopt;
  return number;
}

// Expects a name that valued_name gave. The last branch takes whatever is left as the output file,
// so a new entry in VALUED needs its own branch here or its value would become the file name.
std::optional<UsageError> set_option(RenderCommand& command, std::string_view name,
                                     const std::string& value) {
  PictureOptions& o = command.options;
  const auto bad = [&](std::string_view wanted) {
    return UsageError{std::string(name) + " needs " + std::string(wanted) + ", not " +
                      shown_value(value)};
  };
  // Leaves the option as it was when the value is refused. Both limits are allowed values, and the
  // wanted text repeats them for the message: "--size 0" gives "--size needs a size in pixels from
  // 1 to 10000, not '0'".
  const auto number = [&](double& into, double least, double most, std::string_view wanted) {
    const auto parsed = number_of(value, least, most);
    if (!parsed) return std::optional<UsageError>(bad(wanted));
    into = *parsed;
    return std::optional<UsageError>();
  };
  if (name == "--render") {
    if (value == "svg")
      o.format = render::Format::svg;
    else if (value == "png")
      o.format = render::Format::png;
    else if (value == "pdf")
      o.format = render::Format::pdf;
    else
      return bad("svg, png or pdf");
  } else if (name == "--layer") {
    if (value == "glyphs")
      o.layer = render::Layer::glyphs;
    else if (value == "roman")
      o.layer = render::Layer::roman;
    else if (value == "both")
      o.layer = render::Layer::both;
    else
      return bad("glyphs, roman or both");
  } else if (name == "--align") {
    if (value == "left")
      o.align = render::Align::left;
    else if (value == "center")
      o.align = render::Align::center;
    else if (value == "right")
      o.align = render::Align::right;
    else
      return bad("left, center or right");
  } else if (name == "--size") {
    return number(o.size, 1, 10000, "a size in pixels from 1 to 10000");
  } else if (name == "--width") {
    return number(o.width, 1, 20000, "a width in pixels from 1 to 20000");
  } else if (name == "--margin") {
    return number(o.margin, 0, 10000, "a margin in pixels from 0 to 10000");
  } else if (name == "--line-spacing") {
    return number(o.line_spacing, 0.5, 10, "a number from 0.5 to 10");
  } else if (name == "--color") {
    const auto color = render::parse_color(value);
    if (!color) return bad("a colour as #RRGGBB");
    o.color = *color;
  } else if (name == "--background") {
    if (value == "transparent") {
      // No colour stands for transparent; resetting also undoes a colour from an earlier
      // --background.
      o.background.reset();
    } else if (const auto color = render::parse_color(value)) {
      o.background = *color;
    } else {
      return bad("a colour as #RRGGBB or transparent");
    }
  } else {  // -o, --output
    if (value.empty()) return bad("a file name");
    command.output = value;
  }
  return std::nullopt;
}

// A repeated option overwrites the earlier one, so the last value counts. After "--" even an
// argument that starts with a dash is a file.
std::variant<RenderCommand, UsageError> parse_render(std::span<const std::string> args) {
  RenderCommand command;
  bool options_done = false;
  bool output_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg == "-" || !arg.starts_with("-")) {
      command.files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (const auto name = valued_name(arg)) {
      std::string value;
      if (arg == *name) {
        if (i + 1 == args.size()) return UsageError{std::string(*name) + " needs a value"};
        // The next argument is the value whatever it looks like: "--margin -5" reaches set_option
        // with "-5" and is refused there as a number.
        value = args[++i];
      } else {
        // For "--size=8" this cuts 7 characters and leaves "8"; "--size=" leaves an empty value,
        // which set_option judges.
        value = arg.substr(name->size() + 1);
      }
      if (auto error = set_option(command, *name, value)) return *error;
      if (*name == "-o" || *name == "--output") output_given = true;
    } else {
      return UsageError{"--render goes only with its own options and FILEs, not with " +
                        shown_value(arg)};
    }
  }
  // Tested after the loop because -o may stand anywhere among the arguments.
  if (!output_given) return UsageError{"--render needs -o FILE, the picture to write"};
  return command;
}

// With no default case, a compiler that checks switches over enums can point out a new Kind; a
// value outside the list falls through to EXIT_SOFTWARE.
int status_of(render::RenderError::Kind kind) {
  switch (kind) {
    case render::RenderError::Kind::font: return EXIT_NO_INPUT;
    case render::RenderError::Kind::missing_character: return EXIT_DATA;
    case render::RenderError::Kind::too_large: return EXIT_DATA;
    case render::RenderError::Kind::write: return EXIT_IO;
  }
  return EXIT_SOFTWARE;
}

}  // namespace

// An empty font_file selects the shipped font. Exceptions other than RenderError pass through to
// the caller.
int run_render(std::span<const std::string> args, std::istream& in, std::ostream& out,
               std::ostream& err, const std::filesystem::path& font_file) {
  auto parsed = parse_render(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    return usage_failure(err, usage->message);
  }
  const RenderCommand& command = std::get<RenderCommand>(parsed);
  try {
    // The font first: a broken installation shows before a long input is read.
    render::Renderer renderer(font_file.empty() ? render::shipped_font_file() : font_file);
    auto read = read_input(command.files, in);
    if (const auto* failure = std::get_if<InputFailure>(&read)) {
      say(err, failure->message);
      return failure->status;
    }
    const TranslationResult result = english_to_both(std::get<ValidUtf8>(std::move(read)));
    if (command.output == "-") {
      // The whole picture is built in memory before the first byte goes out, so a drawing error
      // leaves standard output empty.
      const std::string bytes = renderer.picture(result, command.options);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) {
        // A reader that went away (a closed pipe) is no news to anyone.
        if (errno != EPIPE)
          say(err, std::string("cannot write standard output: ") + std::strerror(errno));
        return EXIT_IO;
      }
    } else {
      renderer.write_picture(command.output, result, command.options);
    }
  } catch (const render::RenderError& error) {
    say(err, error.what());
    return status_of(error.kind());
  }
  return EXIT_OK;
}

namespace {

// A function pointer carries no default arguments, so this adapter has just the four parameters of
// a runner and leaves out the font file.
int run_render_here(std::span<const std::string> args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  return run_render(args, in, out, err);
}

}  // namespace

// Has to be called before run() meets a --render command line; until then run_command finds a null
// runner and answers that there is no renderer.
void use_renderer_in_process() { set_render_runner(&run_render_here); }

}  // namespace vyrnak::cli
