// One dictionary file as the editor holds it: the text as read, whether it can be edited, the
// stamp that tells a change made elsewhere, and the one check over the tables as edited (the
// text that a save would write, read back by the same check as vyrnak-cli --check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vyrnak/dictionary.h"

namespace vyrnak::app {

// What tells that a file changed since it was read: size, modification time and a hash of
// the content (a change within one tick of the clock keeps the time but not the hash).
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;  // nanoseconds of the file clock
  std::uint64_t hash = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file at path now, with content its text (when read just now).
FileStamp stamp_of(const std::string& path, const std::optional<std::string>& content);
FileStamp stamp_of(const std::string& path);

struct DictionaryFile {
  std::string path;
  CheckedKind kind = CheckedKind::remembered_words;
  std::string original;  // the text as read; empty for a missing file
  FileStamp stamp;
  // Set when the file cannot be edited: it does not parse, is not an object, cannot be read.
  // Its tables are then empty and a save is refused, so it is never replaced by empty tables.
  std::optional<std::string> broken;  // "line 3, column 7: ..." and the text around it
  FileCheck check;                    // of original
};

// Reads the file; a missing one is an empty dictionary that can be edited.
DictionaryFile read_dictionary_file(const std::string& path, CheckedKind kind);

// The lines of text around a position, the position's line marked with "→" and a caret under
// its column, for showing where a file stops parsing. Printable.
std::string text_around(const std::string& text, const JsonPosition& where);

// The one check over edited tables: the text that write_dictionary makes of them over the
// original, and what check_text finds in that text. For common words, remembered (when given)
// adds the warnings for common words that a remembered word hides.
struct EditedCheck {
  std::string text;
  FileCheck check;
};
EditedCheck check_edited(const DictionaryFile& file, const std::vector<EditedEntry>& phrases,
                         const std::vector<EditedEntry>& words,
                         const FileCheck* remembered = nullptr,
                         const std::string& remembered_name = {});

// Where each finding of a text belongs: the table and lower-case key of the entry on its line,
// if any. Parallel to check.findings.
struct FindingPlace {
  std::optional<TableName> table;
  std::string lower;
};
std::vector<FindingPlace> places_of(const std::string& text, const FileCheck& check);

enum class SaveOutcome { saved, changed_on_disk, refused, failed };
struct SaveResult {
  SaveOutcome outcome = SaveOutcome::saved;
  std::string message;  // why, unless saved
};
// Writes text over the file through the atomic writer (keeping PATH.bak). Unless overwrite,
// a file whose stamp is no longer file.stamp is left alone (changed_on_disk). A broken file is
// refused. On success file.original, file.stamp and file.check follow the new text.
SaveResult save_dictionary_file(DictionaryFile& file, const std::string& text, bool overwrite);

// Keeps a broken file as "PATH.broken-YYYYMMDD-HHMMSS" (UTC) and makes file an empty editable
// dictionary at path. The error says why nothing was moved.
std::optional<std::string> start_new_file(DictionaryFile& file);

}  // namespace vyrnak::app
