// vyrnak-cli --render: the translation drawn as a picture (SVG, PNG or PDF).
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace vyrnak::cli {

// True when "--render" stands among the options (before any "--") and neither "--help" nor
// "--version" does, which the usual parser answers.
bool wants_render(std::span<const std::string> args);

// How many arguments from args[i] on are an option of --render with its value, when --help or
// --version stands among the options (else 0): the usual parser passes over them then.
std::size_t render_arguments_at(std::span<const std::string> args, std::size_t i);

// Translates the FILEs (or standard input) as the default mode does and writes the chosen
// layer as a picture to the file of -o ("-": out). font_file empty means the font beside the
// program. Gives the filter's exit statuses: 64 for a bad option value (named), 65 for input
// that is not valid UTF-8 or that cannot be drawn (a character no font has, a picture too
// large), 66 for an input or the rune font that cannot be read, 74 for a picture that cannot
// be written.
int run_render(std::span<const std::string> args, std::istream& in, std::ostream& out,
               std::ostream& err, const std::filesystem::path& font_file = {});

// What run() does with --render. The drawing libraries would slow every start of the filter,
// so vyrnak-cli hands a --render command line to vyrnak-render beside it, which links them
// and sets run_render here; a run() with no runner set says it cannot draw.
using RenderRunner = int (*)(std::span<const std::string> args, std::istream& in, std::ostream& out,
                             std::ostream& err);
void set_render_runner(RenderRunner run);
RenderRunner render_runner();

// The program that draws: vyrnak-render in the folder of the running program.
inline constexpr const char* RENDER_PROGRAM = "vyrnak-render";

}  // namespace vyrnak::cli
