#include "vyrnak/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vyrnak {
namespace {

TEST(JsonText, KeepsMemberOrderAndTheLastValueOfARepeatedMember) {
  const auto value =
      parse_json_text(R"({"b": 1, "a": {"x": [1, {"y": null}]}, "b": "two", "c": 3.5})");
  EXPECT_EQ(value.dump(), R"({"b":"two","a":{"x":[1,{"y":null}]},"c":3.5})");
  EXPECT_EQ(parse_json_text(R"({"k": [1], "k": {"z": 1, "z": 2}})").dump(), R"({"k":{"z":2}})");
  EXPECT_EQ(parse_json_text(" 7 ").dump(), "7");
  EXPECT_EQ(parse_json_text(R"("ᚨ")").get<std::string>(), "ᚨ");
}

TEST(JsonText, RefusesWhatTheReaderWouldLetThrough) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {std::string("{}\0{", 3), "NUL"},
      {std::string("{\"a\": \"x\0\"}", 10), "NUL"},
      {"{\"a\": \"\xC0\xAF\"}", "UTF-8"},
      {"{} {}", ""},
      {"{\"a\": 1,}", ""},
      {"", ""},
      {"[", ""},
  };
  for (const auto& c : cases) {
    try {
      parse_json_text(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const JsonTextError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(JsonText, ManyMembersAndDeepNestingAreFine) {
  std::string many = "{";
  for (int i = 0; i < 200000; ++i)
    many += (i ? ",\"" : "\"") + std::to_string(i % 150000) + "\":" + std::to_string(i);
  many += "}";
  const auto value = parse_json_text(many);
  ASSERT_EQ(value.size(), 150000u);
  EXPECT_EQ(value.begin().key(), "0");
  EXPECT_EQ(value["0"], 150000);  // the repeat's value, at the first place
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  EXPECT_TRUE(parse_json_text(deep).is_array());
}

}  // namespace
}  // namespace vyrnak
