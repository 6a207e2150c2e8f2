// vyrnak-cli --history: the translation history of the program directory, read-only.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace vyrnak::cli {

bool wants_history(std::span<const std::string> args);
// Writes the records of program_dir/history.sqlite, newest first; nothing when there is none.
int run_history(std::span<const std::string> args, const std::filesystem::path& program_dir,
                std::ostream& out, std::ostream& err);
// The directory of the running executable (the working directory when it cannot be known).
std::filesystem::path program_directory();

}  // namespace vyrnak::cli
