/*
 * Lists the stored translation history as CSV or JSON Lines, optionally narrowed by a search text.
 * The arguments are parsed in full before the store is opened read-only, so a bad option never
 * touches the history file. The matching records are then fetched as a whole and written to out. A
 * history that is absent or cannot be opened still gives status 0, whereas a failed write gives
 * EXIT_IO.
 */
#include "vyrnak/cli/history_command.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>

#include "messages.h"
#include "vyrnak/cli/run.h"
#include "vyrnak/history.h"
#include "vyrnak/text.h"

namespace vyrnak::cli {
namespace {

int usage(std::ostream& err, const std::string& message) { return usage_failure(err, message); }

}  // namespace

// The first pass looks for arguments that rule the command out, wherever they stand: "--history
// --help" gives false, and so does any command line holding "--".
bool wants_history(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "--version") return false;
  }
  for (const std::string& arg : args)
    if (arg == "--history") return true;
  return false;
}

std::filesystem::path program_directory() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : exe.parent_path();
}

int run_history(std::span<const std::string> args, const std::filesystem::path& program_dir,
                std::ostream& out, std::ostream& err) {
  std::string search;
  auto format = history::ExportFormat::csv;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Reads both spellings: "--search=law" is cut after the "=", while "--search law" takes the
    // next argument and moves i past it, so the loop does not see it again. The next argument is
    // taken whatever it looks like, even with a leading dash. Nothing comes back when the line
    // ends after the name.
    const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
      if (arg == name) {
        if (i + 1 == args.size()) return std::nullopt;
        return args[++i];
      }
      return arg.substr(name.size() + 1);
    };
    if (arg == "--history") continue;
    if (arg == "--search" || arg.starts_with("--search=")) {
      const auto value = value_of("--search");
      if (!value) return usage(err, "--search needs the words to look for");
      search = text::to_valid_utf8(*value);
    } else if (arg == "--format" || arg.starts_with("--format=")) {
      const auto value = value_of("--format");
      // A missing value equals neither name, so it reaches the same usage message as a wrong one.
      if (value == "csv")
        format = history::ExportFormat::csv;
      else if (value == "jsonl")
        format = history::ExportFormat::jsonl;
      else
        return usage(err, "--format needs csv or jsonl");
    } else {
      std::string message = "'";  // piece by piece: GCC 12 warns wrongly on "'" + text
      message += text::to_valid_utf8(arg);
      message += "' does not go with --history";
      return usage(err, message);
    }
  }
  std::string error;
  const auto store =
      history::HistoryStore::open_read_only(program_dir / history::HISTORY_FILE, &error);
  if (!store) {
    // No history yet is no failure; a file that is not one is worth a word, and still exit 0.
    if (!error.empty()) err << "vyrnak-cli: the history cannot be read: " << error << '\n';
    err.flush();
    return EXIT_OK;
  }
  const auto records = store->list(search);
  // With no matching records write_records is not called, so out stays empty whatever the format.
  if (!records.empty()) history::write_records(records, format, out);
  // Flushing here brings out a failed write while the status can still report it, with errno read
  // right after. A reader that has gone (EPIPE) gets the status without a message.
  out.flush();
  if (out) return EXIT_OK;
  if (errno != EPIPE)
    err << "vyrnak-cli: cannot write standard output: " << std::strerror(errno) << '\n';
  return EXIT_IO;
}

}  // namespace vyrnak::cli
