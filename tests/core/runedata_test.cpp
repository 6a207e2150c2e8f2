#include "vyrnak/runedata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vyrnak/text.h"

namespace vyrnak {
namespace {

std::string utf8(std::u32string_view code_points) {
  std::string out;
  for (const char32_t c : code_points) text::append_utf8(out, c);
  return out;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(RuneTables, RomanToRuneHoldsTheTwentySixRowsInOrder) {
  const std::vector<std::pair<char, char32_t>> expected = {
      {'a', 0x16A8}, {'b', 0x16D2}, {'c', 0x16B2}, {'d', 0x16DE}, {'e', 0x16D6}, {'f', 0x16A0},
      {'g', 0x16B7}, {'h', 0x16BA}, {'i', 0x16C1}, {'j', 0x16C3}, {'k', 0x16B2}, {'l', 0x16DA},
      {'m', 0x16D7}, {'n', 0x16BE}, {'o', 0x16DF}, {'p', 0x16C8}, {'q', 0x16E9}, {'r', 0x16B1},
      {'s', 0x16CA}, {'t', 0x16CF}, {'u', 0x16A2}, {'v', 0x16A1}, {'w', 0x16B9}, {'x', 0x16EA},
      {'y', 0x16E6}, {'z', 0x16C9}};
  EXPECT_EQ(std::vector(ROMAN_TO_RUNE.begin(), ROMAN_TO_RUNE.end()), expected);
}

TEST(RuneTables, RuneToRomanInvertsTheRowsWithKaunaGivingK) {
  ASSERT_EQ(RUNE_TO_ROMAN.size(), 25u);
  for (const auto& [letter, rune] : ROMAN_TO_RUNE) {
    const char expected = letter == 'c' ? 'k' : letter;
    int found = 0;
    for (const auto& [inverse_rune, inverse_letter] : RUNE_TO_ROMAN) {
      if (inverse_rune != rune) continue;
      ++found;
      EXPECT_EQ(inverse_letter, expected) << "rune U+" << std::hex << static_cast<int>(rune);
    }
    EXPECT_EQ(found, 1);
  }
  for (const auto& [rune, letter] : RUNE_TO_ROMAN) EXPECT_NE(letter, 'c');
}

struct Conversion {
  const char* name;
  std::string roman;
  std::string glyphs;
  std::string back;
};

// Rows print as their names in test listings.
void PrintTo(const Conversion& row, std::ostream* os) { *os << row.name; }

class RoundTrip : public testing::TestWithParam<Conversion> {};

TEST_P(RoundTrip, RomanToGlyphsAndBack) {
  const Conversion& row = GetParam();
  EXPECT_EQ(roman_to_runes_block(row.roman), row.glyphs);
  EXPECT_EQ(runes_to_roman_block(row.glyphs), row.back);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RoundTrip,
    testing::Values(Conversion{"marks_digits_and_case", "Ka’thar: ~na~ thull· 7x!",
                               "ᚲᚨ’ᛏᚺᚨᚱ: ~ᚾᚨ~ ᛏᚺᚢᛚᛚ· 7ᛪ!", "ka’thar: ~na~ thull· 7x!"},
                    Conversion{"c_comes_back_as_k", "Clame", "ᚲᛚᚨᛗᛖ", "klame"},
                    Conversion{"upper_case_is_lost", "The Quick Brown Fox", "ᛏᚺᛖ ᛩᚢᛁᚲᚲ ᛒᚱᛟᚹᚾ ᚠᛟᛪ",
                               "the quikk brown fox"},
                    Conversion{"kelvin_sign_becomes_kauna", "\u212A", "\u16B2", "k"},
                    Conversion{"dotted_capital_i_passes", "\u0130", "\u0130", "\u0130"},
                    Conversion{"letters_with_diacritics_pass", "\u00E6\u00C9\u00E9",
                               "\u00E6\u00C9\u00E9", "\u00E6\u00C9\u00E9"},
                    Conversion{"combining_accent_stays_after_its_rune", "e\u0301", "\u16D6\u0301",
                               "e\u0301"},
                    Conversion{"line_breaks_pass", "a\r\nb\rc\n", "ᚨ\r\nᛒ\rᚲ\n", "a\r\nb\rk\n"},
                    Conversion{"empty", "", "", ""}),
    [](const testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

TEST(RuneLayer, GlyphTextKeepsRunesOutsideTheTableAndLatinLetters) {
  const std::string glyphs = utf8(U"\u16A6\u16A8x\u16EB");
  const std::string roman = runes_to_roman_block(glyphs);
  EXPECT_EQ(roman, utf8(U"\u16A6ax\u16EB"));
  EXPECT_EQ(roman_to_runes_block(roman), utf8(U"\u16A6\u16A8\u16EA\u16EB"));
  EXPECT_EQ(runes_to_roman_block("ABC"), "ABC");  // no case mapping on the way back
}

TEST(RuneLayer, OptionsChangeNothing) {
  const std::string roman = "Ka’thar: ~na~ thull· 7x!";
  const std::string plain = roman_to_runes_block(roman);
  const Options none;
  const Options other{{"colour", "red"}};
  const Options standard{{"rune_style", "standard"}};
  const Options odd{{"rune_style", "elder futhark, please"}};
  for (const Options* options : {&none, &other, &standard, &odd})
    EXPECT_EQ(roman_to_runes_block(roman, options), plain);
  EXPECT_EQ(_map_char_to_rune(U'a', "standard"), _map_char_to_rune(U'a', "anything"));
}

// The rule itself, through ICU: the lower-case form of c alone, when it is one table letter.
char32_t rune_by_case_mapping(char32_t c) {
  const std::string lower = text::lower_of(c);
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
    return ROMAN_TO_RUNE[lower[0] - 'a'].second;
  return c;
}

TEST(RuneLayer, ExactlyTheFiftyThreeCodePointsReachTheTable) {
  std::u32string reaching;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const char32_t rune = _map_char_to_rune(c);
    ASSERT_EQ(rune, rune_by_case_mapping(c)) << "U+" << std::hex << static_cast<int>(c);
    if (rune != c) reaching.push_back(c);
  }
  std::u32string expected = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\u212A";
  EXPECT_EQ(reaching, expected);
}

TEST(RuneLayer, OnlyTheTwentyFiveTableRunesMapBack) {
  std::u32string mapped;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const char32_t letter = _map_rune_to_char(c);
    if (letter == c) continue;
    mapped.push_back(c);
    EXPECT_EQ(_map_rune_to_char(_map_char_to_rune(letter)), letter);
  }
  ASSERT_EQ(mapped.size(), 25u);
  for (const char32_t rune : mapped) EXPECT_TRUE(rune >= 0x16A0 && rune <= 0x16FF);
  EXPECT_EQ(_map_rune_to_char(0x16B2), U'k');
  EXPECT_EQ(_map_rune_to_char(0x16F1), 0x16F1u);  // RUNIC LETTER K: not a table rune
}

// The blocks work on UTF-8 bytes; every code point must come out as the
// one-code-point functions say, in every length of encoding.
TEST(RuneLayer, BlocksAgreeWithTheCodePointFunctionsEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string one = utf8(std::u32string(1, c));
    ASSERT_EQ(roman_to_runes_block(one), utf8(std::u32string(1, _map_char_to_rune(c))))
        << "U+" << std::hex << static_cast<int>(c);
    ASSERT_EQ(runes_to_roman_block(one), utf8(std::u32string(1, _map_rune_to_char(c))))
        << "U+" << std::hex << static_cast<int>(c);
  }
}

TEST(RuneLayer, OutputKeepsTheInputsLengthInCodePoints) {
  const std::string mixed =
      "Ka’thar\r\n\u212A\u0130 \u16A6\u16B2\u1680\u169F\u1700 x·~:7 \U0001F600";
  const std::string glyphs = roman_to_runes_block(mixed);
  EXPECT_EQ(text::code_point_count(glyphs), text::code_point_count(mixed));
  EXPECT_EQ(text::code_point_count(runes_to_roman_block(glyphs)), text::code_point_count(mixed));
  EXPECT_EQ(text::code_point_count(runes_to_roman_block(mixed)), text::code_point_count(mixed));
}

// Runs of ASCII go eight bytes at a time: texts of every length, with the Kelvin sign and
// other multi-byte characters at every place, written into room of exactly their size.
TEST(RuneLayer, TextsOfEveryLengthFillExactlyTheirRoom) {
  const std::u32string mix = U"The quick \u212A brown fox\u00E9s jump over lazy d\u212Ags 0123";
  for (std::size_t start = 0; start < mix.size(); ++start)
    for (std::size_t length = 0; start + length <= mix.size(); ++length) {
      const std::u32string part = mix.substr(start, length);
      std::u32string mapped;
      for (const char32_t c : part) mapped += _map_char_to_rune(c);
      const std::string roman = utf8(part);
      const std::size_t size = runes_size(roman);
      ASSERT_EQ(size, utf8(mapped).size());
      const auto room = std::make_unique<char[]>(size);  // a sanitized build sees any overrun
      ASSERT_EQ(roman_to_runes_into(roman, room.get()), room.get() + size);
      ASSERT_EQ(std::string(room.get(), size), utf8(mapped)) << start << " " << length;
    }
}

// Bytes 84 that begin no Kelvin sign (in U+0104 and U+2104, after a lone E2, alone), at
// every place of texts long enough to go eight bytes at a time: each byte as one alone.
TEST(RuneLayer, BytesThatResembleAKelvinSignAreCopiedInLongTexts) {
  const std::string tricky = "\u0104\u2104\xE2\x84z\x84\xE2\x84\xAA";
  const std::string expected_tricky = "\u0104\u2104\xE2\x84\u16C9\x84\u16B2";
  for (std::size_t before = 0; before < 20; ++before) {
    const std::string roman = std::string(before, 'a') + tricky + std::string(20, '.');
    std::string expected;
    for (std::size_t k = 0; k < before; ++k) expected += "\u16A8";
    expected += expected_tricky + std::string(20, '.');
    const auto room = std::make_unique<char[]>(expected.size());
    ASSERT_EQ(runes_size(roman), expected.size());
    ASSERT_EQ(roman_to_runes_into(roman, room.get()), room.get() + expected.size());
    ASSERT_EQ(std::string(room.get(), expected.size()), expected) << before;
  }
}

// Long texts go sixteen bytes at a time where the processor can: random texts of letters,
// other ASCII, Kelvin signs and their lookalikes, other characters and ill-formed bytes, each
// into room of exactly its size, against the conversion a byte at a time.
TEST(RuneLayer, SixteenAtATimeEqualsOneAtATime) {
  const std::vector<std::string> parts = {
      "a",      "Z",      "q",          " ",      ".",    "\n",     "@",       "[",
      "`",      "{",      "7",          "\u212A", "\xE2", "\x84",   "\xAA",    "\u2104",
      "\u00E9", "\u16A8", "\U0001F600", "\xFF",   "\x80", "kelvin", "\xE2\x84"};
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string roman;
    const std::size_t count = next() % 80;
    // Runs of one kind too, so that whole sixteens of letters or of E2s occur.
    const std::size_t repeat = next() % 4 == 0 ? 1 + next() % 20 : 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string& part = parts[next() % parts.size()];
      for (std::size_t r = 0; r < repeat; ++r) roman += part;
    }
    const std::size_t size = runes_size(roman);
    const auto expected = std::make_unique<char[]>(size + 1);
    ASSERT_EQ(_roman_to_runes_bytewise(roman, expected.get()), expected.get() + size);
    const auto room = std::make_unique<char[]>(size);  // a sanitized build sees any overrun
    ASSERT_EQ(roman_to_runes_into(roman, room.get()), room.get() + size) << round;
    ASSERT_EQ(std::string(room.get(), size), std::string(expected.get(), size)) << round;
  }
}

TEST(RuneLayer, IllFormedBytesAreCopiedUnchanged) {
  // A truncated sequence right before a Kelvin sign and a rune, and a stray continuation byte.
  const std::string bad = "a\xE2\xE2\x84\xAA\xE1\x9A\xE1\x9A\xA8\x80z";
  EXPECT_EQ(roman_to_runes_block(bad), "\u16A8\xE2\u16B2\xE1\x9A\xE1\x9A\xA8\x80\u16C9");
  EXPECT_EQ(runes_to_roman_block(bad),
            "a\xE2\xE2\x84\xAA\xE1\x9A"
            "a\x80z");
}

}  // namespace
}  // namespace vyrnak
