/*
 * Checks how an update manifest's JSON becomes a version and a decision. Two version parsers are
 * compared row by row: the startup one reads each piece as a whole integer, the on-demand one
 * gathers the digits in it. Further tests cover the comparison with an installed version, which
 * values count as present, which object holds the release, the text form of non-text versions, and
 * the manifest shapes that are refused.
 */
#include "update/update_manifest.h"
#include "../../row_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vyrnak::app {
namespace {

// A value written as JSON text.
Json j(std::string_view text) { return parse_json_text(text); }

// Joins the pieces with commas, so a failed expectation prints a readable triple and long numbers
// keep all their digits.
std::string show(const VersionTriple& t) {
  return t[0].to_string() + "," + t[1].to_string() + "," + t[2].to_string();
}

struct VersionCase {
  const char* name;
  const char* text;
  const char* first;   // parse_startup_version
  const char* second;  // parse_on_demand_version
};

class VersionParsers : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionParsers, ReadTheTriple) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(show(parse_startup_version(std::string_view(c.text))), c.first) << c.text;
  EXPECT_EQ(show(parse_on_demand_version(c.text)), c.second) << c.text;
}

// The columns differ where a piece is not a plain ASCII integer. The startup parser turns such a
// piece into 0, while the on-demand parser drops everything but ASCII digits and joins the rest:
// the third piece of "6.1.1-rc1" is "1-rc1", hence 0 against 11. The startup parser does accept a
// sign, single underscores between digits and decimal digits of other scripts. In both, missing
// pieces count as 0 and pieces after the third are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionParsers,
    testing::Values(
        VersionCase{"plain", "6.1.0", "6,1,0", "6,1,0"},
        VersionCase{"fourth_piece_ignored", "6.1.0.9", "6,1,0", "6,1,0"},
        VersionCase{"two_digit_piece", "6.10.0", "6,10,0", "6,10,0"},
        VersionCase{"two_pieces_padded", "6.2", "6,2,0", "6,2,0"},
        VersionCase{"leading_v", "v6.2.0", "0,2,0", "6,2,0"},
        VersionCase{"release_candidate", "6.1.1-rc1", "6,1,0", "6,1,11"},
        VersionCase{"empty", "", "0,0,0", "0,0,0"}, VersionCase{"blank", " \t ", "0,0,0", "0,0,0"},
        VersionCase{"surrounding_whitespace", " \u00A06.2.1\u3000", "6,2,1", "6,2,1"},
        VersionCase{"whitespace_inside_pieces", "6 . 2 .1", "6,2,1", "6,2,1"},
        VersionCase{"empty_pieces", "6..2", "6,0,2", "6,0,2"},
        VersionCase{"trailing_dot", "7.", "7,0,0", "7,0,0"},
        VersionCase{"signs", "+6.-2.+0", "6,-2,0", "6,2,0"},
        VersionCase{"minus_zero", "-0.0.0", "0,0,0", "0,0,0"},
        VersionCase{"sign_alone", "-.+.1", "0,0,1", "0,0,1"},
        VersionCase{"space_after_sign", "- 1.0.0", "0,0,0", "1,0,0"},
        VersionCase{"underscores_between_digits", "1_000.2_0.3", "1000,20,3", "1000,20,3"},
        VersionCase{"double_underscore", "1__0.1.1", "0,1,1", "10,1,1"},
        VersionCase{"leading_underscore", "_1.2.3", "0,2,3", "1,2,3"},
        VersionCase{"trailing_underscore", "1_.2.3", "0,2,3", "1,2,3"},
        VersionCase{"leading_zeros", "007.0010.00", "7,10,0", "7,10,0"},
        VersionCase{"arabic_indic_digits", "\u0667.\u0662.\u0660", "7,2,0", "0,0,0"},
        VersionCase{"devanagari_digits", "\u096C.\u0967.\u0967", "6,1,1", "0,0,0"},
        VersionCase{"fullwidth_digits", "\uFF16.\uFF12", "6,2,0", "0,0,0"},
        VersionCase{"superscript_is_not_decimal", "\u00B2.1.0", "0,1,0", "0,1,0"},
        VersionCase{"roman_numeral_is_not_decimal", "\u2166.1", "0,1,0", "0,1,0"},
        VersionCase{"hex_is_not_decimal", "0x10.1.0", "0,1,0", "10,1,0"},
        VersionCase{"longer_than_any_machine_integer", "123456789012345678901234567890.1.0",
                    "123456789012345678901234567890,1,0", "123456789012345678901234567890,1,0"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

struct NewerCase {
  const char* manifest;
  bool newer;
};

class UpdateAvailable : public testing::TestWithParam<NewerCase> {};

// The rows are written against this installed version, whatever the program's own is.
constexpr char INSTALLED[] = "6.1.0";

TEST_P(UpdateAvailable, ComparesWithTheInstalledVersion) {
  EXPECT_EQ(is_startup_update_available(GetParam().manifest, INSTALLED), GetParam().newer)
      << GetParam().manifest;
}

// The startup reading decides: "v6.2.0" reads as 0,2,0 and "6.1.1-rc1" as 6,1,0, so neither is
// newer than 6,1,0. "6.10.0" is newer because 10 and 1 are compared as numbers. In the last row
// the leading 5 settles the matter before the huge second piece is looked at.
INSTANTIATE_TEST_SUITE_P(Table, UpdateAvailable,
                         testing::Values(NewerCase{"6.1.0", false}, NewerCase{"6.1.0.9", false},
                                         NewerCase{"6.10.0", true}, NewerCase{"6.2", true},
                                         NewerCase{"v6.2.0", false}, NewerCase{"6.1.1-rc1", false},
                                         NewerCase{"6.1.1", true}, NewerCase{"7", true},
                                         NewerCase{"6.0.99", false}, NewerCase{"", false},
                                         NewerCase{"-7.0.0", false},
                                         NewerCase{"6.1.99999999999999999999999", true},
                                         NewerCase{"5.99999999999999999999999.0", false}),
                         [](const testing::TestParamInfo<NewerCase>& info) {
                           return test::row_name(info.param.manifest);
                         });

// Values have no size limit, so order cannot come from a machine integer, nor from plain text
// order, which would put "10" before "9". Leading zeros and the sign of zero make no difference,
// and below zero the larger digits are the smaller number: -10 is less than -9.
TEST(VersionNumber, ComparesByValueWithSign) {
  const auto n = [](const char* digits, bool negative = false) {
    return VersionNumber::from_digits(digits, negative);
  };
  EXPECT_LT(n("9"), n("10"));
  EXPECT_LT(n("99999999999999999999"), n("100000000000000000000"));
  EXPECT_EQ(n("0007"), n("7"));
  EXPECT_EQ(n("0", true), n("0"));
  EXPECT_LT(n("10", true), n("9", true));
  EXPECT_LT(n("1", true), n("0"));
  // The earliest differing piece decides, so 6,2,0 beats 6,1,99.
  EXPECT_GT(make_version_triple(6, 2, 0), make_version_triple(6, 1, 99));
  EXPECT_EQ(make_version_triple(6, 1, 0), parse_startup_version("6.1.0"));
}

// A null pointer, standing for no value, and a JSON null both read as 0,0,0. Any other value that
// is not text throws, even the number 6.2, which the on-demand parser accepts.
TEST(ParseVersion, ManifestValueMustBeText) {
  EXPECT_EQ(show(parse_startup_version(nullptr)), "0,0,0");
  const Json null_value;
  EXPECT_EQ(show(parse_startup_version(&null_value)), "0,0,0");
  const Json text = j("\"6.2\"");
  EXPECT_EQ(show(parse_startup_version(&text)), "6,2,0");
  for (const Json& other : {j("7"), j("6.2"), j("true"), j("[6, 2]"), Json::object()})
    EXPECT_THROW(parse_startup_version(&other), std::invalid_argument) << other;
}

// Null, false, zero in any spelling and empty text or containers count as absent. Blank text " "
// and the text "0" count as present, and a container counts by having members, whatever they hold:
// [0] is present.
TEST(Present, OnlyValuesThatCount) {
  for (const char* absent :
       {"null", "false", "0", "-0", "0.0", "-0.0", "0e5", "-0.000E+999", "\"\"", "[]", "{}"})
    EXPECT_FALSE(is_present(j(absent))) << absent;
  // A number counts by its value as written, beyond a double's range too.
  for (const char* present :
       {"true", "1", "-1", "0.5", "1e-400", "1e400", "0.0000001", "123456789012345678901234567890",
        "\" \"", "\"0\"", "[0]", "{\"a\":null}"})
    EXPECT_TRUE(is_present(j(present))) << present;
}

// The order of the names given decides, not the order in the document. Here "version" is empty and
// "url" is 0, so both are passed over. A value that is not an object has no members and gives a
// null pointer.
TEST(Present, FirstPresentMemberWins) {
  const Json m = j(R"({"version":"","appVersion":"6.2.0","url":0,"download_url":"b"})");
  EXPECT_EQ(first_present(m, {"version", "appVersion"})->as_string(), "6.2.0");
  EXPECT_EQ(first_present(m, {"downloadUrl", "url", "download_url"})->as_string(), "b");
  EXPECT_EQ(first_present(m, {"missing", "url"}), nullptr);
  EXPECT_EQ(first_present(j("[1]"), {"version"}), nullptr);
  EXPECT_EQ(first_present(j("\"text\""), {"version"}), nullptr);
}

// The last value is empty, so the member is absent; the earlier "6.2.0" is not used instead.
TEST(Present, RepeatedMemberCountsWithItsLastValue) {
  const Json m = j(R"({"version":"6.2.0","version":""})");
  EXPECT_EQ(first_present(m, {"version"}), nullptr);
}

// An object under "latest" is taken even when empty; with any other type there, the whole document
// is the record. The result is a reference into the argument, so the document must outlive it.
TEST(ReleaseRecord, LatestObjectOrTheTopLevel) {
  const Json with_latest = j(R"({"version":"6.0.0","latest":{"version":"6.2.0"}})");
  EXPECT_EQ(release_record(with_latest).find("version")->as_string(), "6.2.0");
  const Json empty_latest = j(R"({"version":"6.0.0","latest":{}})");
  EXPECT_TRUE(release_record(empty_latest).is_object());
  EXPECT_EQ(release_record(empty_latest).size(), 0u);
  const Json text_latest = j(R"({"version":"6.0.0","latest":"6.2.0"})");
  // Comparing addresses shows that the document itself comes back, not a copy.
  EXPECT_EQ(&release_record(text_latest), &text_latest);
  const Json array = Json::array();
  EXPECT_EQ(&release_record(array), &array);

  // The on-demand order: record's "version", top level's "version", then "appVersion".
  const Json& record = release_record(with_latest);
  EXPECT_EQ(first_present({{record, "version"}, {with_latest, "version"}})->as_string(), "6.2.0");
  // The record has no "version", so the top level's "6.0.0" is found before the record's
  // "appVersion" of "7" is tried.
  const Json no_record_version = j(R"({"version":"6.0.0","latest":{"appVersion":"7"}})");
  const Json& record2 = release_record(no_record_version);
  EXPECT_EQ(first_present({{record2, "version"},
                           {no_record_version, "version"},
                           {record2, "appVersion"},
                           {no_record_version, "appVersion"}})
                ->as_string(),
            "6.0.0");
}

// The tuple is what the on-demand parser makes of the value, with text as the form it has in
// between.
struct TextCase {
  const char* json;
  const char* text;
  const char* tuple;
};

class VersionText : public testing::TestWithParam<TextCase> {};

TEST_P(VersionText, TextFormAndSecondParser) {
  const Json value = j(GetParam().json);
  EXPECT_EQ(version_text(value), GetParam().text);
  EXPECT_EQ(show(parse_on_demand_version(value)), GetParam().tuple);
}

// The parser reads the text form, not the number: 1E+20 becomes "1e+20", whose digits join to 120,
// and [6,2] has no dot, so it gives 62. In the long array the text splits at the dot of 6.1; the
// first piece gives 6, and the second gathers 1, 0 and the 0001 of the escape into 100001.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionText,
    testing::Values(
        TextCase{R"("6.2.0")", "6.2.0", "6,2,0"}, TextCase{R"(" v6.2 ")", " v6.2 ", "6,2,0"},
        TextCase{"7", "7", "7,0,0"}, TextCase{"6.2", "6.2", "6,2,0"},
        TextCase{"6.10", "6.1", "6,1,0"}, TextCase{"-3", "-3", "3,0,0"},
        TextCase{"18446744073709551615", "18446744073709551615", "18446744073709551615,0,0"},
        TextCase{"true", "true", "0,0,0"}, TextCase{"[6,2]", "[6,2]", "62,0,0"},
        // Integers of any length keep their digits.
        TextCase{"123456789012345678901234567890", "123456789012345678901234567890",
                 "123456789012345678901234567890,0,0"},
        TextCase{"99999999999999999999", "99999999999999999999", "99999999999999999999,0,0"},
        // Other numbers: the shortest form of the nearest double.
        TextCase{"1e2", "100.0", "100,0,0"}, TextCase{"6.2e0", "6.2", "6,2,0"},
        TextCase{"1E+20", "1e+20", "120,0,0"}, TextCase{"1e-400", "0.0", "0,0,0"},
        TextCase{"1e400", "inf", "0,0,0"}, TextCase{"-1e400", "-inf", "0,0,0"},
        TextCase{"[6.10, -0, 1e400, \"a\\u0001\"]", "[6.1,0,inf,\"a\\u0001\"]", "6,100001,0"},
        TextCase{R"({"a": [true, null]})", R"({"a":[true,null]})", "0,0,0"}),
    [](const testing::TestParamInfo<TextCase>& info) {
      // Test names must be unique within a suite, so text, array and object rows are prefixed with
      // their kind; numbers and true get no prefix.
      const char first = info.param.json[0];
      const char* kind = first == '"'   ? "text_"
                         : first == '[' ? "array_"
                         : first == '{' ? "object_"
                                        : "";
      return kind + test::row_name(info.param.json);
    });

TEST(VersionText, DeeplyNestedValueIsRefusedNotOverflowed) {
  std::string deep(JSON_MAX_DEPTH, '[');
  deep += std::string(JSON_MAX_DEPTH, ']');
  // Parsing stands outside the expectation: this depth must still parse, so the refusal has to
  // come from version_text().
  const Json value = j(deep);
  EXPECT_THROW(version_text(value), std::invalid_argument);
}

// A "latest" object is ignored here, unlike in release_record(): the version comes from the top
// level's "appVersion" and the page from "url". An empty object is no error and gives an empty
// version without a page.
TEST(StartupManifest, ReadsTopLevelOnly) {
  const StartupManifest m = read_startup_manifest(
      j(R"({"latest":{"version":"9.0.0","downloadUrl":"x"},"appVersion":"6.2.0","url":"u"})"));
  EXPECT_EQ(m.version, "6.2.0");
  EXPECT_EQ(m.download_page, "u");

  const StartupManifest none = read_startup_manifest(Json::object());
  EXPECT_EQ(none.version, "");
  EXPECT_FALSE(none.download_page);

  // The number 5 counts as present, so the search stops at "downloadUrl" and "url" is not tried.
  const StartupManifest page_not_text =
      read_startup_manifest(j(R"({"version":"7","downloadUrl":5,"url":"u"})"));
  EXPECT_FALSE(page_not_text.download_page);  // the first present one is not an address
}

// The manifest must be an object, and its first present version must be text. In the row with an
// empty "version" the search moves on to "appVersion", whose array is then refused.
TEST(StartupManifest, FailsOnWrongShapes) {
  for (const char* bad : {"[]", "\"6.2.0\"", "7", "null", R"({"version":7})",
                          R"({"version":"","appVersion":[1]})", R"({"version":true})"}) {
    EXPECT_THROW(read_startup_manifest(j(bad)), std::invalid_argument) << bad;
  }
  // The loop has already required this manifest to throw, so only the wording is checked here.
  try {
    read_startup_manifest(j(R"({"version":7})"));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The manifest version is not text but a number (7).");
  }
}

}  // namespace
}  // namespace vyrnak::app
