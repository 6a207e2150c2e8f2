/*
 * Recognises the options of --render and their values without acting on them, so that a command
 * line can be routed or stepped over before any renderer is involved, and holds the function that
 * draws once one is set.
 */
#include "render_arguments.h"

#include <array>

#include "vyrnak/cli/render_command.h"

namespace vyrnak::cli {
namespace {

// The options of --render, each with a value.
constexpr std::array<std::string_view, 11> VALUED = {
    "--render", "--layer",      "--size",  "--width", "--margin", "--line-spacing",
    "--color",  "--background", "--align", "-o",      "--output"};

RenderRunner runner = nullptr;

}  // namespace

std::optional<std::string_view> valued_name(std::string_view arg) {
  for (const std::string_view name : VALUED) {
    if (arg == name) return name;
    // In "--size=8" the '=' stands at index 6, the length of the name; "--sizes" fails there. -o
    // has no '=' form.
    if (name.starts_with("--") && arg.size() > name.size() && arg.starts_with(name) &&
        arg[name.size()] == '=')
      return name;
  }
  return std::nullopt;
}

bool wants_render(std::span<const std::string> args) {
  bool render = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version") return false;
    if (const auto name = valued_name(arg)) {
      if (*name == "--render") render = true;
      // Without this step "-o --help" would ask for help instead of naming a file.
      if (arg == *name) ++i;  // its value
    }
  }
  return render;
}

std::size_t render_arguments_at(std::span<const std::string> args, std::size_t i) {
  const auto name = valued_name(args[i]);
  if (!name) return 0;
  bool asks = false;  // --help or --version among the options: else -o alone is no option
  for (const std::string& arg : args) {
    if (arg == "--") break;
    asks = asks || arg == "--help" || arg == "--version";
  }
  if (!asks) return 0;
  // "--size 8" counts 2 and "--size=8" 1; a last "--size" without its value counts 1.
  return args[i] == *name && i + 1 < args.size() ? 2 : 1;
}

void set_render_runner(RenderRunner run) { runner = run; }

RenderRunner render_runner() { return runner; }

}  // namespace vyrnak::cli
