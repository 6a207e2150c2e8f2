// The reading of the user's files: the tables the loader builds, and the rules of the check, one
// row per finding, each with its place.
#include "vyrnak/dictionary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/printable.h"
#include "vyrnak/settings_keys.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

// Short names keep the rows below readable. R and C are the two dictionary files, which hold
// words, and R phrases as well; K is the file of settings.
constexpr CheckedKind R = CheckedKind::remembered_words;
constexpr CheckedKind C = CheckedKind::common_words;
constexpr CheckedKind K = CheckedKind::config;

// Findings as "LINE:COLUMN: warning: MESSAGE", one an entry.
std::vector<std::string> findings_of(CheckedKind kind, const std::string& text) {
  // The order of the check is kept, and the rows below rely on it, since they compare whole lists.
  std::vector<std::string> lines;
  // The loop runs over a member of the FileCheck that the call returns. Binding the range to that
  // member keeps the whole object alive until the loop ends.
  for (const Finding& finding : check_text(kind, text).findings) {
    std::string line = format_finding("f", finding);
    lines.push_back(line.substr(2));  // without "f:"
  }
  return lines;
}

// One text and the exact findings it must give, in order, with place and full wording. An empty
// list stands for a file with nothing to report.
struct Row {
  const char* name;
  CheckedKind kind;
  std::string text;
  std::vector<std::string> findings;
};

// Found by gtest through the namespace of Row. Without it a failing row would be shown as the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Warnings : public testing::TestWithParam<Row> {};

// Lists are compared whole, so a finding too many, one missing or two in the wrong order all fail
// the row.
TEST_P(Warnings, EachWithItsPlace) {
  const Row& row = GetParam();
  EXPECT_EQ(findings_of(row.kind, row.text), row.findings);
  // A warning costs at most an entry or a member, never the file; dropping the file is for the
  // errors tested further down.
  EXPECT_FALSE(check_text(row.kind, row.text).ignored);
}

// Lines and columns count from 1. A finding about a key points at its opening quote, one about a
// value at the start of the value: in {"words": {"sun": 5 the key is at column 12 and the 5 at
// column 19. For a repeated key it is the losing entry that is reported, with the place of the
// winner in the message. An unknown member is reported when it is close to a known name; "colour"
// and "notes" pass without a word. A key of 70 letters and a space is cut to 60 characters, with
// the ellipsis outside the quotes.
INSTANTIATE_TEST_SUITE_P(
    Rows, Warnings,
    testing::Values(
        Row{"clean_remembered",
            R,
            "{\"phrases\": {\"the old ones\": \"Eld Onis\"},\n \"words\": {\"Dragon\": "
            "\"Drakon\"}}",
            {}},
        Row{"clean_config",
            K,
            "{\"update_manifest_url\": \"https://x/m.json\", \"colour\": 1}",
            {}},
        Row{"words_not_an_object",
            R,
            "{\"words\": [1]}",
            {"1:11: warning: \"words\" is a list, not an object; it is ignored"}},
        Row{"phrases_not_an_object",
            R,
            "{\n  \"phrases\": \"x\"\n}",
            {"2:14: warning: \"phrases\" is a text, not an object; it is ignored"}},
        Row{"value_not_a_text",
            C,
            "{\"words\": {\"sun\": 5, \"moon\": \"luna\"}}",
            {"1:19: warning: the value of \"sun\" is a number, not a text; the entry is ignored"}},
        Row{"value_null",
            R,
            "{\"phrases\": {\"a b\": null}}",
            {"1:21: warning: the value of \"a b\" is null, not a text; the entry is ignored"}},
        Row{"word_with_space",
            R,
            "{\"words\": {\"old ones\": \"x\"}}",
            {"1:12: warning: the word \"old ones\" can never match: it holds a space, and a word "
             "is a run of letters; a phrase belongs under \"phrases\""}},
        Row{"word_with_digit",
            C,
            "{\"words\": {\"r2d2\": \"x\"}}",
            {"1:12: warning: the word \"r2d2\" can never match: it holds a digit \"2\" (U+0032), "
             "and a word is a run of letters"}},
        Row{"word_with_hyphen",
            C,
            "{\"words\": {\"well-known\": \"x\"}}",
            {"1:12: warning: the word \"well-known\" can never match: it holds a hyphen, and a "
             "word is a run of letters"}},
        Row{"word_with_apostrophe",
            C,
            "{\"words\": {\"don\\u2019t\": \"x\"}}",
            {"1:12: warning: the word \"don’t\" can never match: it holds an apostrophe, and a "
             "word is a run of letters"}},
        Row{"word_with_combining_mark",
            C,
            "{\"words\": {\"cafe\\u0301\": \"x\"}}",
            {"1:12: warning: the word \"cafe\u0301\" can never match: it holds a combining mark "
             "(U+0301), and a word is a run of letters"}},
        Row{"word_with_numeral",
            C,
            "{\"words\": {\"henry\u2163\": \"x\"}}",
            {"1:12: warning: the word \"henryⅣ\" can never match: it holds a numeral \"Ⅳ\" "
             "(U+2163), and a word is a run of letters"}},
        Row{"word_with_invisible_character",
            C,
            "{\"words\": {\"a\\u200Db\": \"x\"}}",
            {"1:12: warning: the word \"a\\u{200D}b\" can never match: it holds an invisible "
             "character (U+200D), and a word is a run of letters"}},
        Row{"word_empty",
            C,
            "{\"words\": {\"\": \"x\"}}",
            {"1:12: warning: the word \"\" can never match: it is empty, and a word is a run of "
             "letters"}},
        // Lower-casing "İ" gives "i" and U+0307, so these keys equal the token "İstanbul"
        // lower-cased; a modifier letter is a letter.
        Row{"word_i_with_dot_matches",
            C,
            "{\"words\": {\"i\\u0307stanbul\": \"a\", \"I\\u0307zmir\": \"b\", \"\\u0130pek\": "
            "\"c\", \"don\\u02BCt\": \"d\", \"ΟΔΟΣ\": \"e\"}}",
            {}},
        Row{"dot_not_after_i_never_matches",
            C,
            "{\"words\": {\"a\\u0307\": \"x\"}}",
            {"1:12: warning: the word \"a\u0307\" can never match: it holds a combining mark "
             "(U+0307), "
             "and a word is a run of letters"}},
        Row{"empty_values",
            R,
            "{\"words\": {\"a\": \"\"}, \"phrases\": {\"a b\": \"\", \"c d\": \"x\"}}",
            {"1:17: warning: the value of \"a\" is empty, so the word translates to nothing",
             "1:41: warning: the value of \"a b\" is empty, so the phrase translates to nothing"}},
        Row{"empty_phrase",
            R,
            "{\"phrases\": {\"\": \"x\"}}",
            {"1:14: warning: an empty phrase key matches nothing"}},
        Row{"phrase_with_space_is_fine",
            R,
            "{\"phrases\": {\"old ones\": \"x\", \"5\": \"v\"}}",
            {}},
        Row{"repeated_key",
            C,
            "{\"words\": {\n\"sun\": \"sol\",\n\"sun\": \"ra\"\n}}",
            {"2:1: warning: \"sun\" is repeated in \"words\"; the one on line 3 wins"}},
        Row{"repeated_key_on_one_line",
            C,
            "{\"words\": {\"sun\": \"a\", \"sun\": \"b\"}}",
            {"1:12: warning: \"sun\" is repeated in \"words\"; the one on line 1, column 24 wins"}},
        Row{"repeated_key_three_times",
            R,
            "{\"phrases\": {\n\"a b\": \"1\",\n\"a b\": \"2\",\n\"a b\": 3}}",
            {"2:1: warning: \"a b\" is repeated in \"phrases\"; the one on line 4 wins",
             "3:1: warning: \"a b\" is repeated in \"phrases\"; the one on line 4 wins",
             "4:8: warning: the value of \"a b\" is a number, not a text; the entry is ignored"}},
        Row{"same_lower_case_form",
            C,
            "{\"words\": {\n\"Sun\": \"sol\",\n\"sun\": \"ra\"\n}}",
            {"2:1: warning: \"Sun\" and \"sun\" on line 3 have the same lower-case form \"sun\"; "
             "the one on line 3 wins"}},
        Row{"same_lower_case_form_full_mapping",
            C,
            "{\"words\": {\"STRASSE\": \"a\", \"straße\": \"b\", \"Straße\": \"c\"}}",
            {"1:28: warning: \"straße\" and \"Straße\" on line 1 have the same lower-case form "
             "\"straße\"; the one on line 1 wins"}},
        // A repeated key keeps its first place, so the "sun" between wins over the last "Sun".
        Row{"repeat_then_fold",
            C,
            "{\"words\": {\n\"Sun\": \"a\",\n\"sun\": \"b\",\n\"Sun\": \"c\"\n}}",
            {"2:1: warning: \"Sun\" is repeated in \"words\"; the one on line 4 wins",
             "4:1: warning: \"Sun\" and \"sun\" on line 3 have the same lower-case form \"sun\"; "
             "the one on line 3 wins"}},
        // An entry that is not a text neither adds nor replaces anything.
        Row{"fold_skips_non_texts",
            C,
            "{\"words\": {\"Sun\": \"a\", \"sun\": 1}}",
            {"1:31: warning: the value of \"sun\" is a number, not a text; the entry is ignored"}},
        Row{"repeated_member",
            R,
            "{\"words\": {\"a\": \"b\"},\n \"words\": {\"a b\": \"d\"}}",
            {"1:2: warning: \"words\" is repeated at the top level; the one on line 2 wins",
             "2:12: warning: the word \"a b\" can never match: it holds a space, and a word is a "
             "run of letters; a phrase belongs under \"phrases\""}},
        Row{"unknown_member_near_known",
            R,
            "{\"word\": {}, \"Phrases\": {}, \"notes\": 1}",
            {"1:2: warning: unknown member \"word\" is ignored; did you mean \"words\"?",
             "1:14: warning: unknown member \"Phrases\" is ignored; did you mean \"phrases\"?"}},
        Row{"phrases_in_common_words",
            C,
            "{\"phrases\": {\"a b\": \"c\"}}",
            {"1:2: warning: common words have no \"phrases\"; it is ignored (phrases belong in "
             "remembered_words.json)"}},
        Row{"config_unknown_key_near_known",
            K,
            "{\n  \"update_manifest_ur\": \"https://x\"\n}",
            {"2:3: warning: unknown key \"update_manifest_ur\" is ignored; did you mean "
             "\"update_manifest_url\"?"}},
        Row{"config_key_in_other_case",
            K,
            "{\"Maker_Host\": \"https://x\"}",
            {"1:2: warning: unknown key \"Maker_Host\" is ignored; did you mean \"maker_host\"?"}},
        Row{"config_key_swapped_letters",
            K,
            "{\"update_pubilc_key\": \"RW\"}",
            {"1:2: warning: unknown key \"update_pubilc_key\" is ignored; did you mean "
             "\"update_public_key\"?"}},
        Row{"config_wrong_kind",
            K,
            "{\"maker_host\": 5, \"update_public_key\": [\"RW\"]}",
            {"1:16: warning: \"maker_host\" should be a text, not a number",
             "1:40: warning: \"update_public_key\" should be a text, not a list"}},
        Row{"config_null",
            K,
            "{\"update_manifest_url\": null}",
            {"1:25: warning: \"update_manifest_url\" should be a text, not null"}},
        Row{"config_repeated_key",
            K,
            "{\"maker_host\": \"a\",\n\"maker_host\": \"b\"}",
            {"1:2: warning: \"maker_host\" is repeated at the top level; the one on line 2 wins"}},
        // Columns count code points, not bytes.
        Row{"column_counts_code_points",
            C,
            "{\"words\": {\"äöü\": \"x\", \"a b\": \"y\"}}",
            {"1:24: warning: the word \"a b\" can never match: it holds a space, and a word is a "
             "run of letters"}},
        Row{"key_escaped_in_message",
            C,
            "{\"words\": {\"a\\n\\u202Eb\\\"\": \"x\"}}",
            {"1:12: warning: the word \"a\\n\\u{202E}b\\\"\" can never match: it holds white space "
             "(U+000A), and a word is a run of letters"}},
        Row{"long_key_cut",
            C,
            "{\"words\": {\"" + std::string(70, 'a') + " \": \"x\"}}",
            {"1:12: warning: the word \"" + std::string(60, 'a') +
             "\"… can never match: it holds a space, and a word is a run of letters"}}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A text that cannot be used at all, the place of its first fault, counted from 1, and a fragment
// that the message must contain. The full wording is left open here, unlike in the rows of
// warnings.
struct ErrorRow {
  const char* name;
  CheckedKind kind;
  std::string text;
  std::size_t line;
  std::size_t column;
  std::string says;  // a part of the message
};

void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

class Errors : public testing::TestWithParam<ErrorRow> {};

// An error stands alone: the file is marked as ignored and the list holds that single finding,
// with no warnings about the parts before the fault.
TEST_P(Errors, PlaceOfTheFirstFaultAndWholeFileIgnored) {
  const ErrorRow& row = GetParam();
  const FileCheck check = check_text(row.kind, row.text);
  EXPECT_TRUE(check.ignored);
  // ASSERT, not EXPECT: the next line takes element 0, which must not be reached when the list is
  // empty.
  ASSERT_EQ(check.findings.size(), 1u);
  const Finding& finding = check.findings[0];
  EXPECT_EQ(finding.severity, Severity::error);
  EXPECT_EQ(finding.where.line, row.line);
  EXPECT_EQ(finding.where.column, row.column);
  EXPECT_NE(finding.message.find(row.says), std::string::npos) << finding.message;
  EXPECT_TRUE(finding.message.ends_with("; the whole file is ignored")) << finding.message;
  // The printed form must carry the same place as the fields, for example "f:2:6: error: " for the
  // row with invalid UTF-8.
  const std::string formatted = format_finding("f", finding);
  EXPECT_TRUE(formatted.starts_with("f:" + std::to_string(row.line) + ":" +
                                    std::to_string(row.column) + ": error: "))
      << formatted;
}

// Columns count code points here too: in the second line of the first row two spaces, a quote, "s"
// and "ü" come before the bad byte, so it is column 6, though it is the seventh byte. The missing
// comma is reported where the next key starts, not where the comma belongs. The NUL row gives its
// length, because a string built from the literal alone would end at the NUL; 20 characters reach
// just past the quote that follows it. With 512 levels allowed, the bracket at column 513 is the
// first one too deep.
INSTANTIATE_TEST_SUITE_P(
    Rows, Errors,
    testing::Values(
        ErrorRow{"invalid_utf8", C, "{\"words\": {\n  \"sü\xFF\": \"x\"}}", 2, 6, "UTF-8"},
        ErrorRow{"byte_order_mark", R, "\xEF\xBB\xBF{\"words\": {}}", 1, 1, "byte-order mark"},
        ErrorRow{"missing_comma", R, "{\n  \"words\": {\"a\": \"b\"\n  \"c\": \"d\"}\n}", 3, 3,
                 "comma"},
        ErrorRow{"nul_byte", R, std::string("{\"words\": {\"a\": \"b\0\"}}", 20), 1, 19, "NUL"},
        ErrorRow{"nesting_too_deep", K, std::string(600, '['), 1, 513, "512"},
        ErrorRow{"top_level_list", R, "\n  [1, 2]", 2, 3, "the top level is a list, not an object"},
        ErrorRow{"top_level_text", K, "\"https://x\"", 1, 1,
                 "the top level is a text, not an object"},
        ErrorRow{"empty_file", K, "", 1, 1, ""}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Takes the lower-case form and the value, which are what a lookup works with, and drops the
// written key and the place. The order of the table is kept.
Pairs pairs_of(const std::vector<TableEntry>& table) {
  Pairs pairs;
  for (const TableEntry& entry : table) pairs.emplace_back(entry.lower, entry.value);
  return pairs;
}

// The same shape for the rule store's tables, so that one expected list in a row serves for both
// the check and the store.
Pairs pairs_of(const OrderedTable& table) {
  return {table.entries().begin(), table.entries().end()};
}

// The tables that a text must give, as pairs of lower-case key and value. Order counts, since the
// pairs are compared as lists.
struct TableRow {
  const char* name;
  CheckedKind kind;
  std::string text;
  Pairs phrases;
  Pairs words;
  // The default lets a row leave this out, and an empty list means that the written keys are not
  // compared.
  std::vector<std::string> written_keys = {};  // of the words, as the file writes them
};

void PrintTo(const TableRow& row, std::ostream* os) { *os << row.name; }

class Tables : public testing::TestWithParam<TableRow> {};

// The tables of a file as the loader builds them, and the rule store holds the very same.
TEST_P(Tables, AsTheLoaderBuildsThem) {
  // The row's text goes two ways: through check_text(), and further down through
  // RuleStore::from_texts(). Both results are held against the same expected pairs, so the check
  // cannot drift away from what the store loads.
  const TableRow& row = GetParam();
  const FileCheck check = check_text(row.kind, row.text);
  EXPECT_EQ(pairs_of(check.phrases), row.phrases);
  EXPECT_EQ(pairs_of(check.words), row.words);
  // Entries keep the key as written beside its lower-case form. When two keys fold to the same
  // form, the written key is that of the later one: "Sun", "moon", "SUN" gives the keys "SUN" and
  // "moon".
  std::vector<std::string> keys;
  for (const TableEntry& entry : check.words) keys.push_back(entry.key);
  if (!row.written_keys.empty()) {
    EXPECT_EQ(keys, row.written_keys);
  }
  // An ignored file must not leave a partly filled table behind, even when its first entries could
  // be read.
  if (check.ignored) {
    EXPECT_TRUE(check.phrases.empty() && check.words.empty());
  }

  // Decides which of the two user files the text stands for. The other one is passed as nullopt,
  // that is, as absent.
  const bool remembered = row.kind == R;
  const RuleStore store =
      RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE,
                            remembered ? std::optional<std::string_view>(row.text) : std::nullopt,
                            remembered ? std::nullopt : std::optional<std::string_view>(row.text));
  // Compared for both kinds: the rows for common words expect no phrases, so this also shows that
  // such a file puts none into the store.
  EXPECT_EQ(pairs_of(store._rem_phrases), row.phrases);
  EXPECT_EQ(pairs_of(remembered ? store._rem_words : store._common_words), row.words);
  // The table of the other file must stay empty, so a text that lands in the wrong table is
  // noticed.
  EXPECT_TRUE((remembered ? store._common_words : store._rem_words).empty());
}

// A later key with the same lower-case form takes over the value but not the place: "Sun": "sol",
// "moon": "luna", "SUN": "ra" gives sun with "ra" first, then moon. A value that is not a text
// changes nothing, so "A": 5 leaves the "x" of "a" alone, and 1e400 is skipped like other numbers
// without spoiling the file. Keys that can never match are loaded all the same; the warning does
// not remove them. Lower-casing follows the full Unicode mapping: "İ" becomes two code points, the
// last sigma of a word becomes "ς", and "STRASSE" and "Straße" stay two different keys.
INSTANTIATE_TEST_SUITE_P(
    Rows, Tables,
    testing::Values(
        TableRow{"both_tables",
                 R,
                 R"({"phrases": {"The Old Ones": "Eld Onis"}, "words": {"Dragon": "Drakon"}})",
                 {{"the old ones", "Eld Onis"}},
                 {{"dragon", "Drakon"}},
                 {"Dragon"}},
        TableRow{"same_lower_case_form_first_place_last_value",
                 R,
                 R"({"words": {"Sun": "sol", "moon": "luna", "SUN": "ra"}})",
                 {},
                 {{"sun", "ra"}, {"moon", "luna"}},
                 {"SUN", "moon"}},
        TableRow{"repeated_key_first_place_last_value",
                 C,
                 R"({"words": {"sun": "sol", "moon": "luna", "sun": "ra"}})",
                 {},
                 {{"sun", "ra"}, {"moon", "luna"}}},
        TableRow{"repeated_member_last_counts",
                 R,
                 R"({"words": {"a": "b"}, "words": {"c": "d"}})",
                 {},
                 {{"c", "d"}}},
        TableRow{"values_that_are_not_text_skipped",
                 C,
                 R"({"words": {"a": 5, "b": "x", "c": null, "d": [], "e": {}, "f": 1e400}})",
                 {},
                 {{"b", "x"}}},
        TableRow{"a_value_that_is_not_text_replaces_nothing",
                 C,
                 R"({"words": {"a": "x", "A": 5}})",
                 {},
                 {{"a", "x"}}},
        TableRow{"keys_that_never_match_still_load",
                 R,
                 R"({"words": {"old ones": "x", "": "y", "x1": "z"}, "phrases": {"": "e"}})",
                 {{"", "e"}},
                 {{"old ones", "x"}, {"", "y"}, {"x1", "z"}}},
        TableRow{"full_case_mapping",
                 C,
                 "{\"words\": {\"STRASSE\": \"a\", \"Stra\u00dfe\": \"b\", \"\u0130\": "
                 "\"c\", \"\u039f\u0394\u039f\u03a3\": \"d\"}}",
                 {},
                 {{"strasse", "a"},
                  {"stra\u00dfe", "b"},
                  {"i\u0307", "c"},
                  {"\u03bf\u03b4\u03bf\u03c2", "d"}}},
        TableRow{"members_of_other_names_ignored",
                 R,
                 R"({"Words": {"a": "b"}, "other": {"c": "d"}, "words": {"e": "f"}})",
                 {},
                 {{"e", "f"}}},
        TableRow{"common_words_have_no_phrases",
                 C,
                 R"({"phrases": {"a b": "c"}, "words": {"e": "f"}})",
                 {},
                 {{"e", "f"}}},
        TableRow{"a_table_that_is_not_an_object", R, R"({"words": [1], "phrases": "x"})", {}, {}},
        TableRow{"top_level_not_an_object", R, R"([{"words": {"a": "b"}}])", {}, {}},
        TableRow{"invalid_json", R, R"({"words": {"a": "b"},})", {}, {}},
        TableRow{"byte_order_mark", R, "\xEF\xBB\xBF{\"words\": {\"a\": \"b\"}}", {}, {}},
        TableRow{"invalid_utf8", C, "{\"words\": {\"a\": \"b\xC3\"}}", {}, {}},
        TableRow{"empty_text", C, "", {}, {}}),
    [](const testing::TestParamInfo<TableRow>& info) { return std::string(info.param.name); });

// Judges a single member without a file around it, so findings that need a second entry, such as
// repeated keys, cannot arise here.
TEST(CheckEntry, TellsWhatIsWrongWithOneEntryAlone) {
  // Builds the member that check_entry() takes. The position is the same throughout and does not
  // matter, since the messages alone are compared.
  const auto entry = [](std::string key, Json value) {
    return JsonMember{std::move(key), JsonPosition{4, 2, 3}, std::move(value)};
  };
  // Drops severity and place, which the rows above already cover, and keeps the order of the
  // messages.
  const auto messages = [](const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& finding : findings) out.push_back(finding.message);
    return out;
  };
  using Messages = std::vector<std::string>;
  EXPECT_EQ(messages(check_entry(TableName::words, R, entry("Dragon", Json::string("x")))),
            Messages{});
  // For remembered words the message adds where a phrase belongs. The same key among common words,
  // next, must not get that hint, because that file has no phrases.
  EXPECT_EQ(messages(check_entry(TableName::words, R, entry("old ones", Json::string("x")))),
            Messages{"the word \"old ones\" can never match: it holds a space, and a word is a "
                     "run of letters; a phrase belongs under \"phrases\""});
  EXPECT_EQ(messages(check_entry(TableName::words, C, entry("old ones", Json::string("x")))),
            Messages{"the word \"old ones\" can never match: it holds a space, and a word is a "
                     "run of letters"});
  // The key that was wrong as a word is right as a phrase: the table's name decides which rules
  // apply, not the key alone.
  EXPECT_EQ(messages(check_entry(TableName::phrases, R, entry("old ones", Json::string("x")))),
            Messages{});
  EXPECT_EQ(messages(check_entry(TableName::phrases, R, entry("", Json::string("x")))),
            Messages{"an empty phrase key matches nothing"});
  const auto number = check_entry(TableName::words, C, entry("a", Json::number("5")));
  EXPECT_EQ(messages(number),
            Messages{"the value of \"a\" is a number, not a text; the entry is ignored"});
}

TEST(HiddenCommonWords, ARememberedWordHidesTheCommonOne) {
  const FileCheck remembered =
      check_text(R, "{\"phrases\": {\"stone\": \"x\"},\n\"words\": {\"Stone\": \"petra\"}}");
  FileCheck common = check_text(
      C, "{\"words\": {\n\"flame\": \"flamma\",\n\"STONE\": \"lith\",\n\"a b\": \"c\"}}");
  // Needs both files already checked, and adds its findings to those of the common file; the
  // remembered one stays as it is.
  check_hidden_common_words(remembered, "r/remembered_words.json", common);
  std::vector<std::string> lines;
  for (const Finding& finding : common.findings) lines.push_back(format_finding("c", finding));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "c:3:1: warning: the common word \"STONE\" is hidden by the remembered "
                       "word \"Stone\" (r/remembered_words.json:2:11); the common one is never "
                       "used on the way into Vyrnak",
                       "c:4:1: warning: the word \"a b\" can never match: it holds a space, and a "
                       "word is a run of letters"}));
}

// The comma after the last member makes the remembered file invalid. Its tables are then empty, so
// the common "stone" is in use and must not be reported as hidden.
TEST(HiddenCommonWords, NothingHidesWhenTheRememberedFileIsIgnored) {
  const FileCheck remembered = check_text(R, "{\"words\": {\"stone\": \"petra\"},}");
  FileCheck common = check_text(C, "{\"words\": {\"stone\": \"lith\"}}");
  check_hidden_common_words(remembered, "r", common);
  EXPECT_TRUE(common.findings.empty());
}

// A value comes back to its key exactly when the store's own way back gives that key, with the
// tables the check sees (the base inverse left out: the check knows only the user's files).
TEST(ComingBack, AFindingExactlyWhenTheWayBackGivesAnotherKey) {
  // The texts of both user files and the findings that each must have once they have been checked
  // together.
  struct Case {
    const char* name;
    std::string remembered, common;
    std::vector<std::string> remembered_findings, common_findings;
  };
  // The words that mark a finding of this kind. The loop at the end searches for them, so they
  // must stay as the message has them.
  const std::string back = " does not come back to ";
  for (const Case& c : std::vector<Case>{
           {"distinct values, an empty one, a value that is another's key",
            "{\"words\": {\n\"sun\": \"sol\",\n\"moon\": \"sun\",\n\"void\": \"\"}}",
            "{\"words\": {\n\"sea\": \"mar\"}}",
            {"4:9: warning: the value of \"void\" is empty, so the word translates to nothing"},
            {}},
           {"a later value of another letter case",
            "{\"words\": {\n\"sun\": \"sol\",\n\"Star\": \"SOL\"}}",
            "{}",
            {"3:1: warning: the value \"SOL\" of \"Star\" does not come back to \"Star\": Vyrnak "
             "Roman → English gives \"sun\" (line 2)"},
            {}},
           {"a repeated key takes a value that an earlier entry has",
            "{\"words\": {\n\"a\": \"x\",\n\"b\": \"y\",\n\"A\": \"y\"}}",
            "{}",
            {"2:1: warning: \"a\" and \"A\" on line 4 have the same lower-case form \"a\"; the "
             "one on line 4 wins",
             "3:1: warning: the value \"y\" of \"b\" does not come back to \"b\": Vyrnak Roman → "
             "English gives \"a\" (line 4)"},
            {}},
           {"a value that is not one word",
            "{\"words\": {\n\"thea\": \"t’hea\"}}",
            "{}",
            {"2:1: warning: the value \"t’hea\" of \"thea\" does not come back to \"thea\": "
             "Vyrnak Roman → English reads whole words only, and it holds an apostrophe"},
            {}},
           {"remembered words come first on the way back",
            "{\"words\": {\n\"stone\": \"petra\",\n\"c\": \"q\"}}",
            "{\"words\": {\n\"rock\": \"Petra\",\n\"pebble\": \"lapis\",\n\"gravel\": "
            "\"lapis\",\n\"a\": \"q\",\n\"b\": \"q\"}}",
            {},
            {"2:1: warning: the value \"Petra\" of \"rock\" does not come back to \"rock\": "
             "Vyrnak Roman → English gives the remembered word \"stone\" (r:2:1)",
             "4:1: warning: the value \"lapis\" of \"gravel\" does not come back to \"gravel\": "
             "Vyrnak Roman → English gives \"pebble\" (line 3)",
             "5:1: warning: the value \"q\" of \"a\" does not come back to \"a\": Vyrnak Roman → "
             "English gives the remembered word \"c\" (r:3:1)",
             "6:1: warning: the value \"q\" of \"b\" does not come back to \"b\": Vyrnak Roman → "
             "English gives the remembered word \"c\" (r:3:1)"}},
       }) {
    SCOPED_TRACE(c.name);
    const FileCheck remembered = check_text(R, c.remembered);
    FileCheck common = check_text(C, c.common);
    // check_text() sees one file at a time, so findings in the common file that name a remembered
    // word can come from this call alone. It has to run before the lists are compared.
    check_hidden_common_words(remembered, "r", common);
    const auto lines = [](const FileCheck& check) {
      std::vector<std::string> out;
      for (const Finding& finding : check.findings)
        out.push_back(format_finding("f", finding).substr(2));
      return out;
    };
    EXPECT_EQ(lines(remembered), c.remembered_findings);
    EXPECT_EQ(lines(common), c.common_findings);

    // Built from the same two texts with empty base tables, so that an answer of to_english()
    // rests on the user's words and not on the built-in lexicon.
    const RuleStore store =
        RuleStore::from_texts(OrderedTable{}, OrderedTable{}, c.remembered, c.common);
    // The cast gives both pointers the type const FileCheck*. The list would otherwise hold two
    // pointer types, and its element type could not be deduced.
    for (const FileCheck* check : {&remembered, static_cast<const FileCheck*>(&common)})
      for (const TableEntry& entry : check->words) {
        if (entry.value.empty()) continue;  // told as empty
        SCOPED_TRACE(entry.key);
        // Tells whether the check has reported this entry as not coming back. The place alone
        // would not do, since a finding of another kind can stand at the same key; the marking
        // words must be there as well.
        bool told = false;
        for (const Finding& finding : check->findings)
          told = told ||
                 (finding.where == entry.where && finding.message.find(back) != std::string::npos);
        // Holds in both directions: a missing warning fails as well as a needless one. The answer
        // is lower-cased because entry.lower is, so a mere difference in letter case does not
        // count as another key.
        EXPECT_EQ(told, text::to_lower(store.to_english(entry.value)) != entry.lower);
      }
  }
}

// The name must match exactly, letter case included, and must be the last part of the path:
// "config.json/x" is a file named "x", and a prefix such as "my_" makes it a different file. No
// match gives nullopt.
TEST(Kinds, ToldByTheLastNameAlone) {
  EXPECT_EQ(checked_kind_of("remembered_words.json"), CheckedKind::remembered_words);
  EXPECT_EQ(checked_kind_of("/a/b/common_words.json"), CheckedKind::common_words);
  EXPECT_EQ(checked_kind_of("x/config.json"), CheckedKind::config);
  EXPECT_EQ(checked_kind_of("Config.json"), std::nullopt);
  EXPECT_EQ(checked_kind_of("config.json/x"), std::nullopt);
  EXPECT_EQ(checked_kind_of("my_common_words.json"), std::nullopt);
}

// Fixes what callers may rely on: the exact number of edits up to the limit, and limit + 1 for
// anything beyond it, however far.
TEST(EditDistance, CountsEditsUpToTheLimit) {
  struct Case {
    std::u32string a, b;
    std::size_t limit, expected;
  };
  // "mkr_hst" lacks three letters of "maker_host", so with the limit 2 the result is 3. The last
  // row would need at least 99990 edits, the difference in length, and gives 3 as well: beyond the
  // limit the result no longer says how far apart the two are.
  for (const Case& c : std::vector<Case>{
           {U"", U"", 2, 0},
           {U"maker_host", U"maker_host", 2, 0},
           {U"maker_hots", U"maker_host", 2, 1},  // a swap of neighbours counts once
           {U"makr_host", U"maker_host", 2, 1},
           {U"maker_hostxx", U"maker_host", 2, 2},
           {U"mkr_hst", U"maker_host", 2, 3},  // beyond the limit: limit + 1
           {U"ä", U"a", 2, 1},                 // code points, not bytes
           {std::u32string(100000, U'a'), U"maker_host", 2, 3},
       })
    EXPECT_EQ(edit_distance(c.a, c.b, c.limit), c.expected);
}

// Looks for a known name at most two edits away, without regard to letter case. "manifest_ur" is
// one edit from "manifest_url" but eight from "update_manifest_url", so the closer one is chosen.
// "host" lacks the six characters of "maker_" and gets no suggestion.
TEST(NearKnownName, TheClosestWithinTwoEdits) {
  const std::span<const std::string_view> keys = settings::KEYS;
  EXPECT_EQ(near_known_name("manifest_ur", keys), "manifest_url");
  EXPECT_EQ(near_known_name("update_manifest_ur", keys), "update_manifest_url");
  EXPECT_EQ(near_known_name("UPDATE_MANIFEST_URL", keys), "update_manifest_url");
  EXPECT_EQ(near_known_name("makerhost", keys), "maker_host");
  EXPECT_EQ(near_known_name("host", keys), std::nullopt);
  EXPECT_EQ(near_known_name("", keys), std::nullopt);
}

// The README's table of settings names the keys that the program reads, in the same order.
TEST(SettingsKeys, TheReadmeTableNamesTheSameKeys) {
  // The path is a macro that the build has to define. The ASSERT after it stops the test if the
  // file does not open, because the loop would then just find no keys.
  std::ifstream readme(VYRNAK_README_PATH);
  ASSERT_TRUE(readme) << VYRNAK_README_PATH;
  std::vector<std::string> keys;
  // Turned on by the line that introduces the settings and never off again, so tables that come
  // earlier in the README are passed over.
  bool in_settings = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("Settings in `config.json`")) in_settings = true;
    if (!in_settings) continue;
    // A row with a key starts with a bar, a space and a backtick, three characters, so the key
    // starts at index 3 and runs to the next backtick. For maker_host that one is at index 13, and
    // 13 - 3 gives its ten letters. The table's heading and rule lines have no backtick there and
    // are skipped.
    if (line.starts_with("| `")) {
      const std::size_t end = line.find('`', 3);
      keys.push_back(line.substr(3, end - 3));
    } else if (!keys.empty() && !line.starts_with("|")) {
      // The first line after the keys that is not part of a table ends the reading, so later
      // tables add nothing. Before the first key such lines are allowed, since text may stand
      // between the introduction and the table.
      break;
    }
  }
  // Compared as lists, so a key in another order fails just like one that is missing on either
  // side.
  EXPECT_EQ(keys, std::vector<std::string>(settings::KEYS.begin(), settings::KEYS.end()));
  // is_key() must agree with the list it goes with. The name tested after it is one letter short
  // of a key, so a match on a prefix would be caught.
  for (const std::string_view key : settings::KEYS) EXPECT_TRUE(settings::is_key(key));
  EXPECT_FALSE(settings::is_key("update_manifest_ur"));
}

// Messages quote text from the user's files, which may hold anything. After quoting, a message
// stays on one line and shows characters that would otherwise be invisible or reorder the text.
TEST(Quoting, EscapesWhatWouldChangeTheMessage) {
  EXPECT_EQ(quoted("plain"), "\"plain\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Printed raw, this sequence would switch a terminal to red. The number is written with at least
  // four hexadecimal digits, so 1B becomes 001B, while E0001 in the next case keeps its five.
  EXPECT_EQ(quoted("\x1B[31m"), "\"\\u{001B}[31m\"");
  EXPECT_EQ(quoted("\u2028\U000E0001"), "\"\\u{2028}\\u{E0001}\"");
  // A byte that is not valid UTF-8 becomes U+FFFD, so the quoted text can be printed as UTF-8
  // whatever the file held.
  EXPECT_EQ(quoted("bad\xFF"), "\"bad\uFFFD\"");
  EXPECT_EQ(quoted("a\rb\u202E"), "\"a\\rb\\u{202E}\"");
  // printable() escapes the line feed in the same way but adds no quotes, and it leaves slashes
  // and spaces alone, which suits file paths.
  EXPECT_EQ(printable("dir/a b\n.json"), "dir/a b\\n.json");
}

}  // namespace
}  // namespace vyrnak
