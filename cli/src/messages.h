// How the command line speaks on standard error: each message names the program first, and a
// bad command line also points to --help.
#pragma once

#include <ostream>
#include <string_view>

#include "vyrnak/cli/run.h"

namespace vyrnak::cli {

inline constexpr std::string_view PROGRAM = "vyrnak-cli";

inline void say(std::ostream& err, std::string_view message) {
  err << PROGRAM << ": " << message << '\n';
  err.flush();
}

// Says what is wrong with the command line and gives EXIT_USAGE.
inline int usage_failure(std::ostream& err, std::string_view message) {
  err << PROGRAM << ": " << message << "\nTry '" << PROGRAM << " --help' for more information.\n";
  err.flush();
  return EXIT_USAGE;
}

}  // namespace vyrnak::cli
