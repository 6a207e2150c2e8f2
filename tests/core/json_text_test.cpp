/*
 * Pins the JSON reader and writer through their public calls: what text is accepted, the exact
 * message and place of a refusal, how repeated members merge, how strings and numbers are written,
 * and how deep values may go. Most tests parse a literal and compare either the rewritten text or
 * the parsed value's fields; refusals go through failure_of, which turns the exception into a
 * string. The depth checks are plain functions, so that the same body can run inside a thread with
 * a small stack. Places are compared as JsonPosition, with a byte offset from 0 and a line and
 * column from 1.
 */
#include "vyrnak/json_text.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vyrnak {
namespace {

// Gives the message of the refusal, or "(accepted)" when the text parses, so a case that wrongly
// parses shows up as an ordinary string mismatch. An exception of another type passes through and
// fails the test.
std::string failure_of(std::string_view text) {
  try {
    parse_json_text(text);
  } catch (const JsonTextError& error) {
    return error.what();
  }
  return "(accepted)";
}

// The brackets are balanced and the innermost array is empty: 2 gives "[[]]". A refusal of such a
// text for its depth therefore falls on an opening bracket, whose column can be counted.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Runs body on a thread whose stack is stack_bytes large, as on a platform with small stacks.
void on_small_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  // Raw pthreads are used because std::thread has no way to set a stack size. The size has to be
  // in the attributes before pthread_create reads them.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // The call fails for a size below PTHREAD_STACK_MIN, and the assertion then leaves this function
  // without running body.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so body
  // travels through the void* argument instead. The const_cast at the call only fits that
  // parameter type; the lambda casts back to const before calling.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  // The thread uses body by pointer, and body belongs to the caller, so the join must come before
  // this function returns. It also makes the expectations in body finish within the running test.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

constexpr std::size_t kOneMiB = 1024 * 1024;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of JsonPosition. That
// lookup does not see into an unnamed namespace, which is why the unnamed one is closed before
// this function and opened again after it.
void PrintTo(const JsonPosition& p, std::ostream* out) {
  *out << "{offset " << p.offset << ", line " << p.line << ", column " << p.column << "}";
}

namespace {

TEST(JsonText, KeepsMemberOrderAndTheLastValueOfARepeatedMember) {
  const Json value =
      parse_json_text(R"({"b": 1, "a": {"x": [1, {"y": null}]}, "b": "two", "c": 3.5})");
  // The repeated "b" keeps its first place, ahead of "a", but takes the later value "two".
  EXPECT_EQ(write_json_text(value), R"({"b":"two","a":{"x":[1,{"y":null}]},"c":3.5})");
  // A repeat replaces the whole value, here an array by an object, and does not merge the two. The
  // rule holds at inner levels too, where "z" ends as 2.
  EXPECT_EQ(write_json_text(parse_json_text(R"({"k": [1], "k": {"z": 1, "z": 2}})")),
            R"({"k":{"z":2}})");
  EXPECT_EQ(write_json_text(parse_json_text(" 7 ")), "7");
  EXPECT_EQ(parse_json_text(R"("ᚨ\u00e9\ud83d\ude00")").as_string(), "ᚨé😀");
  EXPECT_EQ(write_json_text(parse_json_text(R"(["\"\\\/\b\f\n\r\t\u0001\u007f"])")),
            "[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\x7F\"]");
}

TEST(JsonText, StringsEscapeWhatJsonRequiresAndNothingMore) {
  struct Row {
    std::string_view text;
    std::string_view literal;
  };
  for (const Row& row : {
           Row{"", R"("")"},
           Row{"a\"b\\c/", R"("a\"b\\c/")"},
           Row{"\n\r\t\b\f", R"("\n\r\t\b\f")"},
           Row{std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
           Row{"é’ᚨ😀", R"("é’ᚨ😀")"},
       }) {
    std::string out = "x";  // appended after what is there
    append_json_string(out, row.text);
    EXPECT_EQ(out.substr(0, 1), "x");
    EXPECT_EQ(out.substr(1), row.literal);
  }
  // Every ASCII byte and a text beyond it read back as they were written.
  std::string all;
  // The loop starts at NUL, so the text is built with push_back; a C string literal would end
  // there.
  for (int byte = 0; byte < 0x80; ++byte) all.push_back(static_cast<char>(byte));
  all += "é’ᚨ😀";
  std::string literal;
  append_json_string(literal, all);
  EXPECT_EQ(parse_json_text(literal).as_string(), all);
  // Long texts are looked through many bytes at a time: a byte to escape at every place of
  // the first blocks, between letters, runes and bytes above 0x7f that need nothing.
  const std::string plain =
      "ab\x7f\xc3\xa9\xe1\x9a\xa8"
      "cdefghijklmnopqrstuvwxyz0123456789ABCDEF";
  for (const auto& [byte, escaped] : {std::pair<char, std::string_view>{'"', R"(\")"},
                                      {'\\', R"(\\)"},
                                      {'\x1f', R"(\u001f)"},
                                      {'\0', R"(\u0000)"}}) {
    // The bound is inclusive, so the byte is also put after the last one. Some places split a
    // character: at 4 it lands between the two bytes of é. The writer is expected to copy such
    // bytes through unchanged, without checking UTF-8.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, 1, byte);
      std::string out;
      append_json_string(out, text);
      std::string expected = "\"";
      expected.append(plain, 0, at);
      expected += escaped;
      expected.append(plain, at);
      expected += '"';
      EXPECT_EQ(out, expected) << "at " << at;
    }
  }
}

TEST(JsonText, DoublesTakeTheShortestTextThatReadsBack) {
  struct Row {
    double value;
    std::string_view text;
  };
  // The rows sit on both sides of each switch between plain and exponent form: 0.0001 stays plain
  // and 0.00001 becomes 1e-05, 123456789012345.0 stays plain and 1e15 becomes 1e+15. Whole values
  // keep ".0", so the text still reads as a non-integer. Infinity and NaN have no JSON number and
  // become null.
  for (const Row& row : {
           Row{0.0, "0.0"},
           Row{-0.0, "-0.0"},
           Row{100.0, "100.0"},
           Row{6.2, "6.2"},
           Row{-6.25, "-6.25"},
           Row{0.1 + 0.2, "0.30000000000000004"},
           Row{0.001, "0.001"},
           Row{0.0001, "0.0001"},
           Row{0.00001, "1e-05"},
           Row{1.5e-7, "1.5e-07"},
           Row{123456789012345.0, "123456789012345.0"},
           Row{1e15, "1e+15"},
           Row{1234567890123456.0, "1.234567890123456e+15"},
           Row{1e20, "1e+20"},
           Row{5e-324, "5e-324"},
           Row{1.7976931348623157e308, "1.7976931348623157e+308"},
           Row{std::numeric_limits<double>::infinity(), "null"},
           Row{std::numeric_limits<double>::quiet_NaN(), "null"},
       }) {
    EXPECT_EQ(json_double_text(row.value), row.text);
    // Rows written as null have no number to read back. The comparison below treats -0.0 and 0.0
    // as equal, so the sign of zero is held by the text comparison above.
    if (row.text != "null") {
      EXPECT_EQ(parse_json_text(row.text).as_double(), row.value) << row.text;
    }
  }
}

TEST(JsonText, KeepAllGivesEveryMemberAsWritten) {
  const std::string text = "{\"a\": 1, \"b\": 2,\n \"a\": 3}";
  const Json all = parse_json_text(text, JsonDuplicates::keep_all);
  ASSERT_EQ(all.members().size(), 3u);
  EXPECT_EQ(all.members()[2].key, "a");
  EXPECT_EQ(all.members()[2].value.number_text(), "3");
  EXPECT_EQ(all.members()[2].key_position, (JsonPosition{18, 2, 2}));
  EXPECT_EQ(all.find("a")->number_text(), "1");  // find gives the first

  const Json merged = parse_json_text(text);
  ASSERT_EQ(merged.members().size(), 2u);
  EXPECT_EQ(merged.members()[0].key, "a");
  // A merged member mixes two places: the key position is that of the first "a", while the value
  // and its position come from the last one.
  EXPECT_EQ(merged.members()[0].key_position, (JsonPosition{1, 1, 2}));
  EXPECT_EQ(merged.members()[0].value.number_text(), "3");
  EXPECT_EQ(merged.members()[0].value.position(), (JsonPosition{23, 2, 7}));
}

TEST(JsonText, RefusesWhatIsNotExactlyOneJsonValue) {
  struct Case {
    std::string text;
    const char* what;
  };
  // A number ends at the first character that cannot continue it, and what follows is judged as
  // the next token. So "[01]" reads 0 and misses a comma at column 3, and "[2.7.1]" reads 2.7 and
  // stops at column 5. "[1.]" is an invalid number instead, because a digit must follow the point.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}",
       "line 1, column 1: the text begins with a byte-order mark (U+FEFF), which JSON does not "
       "allow"},
      {std::string("{}\0{", 4), "line 1, column 3: NUL byte"},
      {std::string("{\"a\": \"x\0\"}", 10), "line 1, column 9: NUL byte"},
      {"{\"a\": \"\xC0\xAF\"}", "line 1, column 8: invalid UTF-8"},
      {"{\"é\": \"\xED\xA0\x80\"}", "line 1, column 8: invalid UTF-8"},
      {"{\"a\": 1 \"b\": 2}", "line 1, column 9: missing a comma or '}' after an object member"},
      {"[1 2]", "line 1, column 4: missing a comma or ']' after an array element"},
      {"{\"a\" 1}", "line 1, column 6: missing a colon after a member name"},
      {"{\"a\": 1,}", "line 1, column 9: expected a member name in double quotes"},
      {"{a: 1}", "line 1, column 2: expected a member name in double quotes"},
      {"[1,]", "line 1, column 4: expected a JSON value"},
      {"nul", "line 1, column 4: expected a JSON value"},
      {"{} {}", "line 1, column 4: text after the JSON value"},
      {"1 2", "line 1, column 3: text after the JSON value"},
      {"", "line 1, column 1: no JSON value"},
      {" \n ", "line 2, column 2: no JSON value"},
      {"[", "line 1, column 2: expected a JSON value"},
      {"[1.]", "line 1, column 4: invalid number"},
      {"[1e]", "line 1, column 4: invalid number"},
      {"[-]", "line 1, column 3: invalid number"},
      {"[01]", "line 1, column 3: missing a comma or ']' after an array element"},
      {"[-01]", "line 1, column 4: missing a comma or ']' after an array element"},
      {"2.7.1.8", "line 1, column 4: text after the JSON value"},
      {"[2.7.1]", "line 1, column 5: missing a comma or ']' after an array element"},
      {"[1e5.5]", "line 1, column 5: missing a comma or ']' after an array element"},
      {"[1.5e5e1]", "line 1, column 7: missing a comma or ']' after an array element"},
      {"[1e400.5]", "line 1, column 7: missing a comma or ']' after an array element"},
      {"[1-0]", "line 1, column 3: missing a comma or ']' after an array element"},
      {"[12345678901234567890123456789-0]",
       "line 1, column 31: missing a comma or ']' after an array element"},
      {"[1.5-2]", "line 1, column 5: missing a comma or ']' after an array element"},
      {"[1e5-2]", "line 1, column 5: missing a comma or ']' after an array element"},
      {"[0-1]", "line 1, column 3: missing a comma or ']' after an array element"},
      {"[12e]", "line 1, column 5: invalid number"},
      {"[NaN]", "line 1, column 2: expected a JSON value"},
      {"[Infinity]", "line 1, column 2: expected a JSON value"},
      {"\"abc", "line 1, column 5: missing the closing quotation mark of a string"},
      {"\"a\tb\"", "line 1, column 3: control character in a string (it must be escaped)"},
      {"\"a\\qb\"", "line 1, column 3: invalid escape in a string"},
      {"\"\\u12x4\"", "line 1, column 2: invalid hex digit in a \\u escape"},
      {"\"\\ud800\"", "line 1, column 2: a \\u escape of a surrogate without its pair"},
      {"[\"\\udc00\"]", "line 1, column 2: a \\u escape of a surrogate without its pair"},
      {"{\"\\udc00\": 1}", "line 1, column 2: a \\u escape of a surrogate without its pair"},
      {"// note\n{}", "line 1, column 1: expected a JSON value"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.text), c.what) << c.text;
}

TEST(JsonText, TheFirstFaultWinsOverALaterBadByte) {
  // The explicit length 12 keeps the NUL and what follows it in the string. The missing colon at
  // column 6 comes before the NUL at column 10, so a scan of the whole text for bad bytes must not
  // report first.
  EXPECT_EQ(failure_of(std::string("{\"a\" 1, \"\0\"}", 12)),
            "line 1, column 6: missing a colon after a member name");
  // At the same place the bad byte wins over the grammar: this is not called text after the JSON
  // value, and the NUL in the next case is not called a missing value.
  EXPECT_EQ(failure_of("[1, 2] \xFF"), "line 1, column 8: invalid UTF-8");
  EXPECT_EQ(failure_of(std::string("[1,\0", 4)), "line 1, column 4: NUL byte");
  // A cut-off three-byte sequence is reported at its first byte, not where the missing byte was
  // expected.
  EXPECT_EQ(failure_of("[\"\xE2\x82\"]"), "line 1, column 3: invalid UTF-8");
}

TEST(JsonText, PlacesCountLinesAtLineFeedsAndColumnsInCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    JsonPosition where;
  };
  // Offsets count bytes and columns count code points, so they drift apart after wider characters:
  // each é takes two bytes, which puts the x of {"éé": 1 x} at offset 11 but column 10. In CR LF
  // the line feed alone ends the line; a lone CR is one more column.
  const Case cases[] = {
      {"first line", "{\"a\": 1,, }", {8, 1, 9}},
      {"after LF", "{\n  \"a\": 1\n  \"b\": 2}", {13, 3, 3}},
      {"after CR LF", "{\r\n  \"a\": 1\r\n  \"b\": 2}", {15, 3, 3}},
      {"CR alone ends no line", "{\r  \"a\": 1\r  \"b\": 2}", {13, 1, 14}},
      {"after two-byte characters", "{\"éé\": 1 x}", {11, 1, 10}},
      {"after a four-byte character", "[\"😀\" x]", {8, 1, 6}},
      {"runes on an earlier line", "[\"ᚠᚢ\",\n \"ᚦ\", ]", {19, 2, 7}},
      {"at the end", "{\"a\":\n", {6, 2, 1}},
  };
  for (const auto& c : cases) {
    try {
      parse_json_text(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const JsonTextError& error) {
      EXPECT_EQ(error.where(), c.where) << c.name << ": " << error.what();
      // The message must be exactly the place followed by description(), so callers can use either
      // the whole or the parts.
      EXPECT_EQ(std::string(error.what()), "line " + std::to_string(c.where.line) + ", column " +
                                               std::to_string(c.where.column) + ": " +
                                               error.description())
          << c.name;
    }
  }
}

TEST(JsonText, ValuesKnowWhereTheyStart) {
  const Json value = parse_json_text("{\"ᚠ\": [true, \"x\",\r\n -1.5e3, null, {}]}");
  EXPECT_EQ(value.position(), (JsonPosition{0, 1, 1}));
  const Json& list = *value.find("ᚠ");
  EXPECT_EQ(list.position(), (JsonPosition{8, 1, 7}));
  ASSERT_EQ(list.size(), 5u);
  // Positions point at the first byte of the value itself, past any white space: the quotation
  // mark of a string, the minus sign of a number, the opening bracket of an array.
  EXPECT_EQ(list.items()[0].position(), (JsonPosition{9, 1, 8}));
  EXPECT_EQ(list.items()[1].position(), (JsonPosition{15, 1, 14}));
  EXPECT_EQ(list.items()[2].position(), (JsonPosition{22, 2, 2}));
  EXPECT_EQ(list.items()[3].position(), (JsonPosition{30, 2, 10}));
  EXPECT_EQ(list.items()[4].position(), (JsonPosition{36, 2, 16}));
}

TEST(JsonText, NumbersKeepTheirTextAsWritten) {
  struct Case {
    const char* text;
    bool integer;
    bool zero;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // is_integer goes by spelling, so 1e2 is not an integer although it equals 100. is_zero_number
  // goes by the digits written, so 1e-400 is not zero although as_double underflows to 0.0. Too
  // large a number gives infinity and is not refused.
  const Case cases[] = {
      {"0", true, true, 0.0},
      {"-0", true, true, -0.0},
      {"7", true, false, 7.0},
      {"-12", true, false, -12.0},
      {"6.10", false, false, 6.1},
      {"1e2", false, false, 100.0},
      {"1E+2", false, false, 100.0},
      {"0.0", false, true, 0.0},
      {"0e5", false, true, 0.0},
      {"-0.000e-99", false, true, -0.0},
      {"123456789012345678901234567890", true, false, 1.2345678901234568e29},
      {"99999999999999999999", true, false, 1e20},
      {"1e400", false, false, inf},
      {"-1e400", false, false, -inf},
      {"1e-400", false, false, 0.0},
      {"-1e-400", false, false, -0.0},
      {"0.0000001e-400", false, false, 0.0},
      {"1e99999999999999999999999", false, false, inf},
      {"1.7976931348623157e308", false, false, 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    const Json value = parse_json_text(std::string("[") + c.text + "]").items()[0];
    ASSERT_TRUE(value.is_number()) << c.text;
    EXPECT_EQ(value.number_text(), c.text);
    EXPECT_EQ(value.is_integer(), c.integer) << c.text;
    EXPECT_EQ(value.is_zero_number(), c.zero) << c.text;
    EXPECT_EQ(value.as_double(), c.value) << c.text;
    // -0.0 equals 0.0 in the comparison above, so the sign needs its own check.
    EXPECT_EQ(std::signbit(value.as_double()), std::signbit(c.value)) << c.text;
  }
  const std::string digits(400000, '9');
  EXPECT_EQ(parse_json_text(digits).number_text(), digits);
  EXPECT_EQ(parse_json_text(digits).as_double(), inf);
  const std::string tiny = "0." + std::string(400000, '0') + "1";
  EXPECT_EQ(parse_json_text(tiny).number_text(), tiny);
  // 400,000 nines scaled down by 400,000 places are 0.999…9, whose nearest double is 1. Reading
  // the digits first and scaling afterwards would overflow to infinity.
  EXPECT_EQ(parse_json_text("-" + digits + "e-400000").as_double(), -1.0);
}

TEST(JsonText, ManyMembersStayLinear) {
  std::string many = "{";
  // Keys 0 to 49999 come twice, the second time with a value 150000 higher; keys 50000 to 149999
  // come once.
  for (int i = 0; i < 200000; ++i)
    many += (i ? ",\"" : "\"") + std::to_string(i % 150000) + "\":" + std::to_string(i);
  many += "}";
  const Json value = parse_json_text(many);
  ASSERT_EQ(value.members().size(), 150000u);
  EXPECT_EQ(value.members()[0].key, "0");
  EXPECT_EQ(value.members()[0].value.number_text(), "150000");  // the repeat's value, first place
  EXPECT_EQ(value.members()[149999].value.number_text(), "149999");
  EXPECT_EQ(parse_json_text(many, JsonDuplicates::keep_all).members().size(), 200000u);

  // The work: names compared while merging, for n members and for 2n, a quarter of them repeats.
  const auto comparisons = [](int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
      if (i) text += ',';
      text += '"' + std::to_string(i % (members - members / 4)) + "\":" + std::to_string(i);
    }
    // The counter is a running total, so the work of one parse is the difference around it. For
    // 50,000 members there are 37,500 distinct names and 12,500 repeats.
    const std::size_t before = json_key_comparisons();
    EXPECT_EQ(parse_json_text(text + "}").size(), std::size_t(members - members / 4));
    return json_key_comparisons() - before;
  };
  const std::size_t at_n = comparisons(50000);
  const std::size_t at_2n = comparisons(100000);
  EXPECT_GE(at_n, 50000u);      // every member is looked up
  EXPECT_LE(at_n, 50000u * 2);  // and costs one look-up after the first few
  // Twice the members may cost twice the comparisons plus a fixed allowance of 256. Comparing each
  // name with all earlier ones would cost about four times as many.
  EXPECT_LE(at_2n, 2 * at_n + 16 * 16);
}

void check_depth_limit() {
  const Json deepest = parse_json_text(nested_arrays(JSON_MAX_DEPTH));
  const Json* inner = &deepest;
  // The outermost array is level 1 and the empty innermost one counts too, so the walk ends with
  // the number of opening brackets.
  std::size_t levels = 1;
  while (inner->size() != 0) {
    inner = &inner->items()[0];
    ++levels;
  }
  EXPECT_EQ(levels, JSON_MAX_DEPTH);
  const Json copy = deepest;
  EXPECT_EQ(copy, deepest);
  EXPECT_EQ(write_json_text(copy), nested_arrays(JSON_MAX_DEPTH));

  EXPECT_EQ(failure_of(nested_arrays(JSON_MAX_DEPTH + 1)),
            "line 1, column 513: nesting deeper than 512 levels");
  // Each "{"k":[" is 6 characters and 2 levels, so 256 of them fill 512 levels in 1,536 characters
  // and the next brace, at column 1537, is one too deep. Objects and arrays share one limit.
  std::string mixed;
  for (std::size_t i = 0; i < 300; ++i) mixed += "{\"k\":[";
  EXPECT_EQ(failure_of(mixed), "line 1, column 1537: nesting deeper than 512 levels");
  EXPECT_EQ(failure_of("\n  " + nested_arrays(100000)),
            "line 2, column 515: nesting deeper than 512 levels");
  // The object itself is level 1 and its opening part is 12 characters, so the 512th bracket is
  // level 513, at column 12 + 512 = 524.
  EXPECT_EQ(failure_of("{\"version\": " + nested_arrays(90000) + ", \"url\": \"x\"}"),
            "line 1, column 524: nesting deeper than 512 levels");
}

TEST(JsonText, NestingIsLimitedTo512Levels) { check_depth_limit(); }

TEST(JsonText, NestingIsLimitedTo512LevelsOnAOneMebibyteStack) {
  on_small_stack(kOneMiB, check_depth_limit);
}

// Values built in code are not limited; copying, comparing, writing and destroying them still
// keeps off the call stack.
void check_deep_built_value() {
  Json deep = Json::array();
  for (int i = 0; i < 200000; ++i) {
    Json outer = Json::object();
    // Moving keeps the build linear; copying the growing value in each round would make it
    // quadratic. The next line gives deep a fresh array before it is used again.
    outer.set("k", std::move(deep));
    deep = Json::array();
    deep.push_back(std::move(outer));
  }
  Json copy = deep;
  EXPECT_TRUE(copy == deep);
  // Each round adds 8 characters, [{"k": before and }] after, around the innermost [].
  EXPECT_EQ(write_json_text(copy).size(), 200000u * 8 + 2);
  copy = Json();
  // The source lies inside the value being replaced, so the assignment must take its contents
  // before it frees the old array.
  deep = std::move(deep.items()[0]);  // a value moved out of itself
  EXPECT_TRUE(deep.is_object());
}

TEST(JsonText, DeepValuesBuiltInCodeNeedNoDeepStack) {
  // The value has 400,001 nested levels, which leaves under 3 bytes of a 1 MiB stack for each, so
  // any recursion over the levels would overflow it.
  on_small_stack(kOneMiB, check_deep_built_value);
}

TEST(JsonText, MovesLeaveNullAndBuildersKeepTheirText) {
  Json value = parse_json_text(R"({"a": [1, 2]})");
  Json moved = std::move(value);
  EXPECT_TRUE(value.is_null());  // NOLINT(bugprone-use-after-move): a moved-from value is null
  EXPECT_EQ(moved.find("a")->size(), 2u);
  EXPECT_EQ(moved.find("b"), nullptr);
  // find answers nullptr on a value that is not an object, just as it does for a missing member.
  EXPECT_EQ(Json().find("a"), nullptr);
  Json built = Json::object();
  built.set("n", Json::number("1e400"));
  built.set("s", Json::string("x"));
  // Setting "n" again replaces its value in the first place, the same rule as the parser's for
  // repeated members.
  built.set("n", Json::boolean(false));
  EXPECT_EQ(write_json_text(built), R"({"n":false,"s":"x"})");
  EXPECT_THROW((void)Json::string("x").number_text(), std::logic_error);
  EXPECT_EQ(json_kind_name(Json::number("1")), "a number");
  EXPECT_EQ(json_kind_name(Json()), "null");
}

}  // namespace
}  // namespace vyrnak
