/*
 * Loads a dictionary file, checks edited tables as the text they would become, and saves text only
 * while the disk still matches what was read, unless told to overwrite. A DictionaryFile carries
 * the state between calls: original is the base for writing edits, stamp is what a save compares
 * with the disk, and broken blocks saving. Reading, saving and starting anew renew text, stamp and
 * check together, so the three describe one content.
 */
#include "dictionary/dictionary_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "vyrnak/json_text.h"
#include "vyrnak/printable.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"

namespace vyrnak::app {
namespace fs = std::filesystem;

namespace {

std::uint64_t content_hash(std::string_view text) {
  // FNV-1a: stable across runs, and a change of one byte changes it.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char ch : text) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The lines of text, without their line feeds.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Views into text, so text must outlive them. The piece after the last line feed counts too:
  // "a\n" gives "a" and an empty line, and empty text gives one empty line, so text_around has at
  // least one line to show.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

FileStamp stamp_of(const std::string& path, const std::optional<std::string>& content) {
  FileStamp stamp;
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return stamp;
  stamp.exists = true;
  if (fs::is_regular_file(status)) stamp.size = fs::file_size(path, error);
  const auto time = fs::last_write_time(path, error);
  if (!error)
    stamp.mtime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  // Without content the hash stays 0, so for an unreadable file existence, size and time alone
  // decide.
  if (content) stamp.hash = content_hash(*content);
  return stamp;
}

FileStamp stamp_of(const std::string& path) {
  auto read = read_regular_file(path, DICTIONARY_MAX_BYTES);
  std::optional<std::string> content;
  if (auto* text = std::get_if<std::string>(&read)) content = std::move(*text);
  return stamp_of(path, content);
}

std::string text_around(const std::string& text, const JsonPosition& where) {
  const auto lines = lines_of(text);
  const std::size_t line = std::min(std::max<std::size_t>(where.line, 1), lines.size());
  const std::size_t first = line > 2 ? line - 2 : 1;
  const std::size_t last = std::min(lines.size(), line + 2);
  std::string out;
  for (std::size_t at = first; at <= last; ++at) {
    std::string shown = printable(text::to_valid_utf8(lines[at - 1]));
    if (shown.size() > 200) shown = shown.substr(0, 200) + "…";
    const std::string number = std::to_string(at);
    out.append(at == line ? "→ " : "  ").append(number).append(" | ").append(shown).push_back('\n');
    if (at == line) {
      out.append(number.size() + 5 + std::min<std::size_t>(where.column, 200) - 1, ' ');
      out.append("^\n");
    }
  }
  return out;
}

DictionaryFile read_dictionary_file(const std::string& path, CheckedKind kind) {
  DictionaryFile file;
  file.path = path;
  file.kind = kind;
  auto read = read_regular_file(path, DICTIONARY_MAX_BYTES);
  if (const auto* failure = std::get_if<FileReadFailure>(&read)) {
    // For a missing file this gives exists false, so a file created elsewhere before the first
    // save is noticed.
    file.stamp = stamp_of(path, std::nullopt);
    if (failure->fault == FileReadFailure::Fault::cannot_open && failure->error == ENOENT)
      return file;  // no file yet: an empty dictionary
    file.broken = "cannot read the file: " + failure->reason();
    return file;
  }
  file.original = std::move(std::get<std::string>(read));
  file.stamp = stamp_of(path, file.original);
  file.check = check_text(kind, file.original);
  if (file.check.ignored) {
    for (const Finding& finding : file.check.findings) {
      if (finding.severity != Severity::error) continue;
      file.broken = "line " + std::to_string(finding.where.line) + ", column " +
                    std::to_string(finding.where.column) + ": " + finding.message + "\n\n" +
                    text_around(file.original, finding.where);
      break;
    }
    // save_dictionary_file looks at broken alone, so an ignored file must have it set even when no
    // error finding says why.
    if (!file.broken) file.broken = "the file is ignored";
    file.check.phrases.clear();
    file.check.words.clear();
  }
  return file;
}

EditedCheck check_edited(const DictionaryFile& file, const std::vector<EditedEntry>& phrases,
                         const std::vector<EditedEntry>& words, const FileCheck* remembered,
                         const std::string& remembered_name) {
  EditedCheck edited;
  edited.text = write_dictionary(file.kind, file.original, phrases, words);
  // The check reads the new text, not the tables, so its positions refer to edited.text; places_of
  // must be given that text, not file.original.
  edited.check = check_text(file.kind, edited.text);
  if (remembered && file.kind == CheckedKind::common_words)
    check_hidden_common_words(*remembered, remembered_name, edited.check);
  return edited;
}

std::vector<FindingPlace> places_of(const std::string& text, const FileCheck& check) {
  std::vector<FindingPlace> places(check.findings.size());
  if (check.findings.empty()) return places;
  // Every table member as written, repeats included, by the offset of its key and its value:
  // a finding is told at one of the two.
  std::unordered_map<std::size_t, std::pair<TableName, std::string>> by_offset;
  try {
    // Keeping repeated keys gives each occurrence its own offsets, so a finding on the second of
    // two equal keys still leads to an entry.
    const Json document = parse_json_text(text, JsonDuplicates::keep_all);
    if (!document.is_object()) return places;
    for (const JsonMember& member : document.members()) {
      std::optional<TableName> table;
      if (member.key == "phrases") table = TableName::phrases;
      if (member.key == "words") table = TableName::words;
      if (!table || !member.value.is_object()) continue;
      for (const JsonMember& entry : member.value.members()) {
        std::pair<TableName, std::string> place{*table, text::to_lower(entry.key)};
        by_offset.emplace(entry.value.position().offset, place);
        by_offset.emplace(entry.key_position.offset, std::move(place));
      }
    }
  } catch (const JsonTextError&) {
    return places;
  }
  for (std::size_t i = 0; i < check.findings.size(); ++i) {
    // An offset that is neither a key nor a value in the two tables leaves the place without a
    // table.
    const auto found = by_offset.find(check.findings[i].where.offset);
    if (found == by_offset.end()) continue;
    places[i].table = found->second.first;
    places[i].lower = found->second.second;
  }
  return places;
}

SaveResult save_dictionary_file(DictionaryFile& file, const std::string& text, bool overwrite) {
  if (file.broken)
    return {SaveOutcome::refused,
            "the file could not be read as a dictionary, so it is kept as "
            "it is: " +
                *file.broken};
  // Reads the file anew. With overwrite this comparison is skipped, but the broken test above
  // still holds.
  if (!overwrite && stamp_of(file.path) != file.stamp)
    return {SaveOutcome::changed_on_disk, "the file was changed on disk since it was opened"};
  if (const auto error = save_text_file(file.path, text)) return {SaveOutcome::failed, *error};
  file.original = text;
  // With the old stamp, the next save would take this one's result for a change made elsewhere.
  file.stamp = stamp_of(file.path, file.original);
  file.check = check_text(file.kind, file.original);
  return {};
}

std::optional<std::string> start_new_file(DictionaryFile& file) {
  std::error_code error;
  if (fs::exists(file.path, error)) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &utc);
    const std::string kept = file.path + ".broken-" + when;
    // The name is exact to one second and a rename can replace an existing target, so a second
    // call within that second stops here with both files in place.
    if (fs::exists(kept, error)) {
      std::string message = printable(kept);
      message.append(" exists already");
      return message;
    }
    fs::rename(file.path, kept, error);
    if (error) return "cannot rename the file: " + error.message();
  }
  const std::string path = file.path;
  const CheckedKind kind = file.kind;
  file = DictionaryFile{};
  file.path = path;
  file.kind = kind;
  // After the rename nothing is left at path, so exists is false and the first save goes through
  // unless a file has appeared there meanwhile.
  file.stamp = stamp_of(path, std::nullopt);
  return std::nullopt;
}

}  // namespace vyrnak::app
