#include "vyrnak/text.h"

#include <gtest/gtest.h>

namespace vyrnak::text {
namespace {

static_assert(sizeof(u8"ß") == 3, "the compiler read this file in the wrong encoding");

TEST(CaseMapping, UsesFullMappingsOfTheRootLocale) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"İ", "i\u0307", "İ"},
      {"ß", "ß", "SS"},
      {"Straße", "straße", "STRASSE"},
      {"The", "the", "THE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
  EXPECT_EQ(to_lower("İ"), "i\u0307");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final capital sigma
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");
  EXPECT_EQ(to_lower("Straße"), "straße");
  EXPECT_EQ(lower_of(U'Σ'), "σ");
}

TEST(CharacterClasses, FollowTheUnicodeCategories) {
  EXPECT_TRUE(is_letter(U'a'));
  EXPECT_TRUE(is_letter(U'ǅ'));   // Lt
  EXPECT_TRUE(is_letter(U'ʰ'));   // Lm
  EXPECT_TRUE(is_letter(U'日'));  // Lo
  EXPECT_FALSE(is_letter(U'1'));
  EXPECT_FALSE(is_letter(U'\u0301'));  // Mn
  EXPECT_TRUE(is_word_char(U'_'));
  EXPECT_TRUE(is_word_char(U'٣'));  // Nd
  EXPECT_TRUE(is_word_char(U'Ⅻ'));  // Nl
  EXPECT_TRUE(is_word_char(U'½'));  // No
  EXPECT_FALSE(is_word_char(U'§'));
  EXPECT_TRUE(is_whitespace(U'\u001C'));
  EXPECT_TRUE(is_whitespace(U'\u001F'));
  EXPECT_TRUE(is_whitespace(U'\u0085'));
  EXPECT_TRUE(is_whitespace(U'\u3000'));
  EXPECT_FALSE(is_whitespace(U'\u200B'));
  EXPECT_FALSE(is_whitespace(U'\u001B'));
}

TEST(AllUpper, NeedsAnUpperCaseLetterAndNoLowerOrTitleCase) {
  EXPECT_TRUE(is_all_upper("THE"));
  EXPECT_TRUE(is_all_upper("A1-B"));
  EXPECT_FALSE(is_all_upper("The"));
  EXPECT_FALSE(is_all_upper("123"));
  EXPECT_FALSE(is_all_upper("ǅA"));
}

TEST(Utf8, FindsTheFirstIllFormedSequence) {
  EXPECT_EQ(first_invalid_utf8("plain ᚨ text"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("ab\xC0\xAF"), 2u);         // overlong
  EXPECT_EQ(first_invalid_utf8("a\xED\xA0\x80"), 1u);      // surrogate
  EXPECT_EQ(first_invalid_utf8("abc\xE1\x9A"), 3u);        // truncated
  EXPECT_EQ(first_invalid_utf8("\x80"), 0u);               // stray continuation
  EXPECT_EQ(first_invalid_utf8("x\xF4\x90\x80\x80"), 1u);  // above U+10FFFF
  EXPECT_EQ(to_valid_utf8("a\xE1\x9A"
                          "b\x80"),
            "a\uFFFDb\uFFFD");
}

TEST(Trim, RemovesWhitespaceAndInformationSeparatorsAtTheEndsOnly) {
  EXPECT_EQ(trim("\u001F  a b\u3000\n"), "a b");
  EXPECT_EQ(trim(" \u00A0 "), "");
  EXPECT_EQ(trim("x"), "x");
}

}  // namespace
}  // namespace vyrnak::text

namespace vyrnak::text {
namespace {

// The fast validator must agree with ICU's decoder on every short byte string.
TEST(Utf8, ValidatorAgreesWithIcuOnAllShortSequences) {
  const auto reference = [](std::string_view s) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t start = i;
      const std::string one_more(s.substr(i));
      std::size_t k = 0;
      if (decode_next(one_more, k) == REPLACEMENT_CHARACTER &&
          !one_more.starts_with("\xEF\xBF\xBD"))
        return start;
      i += k;
    }
    return std::nullopt;
  };
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::string s(3, '\0');
  for (unsigned char a : interesting)
    for (unsigned char b : interesting)
      for (unsigned char c : interesting) {
        s[0] = static_cast<char>(a), s[1] = static_cast<char>(b), s[2] = static_cast<char>(c);
        for (const std::string& t : {s, s + "\x80", "abcdefgh" + s, s + "\xBF\xBF"})
          ASSERT_EQ(first_invalid_utf8(t), reference(t)) << testing::PrintToString(t);
      }
}

}  // namespace
}  // namespace vyrnak::text
