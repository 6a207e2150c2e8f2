// The user's own files: the two dictionaries (remembered_words.json, common_words.json) and
// config.json. One reading of a file's text gives both the tables that the translator builds
// from it and what is wrong with it (findings with line and column): the rule store loads its
// tables here, vyrnak-cli --check prints the findings, and an editor can check one table or one
// entry again as it is typed. The loaders stay silent about a broken file; the findings tell it.
// The writer puts edited tables back into a dictionary's text and saves it safely.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/json_text.h"

namespace vyrnak {

class OrderedTable;

enum class CheckedKind { remembered_words, common_words, config };

// The kind of a file, told by its name alone (the last path component): "remembered_words.json",
// "common_words.json" or "config.json", letter case as written. Any other name has none.
std::optional<CheckedKind> checked_kind_of(std::string_view path);

// The tables of a dictionary: "phrases" (remembered words only) and "words".
enum class TableName { phrases, words };
std::string_view member_name(TableName table);

enum class Severity { error, warning };

struct Finding {
  Severity severity = Severity::warning;
  JsonPosition where;
  std::string message;  // printable: outside text in it is quoted and escaped

  friend bool operator==(const Finding&, const Finding&) = default;
};

// An entry of a "phrases" or "words" table as the loader builds it: of the file's keys with one
// lower-case form, the one whose value counts.
struct TableEntry {
  std::string key;    // as written
  std::string lower;  // the table's key
  std::string value;
  JsonPosition where;  // of the key
};

struct FileCheck {
  std::vector<Finding> findings;  // in file order
  bool ignored = false;           // an error: the program ignores the whole file
  // The tables the loader builds from the file, in its order.
  std::vector<TableEntry> phrases;
  std::vector<TableEntry> words;
};

// Reads the text of one file of the given kind: its tables and its findings.
FileCheck check_text(CheckedKind kind, std::string_view text);

// The findings and the entries of one "phrases" or "words" object of a file of the given kind,
// as check_text gives them for it: findings are appended to check.findings (not sorted), the
// entries to the table's vector in check.
void check_table(const Json& object, TableName table, CheckedKind file, FileCheck& check);

// What is wrong with one entry alone (a value that is not text or empty, a word key that can never
// match, a word value that is not one word and so never comes back, an empty phrase), for an
// editor to show as the entry is typed. Repeats, keys of the same lower-case form and values that
// come back to an earlier key need the whole table: check_table tells those.
std::vector<Finding> check_entry(TableName table, CheckedKind file, const JsonMember& entry);

// A table as the rule store holds it: lower-case keys, in table order. The second form takes the
// entries' texts over and leaves entries empty.
OrderedTable ordered_table(const std::vector<TableEntry>& entries);
OrderedTable ordered_table(std::vector<TableEntry>&& entries);

// Adds to common a warning for every common word that a remembered word of the same lower-case
// form hides, and for every common value that comes back to a remembered word instead (it
// replaces what the common table alone would give back); remembered_name names the remembered
// file in the message. Keeps file order. The base lexicon is not consulted: its inverse comes
// first on the way back, but the check knows only the user's files.
void check_hidden_common_words(const FileCheck& remembered, std::string_view remembered_name,
                               FileCheck& common);

// "FILE:LINE:COLUMN: error: MESSAGE" (or warning), without a line end.
std::string format_finding(std::string_view file, const Finding& finding);

// The rules, as plain functions.

// Why a "words" key can never equal a word token once both are lower-cased (a word token is a
// run of letters), such as "it holds a space"; nothing when some word matches it.
std::optional<std::string> word_key_fault(std::string_view key);

// The edit distance (insertions, deletions, substitutions and swaps of two neighbours) between
// a and b in code points, or limit + 1 when it is more than limit. Linear in the lengths for a
// fixed limit.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b, std::size_t limit);

// The known name that an unknown one is most likely a slip for: equal but for letter case, or
// within two edits; nothing when none is that close. The first of equally close names wins.
std::optional<std::string_view> near_known_name(std::string_view name,
                                                std::span<const std::string_view> known);

// Outside text quoted for a message: "..." with quotes and backslashes escaped and the rest made
// printable (vyrnak/printable.h), cut with "…" after 60 code points.
std::string quoted(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Writing a dictionary back

// An entry as an editor gives it: the key as the user wrote it, and its Roman value.
struct EditedEntry {
  std::string key;
  std::string value;
};

// The text of a dictionary of the given kind whose tables are `phrases` and `words` (an entry
// per lower-case form; a later one of the same form replaces an earlier one), written over the
// document that `original` holds (the file's text as read; empty or unreadable: an empty
// object):
// - every member and entry that the tables do not use stays as it was (other top-level members,
//   entries whose value is not text, a table member that is not an object when its new table is
//   empty);
// - an entry that stays keeps its place and its key as written, with the new value; an entry
//   whose lower-case form is no longer in the table goes; new entries go at the end of their
//   table, a table that was missing at the end of the document;
// - the text is indented JSON, and check_text reads it back to exactly these tables.
// Common words have no "phrases": `phrases` must then be empty.
std::string write_dictionary(CheckedKind kind, std::string_view original,
                             std::span<const EditedEntry> phrases,
                             std::span<const EditedEntry> words);

// Replaces the file at path with text, atomically: a temporary file in the same folder, written,
// flushed to the disk and renamed over the old one, whose content is kept first as
// "PATH.bak" (same folder, the old backup replaced). On any failure the file at path is as it
// was and no temporary file is left; the result says why ("cannot create a temporary file in
// 'DIR': Permission denied"). Nothing on success.
std::optional<std::string> save_text_file(const std::string& path, std::string_view text);

}  // namespace vyrnak
