// The check of the user's own files: the two dictionaries and config.json. The loaders stay
// silent about a broken file; this is where it is told, with line and column. Every verdict
// follows what the loaders do with the same text, read by the same JSON reader.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/json_text.h"

namespace vyrnak::cli {

enum class CheckedKind { remembered_words, common_words, config };

// The kind of a file, told by its name alone (the last path component): "remembered_words.json",
// "common_words.json" or "config.json", letter case as written. Any other name has none.
std::optional<CheckedKind> checked_kind_of(std::string_view path);

enum class Severity { error, warning };

struct Finding {
  Severity severity = Severity::warning;
  JsonPosition where;
  std::string message;  // printable: outside text in it is quoted and escaped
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

// Checks the text of one file of the given kind.
FileCheck check_text(CheckedKind kind, std::string_view text);

// Adds to common a warning for every common word that a remembered word of the same lower-case
// form hides; remembered_name names the remembered file in the message. Keeps file order.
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

// The keys of config.json that the program reads; each wants a text.
std::span<const std::string_view> config_keys();

// Outside text quoted for a message: "..." with quotes, backslashes, controls, line and
// direction marks escaped, cut with "…" after 60 code points.
std::string quoted(std::string_view text);

// Outside text (a file name) made printable without quotes.
std::string printable(std::string_view text);

}  // namespace vyrnak::cli
