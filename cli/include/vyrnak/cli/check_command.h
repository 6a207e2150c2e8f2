// vyrnak-cli --check: the check of the dictionaries and config.json as a command.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "vyrnak/regular_file.h"

namespace vyrnak::cli {

// True when "--check" stands among the options (before any "--") and neither "--help" nor
// "--version" does, which the usual parser answers.
bool wants_check(std::span<const std::string> args);

// Runs the check. args: the arguments after the program name. Without FILE arguments it checks
// remembered_words.json and common_words.json in vyrnak_dir and config.json in its parent, and
// passes over those that do not exist; vyrnak_dir empty means the folder the translator reads
// (beside the program). Findings go to out, one a line; the summary and any other message to
// err. A file that is not a regular file (a FIFO, a device) or is larger than its limit is read
// no further and has an error. Gives 0, or 65 when a file has an error (or, with --strict, a
// warning), 66 when a file cannot be read, 64 on bad usage, 74 when out cannot be written.
int run_check(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const std::string& vyrnak_dir = {}, const FileLimits& limits = {});

}  // namespace vyrnak::cli
