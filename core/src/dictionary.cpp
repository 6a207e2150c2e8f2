/*
 * Checks the text of a dictionary or config.json and collects findings, each tied to a place in
 * the file. check_text parses it with repeated keys kept and ends early with one error when it
 * cannot be read as a JSON object; otherwise it hands the document to check_config or
 * check_dictionary, and the latter sends each table through check_table. That step also fills the
 * phrases or words of the FileCheck, which ordered_table later turns into a lookup table.
 * check_hidden_common_words runs last, on two finished checks, since it compares one file with the
 * other.
 */
#include "vyrnak/dictionary.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "vyrnak/engine.h"
#include "vyrnak/printable.h"
#include "vyrnak/settings_keys.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

// These lists serve twice in check_dictionary: they limit which repeated members are worth a
// warning, and they are the names a misspelt member is compared with.
constexpr std::array<std::string_view, 2> REMEMBERED_MEMBERS = {"phrases", "words"};
constexpr std::array<std::string_view, 1> COMMON_MEMBERS = {"words"};

constexpr std::string_view WHOLE_FILE_IGNORED = "; the whole file is ignored";
// Counted in code points of the source text, before escaping, so a quoted text can come out longer
// than this.
constexpr std::size_t QUOTED_CODE_POINTS = 60;

// Gives edit_distance one unit per character, so that a wrong "é" counts as one edit and not as
// two bytes.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(text::decode_next(s, i));
  return out;
}

// Pads to four digits and grows beyond them: U+0307, but U+1F600. Even eight hex digits fit the
// buffer.
std::string hex_code(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Ill-formed bytes are replaced first, because decode_next expects valid UTF-8 from its callers.
std::string escaped_quoted(std::string_view raw, std::size_t max_code_points) {
  const std::string valid = text::to_valid_utf8(raw);
  std::string out = "\"";
  std::size_t count = 0;
  for (std::size_t i = 0; i < valid.size();) {
    // Tested before the next code point is decoded, so a text of exactly the limit is shown whole.
    // With a limit of 60, it is the 61st code point that closes the quote and adds the mark.
    if (count++ == max_code_points) {
      out += "\"…";
      return out;
    }
    const char32_t c = text::decode_next(valid, i);
    // The backslash is escaped as well as the quote, so that a backslash followed by "n" in the
    // file reads differently from a line feed, which append_printable shows as \n.
    if (c == U'"' || c == U'\\') out.push_back('\\');
    append_printable(out, c);
  }
  out.push_back('"');
  return out;
}

// The names carry their article because the messages place them straight after "is" or "not".
std::string kind_name(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "a boolean";
    case Json::Kind::number: return "a number";
    case Json::Kind::string: return "a text";
    case Json::Kind::array: return "a list";
    case Json::Kind::object: return "an object";
  }
  return "a value";
}

// What a non-letter in a word key is, for the message.
std::string describe_non_letter(char32_t c) {
  // The commonest cases are named in words alone; everything further down also shows its code
  // point.
  if (c == U' ') return "a space";
  if (c == U'-') return "a hyphen";
  if (c == U'_') return "an underscore";
  if (c == U'\'' || c == U'\u2019') return "an apostrophe";
  std::string what;
  const auto type = u_charType(static_cast<UChar32>(c));
  // White space is tested before is_invisible because a tab is both, and "white space (U+0009)"
  // says more.
  if (text::is_whitespace(c))
    what = "white space";
  else if (type == U_DECIMAL_DIGIT_NUMBER)
    what = "a digit";
  else if (type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
    what = "a numeral";
  else if (type == U_DASH_PUNCTUATION)
    what = "a dash";
  else if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_ENCLOSING_MARK)
    what = "a combining mark";
  else if (is_invisible(c))
    what = "an invisible character";
  else
    what = "the character";
  std::string shown;
  // A combining mark would attach itself to the opening quote, and an invisible character would
  // show nothing, so these get only their code. The digit 7 gives: a digit "7" (U+0037).
  if (!is_invisible(c) && !text::is_whitespace(c) && what != "a combining mark") {
    text::append_utf8(shown, c);
    shown = quoted(shown) + " ";
  }
  return what + " " + shown + "(" + hex_code(c) + ")";
}

// A lower-cased word token holds letters only, but for the one non-letter that lower-casing a
// letter makes: U+0307 after "i", from "İ".
bool is_lower_form_of_word(std::string_view lower) {
  // Only a dot directly after "i" passes: a second U+0307 in a row fails, since previous is then
  // the first dot. An empty text passes, which is why word_key_fault tests for that beforehand.
  char32_t previous = 0;
  for (std::size_t i = 0; i < lower.size();) {
    const char32_t c = text::decode_next(lower, i);
    if (!text::is_letter(c) && !(c == 0x0307 && previous == U'i')) return false;
    previous = c;
  }
  return true;
}

// One member as a lookup sees it: at the place of its first appearance, with the value of the
// last one written.
struct Merged {
  // Both pointers lead into the member list given to merge_members, so the parsed document must
  // outlive them.
  const JsonMember* first;
  const JsonMember* last;
};

// Merges repeated keys as the loaders' reader does, and warns at each repeat that loses.
// only: when not empty, the only keys whose repeats matter.
std::vector<Merged> merge_members(const std::vector<JsonMember>& members, std::string_view where,
                                  std::span<const std::string_view> only,
                                  std::vector<Finding>& findings) {
  // For the keys a, b, a this gives two merged entries, a with its last at index 2 and then b, and
  // group becomes 0, 1, 0.
  std::vector<Merged> merged;
  merged.reserve(members.size());
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(members.size());
  std::vector<std::size_t> group(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto [found, added] = index.try_emplace(members[i].key, merged.size());
    if (added)
      merged.push_back({&members[i], &members[i]});
    else
      merged[found->second].last = &members[i];
    group[i] = found->second;
  }
  // A second pass, because the winner of a key is known only once all members have been seen.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const JsonMember& member = members[i];
    const JsonMember& winner = *merged[group[i]].last;
    // Compared by address, not by content: two members with the same key and value are still a
    // repeat.
    if (&winner == &member) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), member.key) == only.end()) continue;
    std::string message = quoted(member.key) + " is repeated " + std::string(where) +
                          "; the one on line " + std::to_string(winner.key_position.line);
    // On a shared line the line number alone would not tell the two apart.
    if (winner.key_position.line == member.key_position.line)
      message += ", column " + std::to_string(winner.key_position.column);
    message += " wins";
    findings.push_back({Severity::warning, member.key_position, std::move(message)});
  }
  return merged;
}

// The start of every finding about a value that Roman → English does not give back to its key.
std::string comeback_prefix(std::string_view value, std::string_view key) {
  return "the value " + quoted(value) + " of " + quoted(key) + " does not come back to " +
         quoted(key) + ": Vyrnak Roman → English ";
}

// The findings of one entry alone, appended to findings.
void entry_findings(TableName table, CheckedKind file, const JsonMember& member,
                    std::vector<Finding>& findings) {
  // Returns at once, as the checks below read the value as a text.
  if (!member.value.is_string()) {
    findings.push_back({Severity::warning, member.value.position(),
                        "the value of " + quoted(member.key) + " is " + kind_name(member.value) +
                            ", not a text; the entry is ignored"});
    return;
  }
  // Only a warning: an entry with an empty value still goes into the table.
  if (member.value.as_string().empty())
    findings.push_back({Severity::warning, member.value.position(),
                        "the value of " + quoted(member.key) + " is empty, so " +
                            (table == TableName::words ? "the word" : "the phrase") +
                            " translates to nothing"});
  if (table == TableName::words) {
    // The way back reads a text word by word, so a value that is not one word never returns.
    const std::string& value = member.value.as_string();
    // An empty value has been told above; without this test word_key_fault would report it a
    // second time as "it is empty".
    if (!value.empty())
      if (const auto fault = word_key_fault(value))
        findings.push_back(
            {Severity::warning, member.key_position,
             comeback_prefix(value, member.key) + "reads whole words only, and " + *fault});
    if (const auto fault = word_key_fault(member.key)) {
      std::string message = "the word " + quoted(member.key) + " can never match: " + *fault +
                            ", and a word is a run of letters";
      // The hint is given for remembered words only, since common words have no "phrases" member
      // to move the entry to.
      if (file == CheckedKind::remembered_words &&
          member.key.find_first_of(" -") != std::string::npos)
        message += "; a phrase belongs under \"phrases\"";
      findings.push_back({Severity::warning, member.key_position, std::move(message)});
    }
  } else if (member.key.empty()) {
    findings.push_back(
        {Severity::warning, member.key_position, "an empty phrase key matches nothing"});
  }
}

}  // namespace

// Reduces one object to its table entries by merging twice, first keys written alike, then keys
// alike in lower case. From "Cat": "a", "dog": "b", "cat": "c" come two entries: cat with "c", in
// first place, then dog with "b". A key that loses the first merge gets its repeat warning and no
// check of its value.
void check_table(const Json& object, TableName table, CheckedKind file, FileCheck& check) {
  const std::string where = "in \"" + std::string(member_name(table)) + "\"";
  const auto merged = merge_members(object.members(), where, {}, check.findings);

  struct Held {
    const JsonMember* member;  // the last one written, whose value counts
    std::string lower;
  };
  std::vector<Held> held;
  held.reserve(merged.size());
  for (const Merged& entry : merged) {
    const JsonMember& member = *entry.last;
    entry_findings(table, file, member, check.findings);
    // An entry whose value is not a text drops out before the lower-case merge, so "CAT": 5 does
    // not displace an earlier "cat": "x". After an exact repeat it does count: "cat": "x" followed
    // by "cat": 5 leaves no entry.
    if (member.value.is_string()) held.push_back({&member, text::to_lower(member.key)});
  }

  // Keys with one lower-case form make one entry, at the place of the first in table order,
  // with the value of the last.
  std::unordered_map<std::string_view, std::size_t> slot_of;
  // Its keys are views of the lower-case forms in held, so held must not grow or change from here
  // until slot_of is cleared.
  slot_of.reserve(held.size());
  std::vector<std::size_t> winners;  // per entry of the table, its index in held
  winners.reserve(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto [found, added] = slot_of.try_emplace(held[i].lower, winners.size());
    if (added)
      winners.push_back(i);
    else
      winners[found->second] = i;
  }
  // Separate from the loop above for the same reason as in merge_members: an entry may lose to one
  // that comes much later.
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Held& winner = held[winners[slot_of[held[i].lower]]];
    if (&winner == &held[i]) continue;
    check.findings.push_back({Severity::warning, held[i].member->key_position,
                              quoted(held[i].member->key) + " and " + quoted(winner.member->key) +
                                  " on line " + std::to_string(winner.member->key_position.line) +
                                  " have the same lower-case form " + quoted(held[i].lower) +
                                  "; the one on line " +
                                  std::to_string(winner.member->key_position.line) + " wins"});
  }
  if (table == TableName::words) {
    // The way back takes the first entry in table order whose value has the token's
    // lower-case form.
    std::unordered_map<std::string, const Held*> first_with_value;
    first_with_value.reserve(winners.size());
    // With cat giving "mur" and dog giving "Mur", both values fold to "mur" and the way back
    // yields cat, so the warning stands at dog.
    for (const std::size_t w : winners) {
      const Held& entry = held[w];
      const std::string& value = entry.member->value.as_string();
      const auto [found, added] = first_with_value.try_emplace(text::to_lower(value), &entry);
      // Values that are empty or not one word were already told by entry_findings.
      if (added || word_key_fault(value)) continue;
      check.findings.push_back(
          {Severity::warning, entry.member->key_position,
           comeback_prefix(value, entry.member->key) + "gives " + quoted(found->second->lower) +
               " (line " + std::to_string(found->second->member->key_position.line) + ")"});
    }
  }
  auto& entries = table == TableName::phrases ? check.phrases : check.words;
  entries.reserve(entries.size() + winners.size());
  slot_of.clear();  // it views the lower-case forms, which now move
  for (const std::size_t w : winners) {
    Held& winner = held[w];
    // Only the lower-case form is moved, as it is owned here; key and value belong to the const
    // document and are copied. The messages above read the lower-case forms, so this loop has to
    // come last.
    entries.push_back({winner.member->key, std::move(winner.lower),
                       winner.member->value.as_string(), winner.member->key_position});
  }
}

// Judges an entry by itself. Repeats, shared lower-case forms and values that lead back to another
// key need the whole table and come only from check_table.
std::vector<Finding> check_entry(TableName table, CheckedKind file, const JsonMember& entry) {
  std::vector<Finding> findings;
  entry_findings(table, file, entry, findings);
  return findings;
}

namespace {

void check_dictionary(const Json& document, CheckedKind kind, FileCheck& check) {
  const std::span<const std::string_view> known =
      kind == CheckedKind::remembered_words ? std::span<const std::string_view>(REMEMBERED_MEMBERS)
                                            : std::span<const std::string_view>(COMMON_MEMBERS);
  const auto merged = merge_members(document.members(), "at the top level", known, check.findings);
  for (const Merged& entry : merged) {
    const JsonMember& member = *entry.last;
    const bool is_known = std::find(known.begin(), known.end(), member.key) != known.end();
    if (is_known) {
      if (!member.value.is_object()) {
        check.findings.push_back({Severity::warning, member.value.position(),
                                  quoted(member.key) + " is " + kind_name(member.value) +
                                      ", not an object; it is ignored"});
        continue;
      }
      // The key is one of the known names here, so whatever is not "phrases" is "words".
      check_table(member.value, member.key == "phrases" ? TableName::phrases : TableName::words,
                  kind, check);
    } else if (kind == CheckedKind::common_words && member.key == "phrases") {
      // Needs its own branch: "phrases" is too far from "words" for near_known_name, so the member
      // would otherwise be passed over in silence.
      check.findings.push_back(
          {Severity::warning, member.key_position,
           "common words have no \"phrases\"; it is ignored (phrases belong in "
           "remembered_words.json)"});
    } else if (const auto near = near_known_name(member.key, known)) {
      // A member that resembles no known name gets no finding at all.
      check.findings.push_back({Severity::warning, member.key_position,
                                "unknown member " + quoted(member.key) +
                                    " is ignored; did you mean " + quoted(*near) + "?"});
    }
  }
}

// Yields findings only. For a known key just the kind of its value is checked, not what the text
// says.
void check_config(const Json& document, FileCheck& check) {
  const std::span<const std::string_view> known = settings::KEYS;
  const auto merged = merge_members(document.members(), "at the top level", known, check.findings);
  for (const Merged& entry : merged) {
    const JsonMember& member = *entry.last;
    if (std::find(known.begin(), known.end(), member.key) != known.end()) {
      if (!member.value.is_string())
        check.findings.push_back(
            {Severity::warning, member.value.position(),
             quoted(member.key) + " should be a text, not " + kind_name(member.value)});
    } else if (const auto near = near_known_name(member.key, known)) {
      check.findings.push_back({Severity::warning, member.key_position,
                                "unknown key " + quoted(member.key) + " is ignored; did you mean " +
                                    quoted(*near) + "?"});
    }
  }
}

void sort_in_file_order(std::vector<Finding>& findings) {
  // Stable, so that several findings at one place keep the order in which the checks made them.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.where.offset < b.where.offset;
  });
}

}  // namespace

std::optional<CheckedKind> checked_kind_of(std::string_view path) {
#ifdef _WIN32
  // A backslash separates folders only on Windows; elsewhere it may be part of a file name.
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  // The name must match exactly, case included. A path that ends in a separator leaves an empty
  // name and so no kind.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "remembered_words.json") return CheckedKind::remembered_words;
  if (name == "common_words.json") return CheckedKind::common_words;
  if (name == "config.json") return CheckedKind::config;
  return std::nullopt;
}

std::string_view member_name(TableName table) {
  return table == TableName::phrases ? "phrases" : "words";
}

OrderedTable ordered_table(const std::vector<TableEntry>& entries) {
  OrderedTable table;
  table.reserve(entries.size());
  for (const TableEntry& entry : entries) table.insert(entry.lower, entry.value);
  return table;
}

OrderedTable ordered_table(std::vector<TableEntry>&& entries) {
  OrderedTable table;
  table.reserve(entries.size());
  for (TableEntry& entry : entries) table.insert(std::move(entry.lower), std::move(entry.value));
  // The moved-from strings hold unspecified values, so the caller gets an empty vector back and
  // not those remains.
  entries.clear();
  return table;
}

FileCheck check_text(CheckedKind kind, std::string_view text) {
  FileCheck check;
  Json document;
  try {
    // Repeats must survive parsing, or merge_members would have nothing to warn about.
    document = parse_json_text(text, JsonDuplicates::keep_all);
  } catch (const JsonTextError& error) {
    check.ignored = true;
    check.findings.push_back(
        {Severity::error, error.where(), error.description() + std::string(WHOLE_FILE_IGNORED)});
    return check;
  }
  if (!document.is_object()) {
    check.ignored = true;
    check.findings.push_back({Severity::error, document.position(),
                              "the top level is " + kind_name(document) + ", not an object" +
                                  std::string(WHOLE_FILE_IGNORED)});
    return check;
  }
  if (kind == CheckedKind::config)
    check_config(document, check);
  else
    check_dictionary(document, kind, check);
  // The checks run table by table and pass by pass, so their findings do not arrive in file order.
  sort_in_file_order(check.findings);
  return check;
}

void check_hidden_common_words(const FileCheck& remembered, std::string_view remembered_name,
                               FileCheck& common) {
  // A file that is ignored as a whole hides nothing and has nothing to be hidden.
  if (remembered.ignored || common.ignored) return;
  std::unordered_map<std::string_view, const TableEntry*> by_lower;
  for (const TableEntry& entry : remembered.words) by_lower.emplace(entry.lower, &entry);
  bool added = false;
  for (const TableEntry& entry : common.words) {
    const auto found = by_lower.find(entry.lower);
    // A key that matches no word is told once, as such.
    if (found == by_lower.end() || word_key_fault(entry.key)) continue;
    const TableEntry& hider = *found->second;
    common.findings.push_back(
        {Severity::warning, entry.where,
         "the common word " + quoted(entry.key) + " is hidden by the remembered word " +
             quoted(hider.key) + " (" + printable(remembered_name) + ":" +
             std::to_string(hider.where.line) + ":" + std::to_string(hider.where.column) +
             "); the common one is never used on the way into Vyrnak"});
    added = true;
  }

  // On the way back remembered words come before common words: a common value that a
  // remembered word also has gives the remembered key, whatever the common table says.
  std::unordered_map<std::string, const TableEntry*> remembered_by_value;
  remembered_by_value.reserve(remembered.words.size());
  // emplace keeps the first entry for a value, the same rule by which check_table decides what the
  // way back gives.
  for (const TableEntry& entry : remembered.words)
    remembered_by_value.emplace(text::to_lower(entry.value), &entry);
  for (const TableEntry& entry : common.words) {
    if (word_key_fault(entry.value)) continue;  // told as not one word
    const auto found = remembered_by_value.find(text::to_lower(entry.value));
    if (found == remembered_by_value.end()) continue;
    // Built from the same value and key that check_table used, so it matches the start of the
    // finding to be replaced.
    std::string prefix = comeback_prefix(entry.value, entry.key);
    // What the common table alone would give back no longer holds.
    std::erase_if(common.findings, [&](const Finding& finding) {
      // The place is compared too, so only the finding at this very entry goes. If common dog was
      // said to give back common cat, but a remembered hound has the same value, the message now
      // names hound.
      return finding.where == entry.where && finding.message.starts_with(prefix);
    });
    const TableEntry& giver = *found->second;
    common.findings.push_back({Severity::warning, entry.where,
                               std::move(prefix) + "gives the remembered word " +
                                   quoted(giver.lower) + " (" + printable(remembered_name) + ":" +
                                   std::to_string(giver.where.line) + ":" +
                                   std::to_string(giver.where.column) + ")"});
    added = true;
  }
  // The list came sorted from check_text, so sorting again is needed only after an addition.
  if (added) sort_in_file_order(common.findings);
}

// Gives a line such as: words.json:3:5: warning: followed by the message. Only the file name is
// escaped here; the parts of the message taken from a file were escaped when it was built.
std::string format_finding(std::string_view file, const Finding& finding) {
  return printable(file) + ":" + std::to_string(finding.where.line) + ":" +
         std::to_string(finding.where.column) +
         (finding.severity == Severity::error ? ": error: " : ": warning: ") + finding.message;
}

// Returns nothing for a key that can match, else a clause that fits after a colon or "and". The
// lower-case form decides, since that is what the tables hold.
std::optional<std::string> word_key_fault(std::string_view key) {
  if (key.empty()) return "it is empty";
  if (is_lower_form_of_word(text::to_lower(key))) return std::nullopt;
  char32_t previous = 0;
  // Walks the key as written, so that the message names a character the user can find in the file.
  // The dot is let through after a capital "I" too, because that pair lower-cases to "i" and the
  // dot.
  for (std::size_t i = 0; i < key.size();) {
    const char32_t c = text::decode_next(key, i);
    const bool dot_after_i = c == 0x0307 && (previous == U'i' || previous == U'I');
    if (!text::is_letter(c) && !dot_after_i) return "it holds " + describe_non_letter(c);
    previous = c;
  }
  // Reached when every written character passes and only lower-casing brings in something that
  // is_lower_form_of_word refuses.
  return "its lower-case form holds a character that no word has";
}

// Answers exactly up to limit and with limit + 1 for anything farther, so callers must not read
// that value as a true distance.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t shorter = std::min(a.size(), b.size());
  // Each edit changes the length by at most one, so the difference in length is a lower bound and
  // the rows need not be filled.
  if (longer - shorter > limit) return limit + 1;
  // Optimal string alignment, three rows over b.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // The row for an empty a: reaching the first j characters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Two swapped neighbours cost one edit, not two, so "wrods" is 1 from "words". The step
      // reaches back two rows; i > 1 keeps it from reading before while that row is not yet
      // filled.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // Together the two swaps move each row back by one and reuse the oldest as the next current.
    // Its old content does no harm, as every cell is written before it is read.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::min(previous[b.size()], limit + 1);
}

std::optional<std::string_view> near_known_name(std::string_view name,
                                                std::span<const std::string_view> known) {
  constexpr std::size_t NEAR = 2;
  // Lower-casing gives "Words" a distance of 0 from "words", so a slip in case alone is also
  // suggested. The candidates are compared as they stand.
  const std::u32string lower = code_points(text::to_lower(text::to_valid_utf8(name)));
  std::optional<std::string_view> best;
  // Starts at 3, the very value edit_distance returns for everything too far, so such a candidate
  // can never be taken.
  std::size_t best_distance = NEAR + 1;
  for (std::string_view candidate : known) {
    const std::size_t distance = edit_distance(lower, code_points(candidate), NEAR);
    // Strictly less, so of two equally near names the earlier in known wins. The result views the
    // text of known, not that of name.
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string quoted(std::string_view text) { return escaped_quoted(text, QUOTED_CODE_POINTS); }

}  // namespace vyrnak
