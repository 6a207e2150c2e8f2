// The command line of --render as far as the filter itself reads it: which options take a
// value. Drawing is the renderer's (render_command.cpp), in a program of its own.
#pragma once

#include <optional>
#include <string_view>

namespace vyrnak::cli {

// The name of a valued option at arg, as "--size" of "--size" or "--size=8".
std::optional<std::string_view> valued_name(std::string_view arg);

}  // namespace vyrnak::cli
