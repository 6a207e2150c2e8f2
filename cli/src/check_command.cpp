/*
 * Turns a --check command line into a list of files, checks their texts and reports the findings
 * with a summary and an exit status. parse_check settles the targets first, so a usage error ends
 * the run before any file is opened. run_check then works in passes: read and check, compare
 * common words with remembered ones, print and count, and finally choose the status. The
 * comparison needs the tables of both dictionaries and adds findings, so it has to stand between
 * reading and printing.
 */
#include "vyrnak/cli/check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>
#include <vector>

#include "messages.h"
#include "vyrnak/cli/run.h"
#include "vyrnak/dictionary.h"
#include "vyrnak/engine.h"
#include "vyrnak/printable.h"
#include "vyrnak/regular_file.h"

namespace vyrnak::cli {
namespace {

namespace fs = std::filesystem;

struct Target {
  std::string path;
  CheckedKind kind;
  bool named;  // given on the command line: a missing file is then a failure
};

struct CheckCommand {
  bool strict = false;
  std::vector<Target> targets;
};

// The other outcome of parse_check: run_check hands the message to usage_failure and returns its
// status.
struct UsageError {
  std::string message;
};

std::string shown_name(std::string_view name) {
  std::string shown = "'";  // built piece by piece: GCC 12 warns wrongly on "'" + name + "'"
  shown += printable(name);
  shown += '\'';
  return shown;
}

// The remembered words come first on purpose: the "nothing to check" message in run_check takes
// the folder it names from the front target. With named false, a file that does not exist is
// passed over.
std::vector<Target> default_targets(const std::string& vyrnak_dir) {
  const fs::path dir = vyrnak_dir.empty() ? fs::path(_safe_dir()) : fs::path(vyrnak_dir);
  return {
      {(dir / "remembered_words.json").string(), CheckedKind::remembered_words, false},
      {(dir / "common_words.json").string(), CheckedKind::common_words, false},
      {(dir.parent_path() / "config.json").string(), CheckedKind::config, false},
  };
}

// Stops at the first argument it cannot accept. After "--" an argument is taken as a FILE even
// with a leading dash, so "-- -old/config.json" works while "-old/config.json" alone is a usage
// error. A file named twice is checked twice.
std::variant<CheckCommand, UsageError> parse_check(std::span<const std::string> args,
                                                   const std::string& vyrnak_dir) {
  CheckCommand command;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--check") {
      continue;
    } else if (!options_done && arg == "--strict") {
      command.strict = true;
    } else if (!options_done && arg == "-") {
      // Tested before the general dash case below, which would also match "-" and give a less
      // helpful message.
      return UsageError{
          "--check reads files, not standard input: it tells a file's kind by its "
          "name"};
    } else if (!options_done && arg.starts_with("-")) {
      return UsageError{"--check goes only with --strict and FILE arguments, not with " +
                        shown_name(arg)};
    } else if (const auto kind = checked_kind_of(arg)) {
      command.targets.push_back({arg, *kind, true});
    } else {
      return UsageError{"cannot tell what " + shown_name(arg) +
                        " holds: --check knows remembered_words.json, common_words.json and "
                        "config.json by their names"};
    }
  }
  // Options alone leave the list empty, so "--check --strict" checks the default files; a single
  // FILE replaces all three.
  if (command.targets.empty()) command.targets = default_targets(vyrnak_dir);
  return command;
}

// A file that is there but is no regular file, or too large, is checked as a file the program
// ignores: it reads none of it either.
FileCheck refused_file(const FileReadFailure& failure) {
  FileCheck check;
  // The tables stay empty, so a refused remembered file has no words that could hide common ones.
  check.ignored = true;
  std::string message = failure.fault == FileReadFailure::Fault::too_large
                            ? "the file is " + failure.reason()
                            : "it is " + failure.reason();
  check.findings.push_back(
      {Severity::error, JsonPosition{}, message + "; the whole file is ignored"});
  return check;
}

// Makes two spellings of a folder comparable: from /w, "b/common_words.json" and
// "a/../b/remembered_words.json" both give "/w/b". The work is on the text of the path, so
// symbolic links are not followed. If the working directory cannot be had, the path is compared as
// given.
fs::path folder_of(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  return (error ? fs::path(path) : absolute).parent_path().lexically_normal();
}

// Zero takes the plural: "0 errors", "1 error", "2 errors".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

struct Checked {
  // Points into the targets of the parsed command, which must outlive this and must not grow or be
  // reordered meanwhile.
  const Target* target;
  FileCheck check;
};

}  // namespace

bool wants_check(std::span<const std::string> args) {
  // The answer waits until the options end, because a later --help or --version still overrides a
  // --check already seen.
  bool check = false;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version") return false;
    if (arg == "--check") check = true;
  }
  return check;
}

int run_check(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const std::string& vyrnak_dir, const FileLimits& limits) {
  auto parsed = parse_check(args, vyrnak_dir);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    return usage_failure(err, usage->message);
  }
  const CheckCommand& command = std::get<CheckCommand>(parsed);

  std::vector<Checked> checked;
  std::size_t unreadable = 0;
  for (const Target& target : command.targets) {
    auto read = read_regular_file(
        target.path, target.kind == CheckedKind::config ? limits.config : limits.dictionary);
    if (const auto* failure = std::get_if<FileReadFailure>(&read)) {
      using Fault = FileReadFailure::Fault;
      // These two faults become findings and so lead to status 65; the other failures below count
      // as unreadable and lead to 66.
      if (failure->fault == Fault::not_regular || failure->fault == Fault::too_large) {
        checked.push_back({&target, refused_file(*failure)});
        continue;
      }
      if (!target.named && failure->error == ENOENT) continue;  // no such file: nothing to check
      say(err, "cannot read " + shown_name(target.path) + ": " + failure->reason());
      ++unreadable;
      continue;
    }
    checked.push_back({&target, check_text(target.kind, std::get<std::string>(read))});
  }

  // The translator reads the two dictionaries from one folder, so a remembered word hides a
  // common word of the same folder.
  for (Checked& common : checked) {
    if (common.target->kind != CheckedKind::common_words) continue;
    for (const Checked& remembered : checked) {
      if (remembered.target->kind == CheckedKind::remembered_words &&
          folder_of(remembered.target->path) == folder_of(common.target->path)) {
        check_hidden_common_words(remembered.check, remembered.target->path, common.check);
        // The first remembered file of the folder is enough. Without the break, naming that file
        // twice would repeat its warnings.
        break;
      }
    }
  }

  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const Checked& file : checked) {
    for (const Finding& finding : file.check.findings) {
      ++(finding.severity == Severity::error ? errors : warnings);
      out << format_finding(file.target->path, finding) << '\n';
    }
  }
  // Buffered output may fail only when flushed, so the stream's state is read after this. errno is
  // saved at once, since the messages to err below may overwrite it.
  out.flush();
  const bool written = static_cast<bool>(out);
  const int write_error = errno;

  // Reached only with the default targets: a named file either ends up in checked or raises
  // unreadable.
  if (checked.empty() && unreadable == 0) {
    say(err, "nothing to check: no remembered_words.json or common_words.json in " +
                 shown_name(fs::path(command.targets.front().path).parent_path().string()) +
                 " and no config.json beside it");
  } else {
    std::string summary = "checked " + counted(checked.size(), "file", "files") + ": " +
                          counted(errors, "error", "errors") + ", " +
                          counted(warnings, "warning", "warnings");
    if (unreadable > 0) summary += "; " + counted(unreadable, "file", "files") + " not readable";
    say(err, summary);
  }

  // The order of these tests ranks the statuses: failed output comes before an unreadable file,
  // and that before findings. One unreadable file beside one with errors gives 66.
  if (!written) {
    if (write_error != EPIPE)
      say(err, std::string("cannot write standard output: ") + std::strerror(write_error));
    return EXIT_IO;
  }
  if (unreadable > 0) return EXIT_NO_INPUT;
  if (errors > 0 || (command.strict && warnings > 0)) return EXIT_DATA;
  return EXIT_OK;
}

}  // namespace vyrnak::cli
