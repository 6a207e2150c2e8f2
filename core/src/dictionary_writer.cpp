// Writing a dictionary back: the edited tables put into the document as read, and the safe
// replacement of the file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "vyrnak/dictionary.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyrnak {
namespace {

// The edited entries, one per lower-case form: the place of the first, key and value of the
// last.
struct Edited {
  std::vector<EditedEntry> entries;
  // Holds indexes into entries, which stay right while that vector grows, where pointers might
  // not.
  std::unordered_map<std::string, std::size_t> by_lower;
  // Parallel to entries: table_text sets a flag once the entry stands in the output, so that its
  // closing loop appends only the rest.
  std::vector<bool> written;

  explicit Edited(std::span<const EditedEntry> given) {
    for (const EditedEntry& entry : given) {
      EditedEntry valid{text::to_valid_utf8(entry.key), text::to_valid_utf8(entry.value)};
      // The size is read before the push, so it is the index the new entry gets. Given Cat=a,
      // dog=b, CAT=c, the third finds index 0, and entries ends as CAT=c, dog=b.
      const auto [found, added] = by_lower.try_emplace(text::to_lower(valid.key), entries.size());
      if (added)
        entries.push_back(std::move(valid));
      else
        entries[found->second] = std::move(valid);
    }
    written.assign(entries.size(), false);
  }
};

// The caller passes one flag for a whole object: it decides between a plain line break and a
// comma, and is cleared here.
void append_entry(std::string& out, bool& first, std::string_view key, std::string_view value) {
  out += first ? "\n    " : ",\n    ";
  first = false;
  append_json_string(out, key);
  out += ": ";
  append_json_string(out, value);
}

// The table member's new object, written at level 1.
std::string table_text(const Json* original, Edited& edited) {
  std::string out = "{";
  bool first = true;
  if (original != nullptr && original->is_object()) {
    // Of the text entries with one lower-case form, the last counts: it takes the new value.
    std::unordered_map<std::string, const JsonMember*> winner;
    for (const JsonMember& member : original->members())
      if (member.value.is_string()) winner[text::to_lower(member.key)] = &member;
    for (const JsonMember& member : original->members()) {
      const std::string lower = text::to_lower(member.key);
      const auto found = edited.by_lower.find(lower);
      // The entry that displaces such a member is not lost: a text member of the same form takes
      // it, or the closing loop appends it.
      if (!member.value.is_string()) {
        // Ignored by the loader; it goes only where a text now takes its word.
        if (found != edited.by_lower.end()) continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_json_string(out, member.key);
        out += ": ";
        out += write_json_text_indented(member.value, 2);
        continue;
      }
      if (found == edited.by_lower.end()) continue;  // no longer in the table
      // The key keeps the file's spelling. With Cat=a and CAT=b in the file and cat=c edited, the
      // output is Cat=a, CAT=c. The look-up finds a pointer here, since the first loop entered
      // every text member's form.
      if (winner[lower] == &member) {
        append_entry(out, first, member.key, edited.entries[found->second].value);
        edited.written[found->second] = true;
      } else {
        append_entry(out, first, member.key, member.value.as_string());  // loses, as before
      }
    }
  }
  // Without an original object nothing is marked written, so this loop writes the whole table in
  // the order of entries.
  for (std::size_t i = 0; i < edited.entries.size(); ++i)
    if (!edited.written[i])
      append_entry(out, first, edited.entries[i].key, edited.entries[i].value);
  out += first ? "}" : "\n  }";
  return out;
}

// Text that does not parse, or whose top level is no object, counts as an empty document, so the
// result then holds the edited tables alone. Exceptions other than JsonTextError pass through.
Json original_document(std::string_view original) {
  try {
    Json document = parse_json_text(original);
    if (document.is_object()) return document;
  } catch (const JsonTextError&) {
  }
  return Json::object();
}

}  // namespace

// Walks the original's members in order, so that tables and unknown members keep their places, and
// then adds the tables the document lacked. Throws std::invalid_argument when kind cannot take the
// given entries.
std::string write_dictionary(CheckedKind kind, std::string_view original,
                             std::span<const EditedEntry> phrases,
                             std::span<const EditedEntry> words) {
  if (kind == CheckedKind::config) throw std::invalid_argument("config.json is no dictionary");
  // Only remembered words get a phrases table below, so phrases given here would otherwise be
  // dropped silently.
  if (kind == CheckedKind::common_words && !phrases.empty())
    throw std::invalid_argument("common words have no phrases");
  const Json document = original_document(original);
  struct Table {
    std::string_view name;
    Edited edited;
    bool done = false;
  };
  std::vector<Table> tables;
  // Both pushes come before the loop below takes pointers into tables. Their order is also the
  // order in which missing tables are added.
  if (kind == CheckedKind::remembered_words) tables.push_back({"phrases", Edited(phrases)});
  tables.push_back({"words", Edited(words)});

  std::string out = "{";
  bool first = true;
  const auto begin_member = [&](std::string_view key) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    append_json_string(out, key);
    out += ": ";
  };
  for (const JsonMember& member : document.members()) {
    Table* table = nullptr;
    for (Table& t : tables)
      if (t.name == member.key) table = &t;
    // A member that is no table stays; so does one the loader ignores, unless entries for it
    // now replace it.
    if (table == nullptr || (!member.value.is_object() && table->edited.entries.empty())) {
      begin_member(member.key);
      out += write_json_text_indented(member.value, 1);
      if (table != nullptr) table->done = true;
      continue;
    }
    // Reached with no entries too when the member is an object: its texts are then all removed,
    // but the member stays.
    begin_member(member.key);
    out += table_text(&member.value, table->edited);
    table->done = true;
  }
  for (Table& table : tables) {
    // An empty table the document never had is not added.
    if (table.done || table.edited.entries.empty()) continue;
    begin_member(table.name);
    out += table_text(nullptr, table.edited);
  }
  out += first ? "}\n" : "\n}\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace {

namespace fs = std::filesystem;

std::string quoted_path(const std::string& path) { return "'" + path + "'"; }

#ifndef _WIN32

std::string because(int error) { return std::strerror(error); }

// Writes all of bytes to fd and flushes them to the disk.
bool write_all(int fd, std::string_view bytes, int& error) {
  // A write may take fewer bytes than offered: of 10 bytes with 6 taken, the next round offers the
  // last 4. A call interrupted by a signal is repeated.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::fsync(fd) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// A new file holding bytes under a temporary name in folder, flushed; its name, or why not.
std::variant<std::string, std::string> temporary_copy(const std::string& folder,
                                                      const std::string& name,
                                                      std::string_view bytes, mode_t mode) {
  // In the target's own folder, because rename cannot move a file across file systems. mkstemp
  // needs the six X at the end and overwrites them in place.
  std::string temporary = folder + "/." + name + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        "cannot create a temporary file in " + quoted_path(folder) + ": " + because(errno));
  int error = 0;
  // mkstemp creates the file for its owner only, so the mode is set explicitly. The comma
  // expression saves errno and yields false.
  bool ok = ::fchmod(fd, mode) == 0 || (error = errno, false);
  ok = ok && write_all(fd, bytes, error);
  // The descriptor is closed in either case, but a close error is recorded only if nothing failed
  // earlier, so the first cause is reported.
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return std::variant<std::string, std::string>(
        std::in_place_index<1>, "cannot write " + quoted_path(temporary) + ": " + because(error));
  }
  // Both alternatives are strings, so only the index tells them apart: 0 is the name, 1 the
  // reason.
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(temporary));
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the renames last; a folder that cannot be flushed still holds them
  ::close(fd);
}

#endif

}  // namespace

// Returns nothing on success, else the reason. New text and backup are each written in full under
// temporary names, then renamed into place, so a failure at any step before the last rename leaves
// path with its old content.
std::optional<std::string> save_text_file(const std::string& path, std::string_view text) {
#ifdef _WIN32
  (void)path;
  (void)text;
  return "saving is not built for this system yet";
#else
  const fs::path target(path);
  const std::string name = target.filename().string();
  // A path ending in a slash has an empty file name.
  if (name.empty() || name == "." || name == "..")
    return "cannot save " + quoted_path(path) + ": it names no file";
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";

  // The old content first: it becomes the backup, and the new file takes its mode.
  mode_t mode = 0644;
  std::optional<std::string> old;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    // stat succeeded, so errno says nothing here; an error code is picked to give the message its
    // reason.
    if (!S_ISREG(status.st_mode))
      return "cannot save " + quoted_path(path) + ": " +
             because(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    mode = status.st_mode & 07777;
    auto read = read_regular_file(path, DICTIONARY_MAX_BYTES);
    if (const auto* failure = std::get_if<FileReadFailure>(&read))
      return "cannot read " + quoted_path(path) + " to keep it: " + failure->reason();
    // An empty old file still sets the optional, so it gets a backup too.
    old = std::move(std::get<std::string>(read));
  } else if (errno != ENOENT) {
    return "cannot save " + quoted_path(path) + ": " + because(errno);
  }

  // Written before the backup is touched: if the disk is full, the earlier .bak survives as well.
  auto fresh = temporary_copy(folder, name, text, mode);
  if (fresh.index() == 1) return std::get<1>(fresh);
  const std::string& temporary = std::get<0>(fresh);

  if (old) {
    auto backup = temporary_copy(folder, name + ".bak", *old, mode);
    if (backup.index() == 1) {
      ::unlink(temporary.c_str());
      return std::get<1>(backup);
    }
    const std::string backup_path = path + ".bak";
    if (::rename(std::get<0>(backup).c_str(), backup_path.c_str()) != 0) {
      // Saved first, since the unlink calls may change errno.
      const int error = errno;
      ::unlink(std::get<0>(backup).c_str());
      ::unlink(temporary.c_str());
      return "cannot keep the old file as " + quoted_path(backup_path) + ": " + because(error);
    }
  }
  // The backup was a copy, so path has existed throughout, and rename swaps the new file in as one
  // step.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return "cannot replace " + quoted_path(path) + ": " + because(error);
  }
  sync_folder(folder);
  return std::nullopt;
#endif
}

}  // namespace vyrnak
