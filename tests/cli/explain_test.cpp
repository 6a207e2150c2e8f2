// vyrnak-cli --explain: JSON Lines, one object per segment, exactly these fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vyrnak/cli/explain_lines.h"
#include "vyrnak/cli/run.h"
#include "vyrnak/translator.h"

namespace vyrnak::cli {
namespace {

using json = nlohmann::ordered_json;

// Runs the command in-process, with the input as its standard input. The checks are EXPECT because
// a gtest ASSERT needs a function that returns void, so after a failed run the caller still gets
// the output to compare.
std::string explain(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> args = {"--explain"};
  EXPECT_EQ(run(args, in, out, err), EXIT_OK);
  EXPECT_EQ(err.str(), "");
  return out.str();
}

TEST(Explain, WritesOneObjectPerSegment) {
  // Comparing text, not parsed JSON, pins the field order and spacing too. The raw string breaks
  // the line before its closing delimiter, so the last object must end with a newline as well.
  EXPECT_EQ(
      explain("The cat, power."),
      R"({"english":"The","roman":"Te","glyphs":"ᛏᛖ","source":"lexicon","key":"the","marks":[],"back":"The"}
{"english":" ","roman":" ","glyphs":" ","source":"text","marks":[],"back":" "}
{"english":"cat","roman":"t’arc","glyphs":"ᛏ’ᚨᚱᚲ","source":"mutation","steps":["reverse","vowel drift","apostrophe"],"marks":[],"back":"t’arc"}
{"english":", ","roman":", ","glyphs":", ","source":"text","marks":[],"back":", "}
{"english":"power","roman":"potencee·","glyphs":"ᛈᛟᛏᛖᚾᚲᛖᛖ·","source":"lexicon","key":"power","marks":["drift"],"back":"potencee·"}
{"english":".","roman":".","glyphs":".","source":"text","marks":[],"back":"."}
)");
}

TEST(Explain, LinesAreJsonWhoseFieldsJoinToTheTranslation) {
  // Quotes, a backslash, a tab and control characters need escaping in JSON, and a raw line feed
  // would split an object across two lines.
  const std::string input = "The spellbook.\r\n\r\n\"Quoted\"\ttab \\ back\x01slash 😀 Dragon";
  std::istringstream lines(explain(input));
  std::string line, english, roman;
  int count = 0;
  while (std::getline(lines, line)) {
    const json object = json::parse(line);
    std::vector<std::string> names;
    // ordered_json keeps the fields in the order they were written; plain nlohmann::json would
    // sort them by name and this comparison would fail.
    for (const auto& [name, value] : object.items()) names.push_back(name);
    const std::string source = object.at("source");
    std::vector<std::string> expected = {"english", "roman", "glyphs", "source"};
    if (source == "mutation")
      expected.push_back("steps");
    else if (source != "text")
      expected.push_back("key");
    expected.insert(expected.end(), {"marks", "back"});
    EXPECT_EQ(names, expected) << line;
    english += object.at("english").get<std::string>();
    roman += object.at("roman").get<std::string>();
    ++count;
  }
  EXPECT_GT(count, 5);
  const TranslationResult both = english_to_both(input);
  EXPECT_EQ(english, both.english);
  EXPECT_EQ(roman, both.roman);
}

}  // namespace
}  // namespace vyrnak::cli
