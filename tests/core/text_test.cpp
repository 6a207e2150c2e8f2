#include "vyrnak/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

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

// Every byte value at every place of the eight, among letters, and between other bytes.
TEST(CharacterClasses, EightBytesAtOnceMarkWhatTheTableSaysIsNoLetter) {
  for (const char filler : {'a', 'Z', ' ', '\xC3'})
    for (int byte = 0; byte < 256; ++byte)
      for (int at = 0; at < 8; ++at) {
        std::string eight(8, filler);
        eight[at] = static_cast<char>(byte);
        std::uint64_t expected = 0;
        for (int k = 0; k < 8; ++k) {
          const auto b = static_cast<unsigned char>(eight[k]);
          if (b >= 0x80 || !(ASCII_CLASSES[b] & kAsciiLetter)) expected |= 0x80ull << (8 * k);
        }
        ASSERT_EQ(not_ascii_letters(eight.data()), expected) << byte << " at " << at;
      }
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

// A large text checked in pieces on several threads finds what one pass finds, with the
// fault at, just before or just after a cut between two pieces, inside a multi-byte
// character or across the cut.
TEST(Utf8, CheckInPiecesFindsWhatOnePassFinds) {
  std::string valid;
  while (valid.size() < (std::size_t{2} << 20)) valid += "ᚨé x𐍈 ";
  struct Fault {
    const char* bytes;
    const char* name;
  };
  const Fault faults[] = {{"\x80", "stray continuation"},
                          {"\xE1\x9A", "truncated"},
                          {"\x80\x80\x80\x80\x80", "run of continuation bytes"},
                          {"\xC0\xAF", "overlong"}};
  for (const unsigned jobs : {2u, 3u, 7u, 16u}) {
    ASSERT_EQ(first_invalid_utf8(valid, jobs), std::nullopt) << jobs;
    // The first two places where the pieces are cut before they move to a character's start.
    const std::size_t pieces = std::min<std::size_t>(2 * jobs, valid.size() / (1 << 18));
    for (const std::size_t cut : {valid.size() / pieces, 2 * (valid.size() / pieces)})
      for (std::size_t at = cut - 4; at <= cut + 4; ++at)
        for (const Fault& fault : faults) {
          std::string text = valid;
          text.replace(at, std::strlen(fault.bytes), fault.bytes);
          ASSERT_EQ(first_invalid_utf8(text, jobs), first_invalid_utf8(text))
              << fault.name << " at " << at << " on " << jobs << " threads";
        }
  }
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

// decode_next and to_valid_utf8 read sequences as ICU's decoder does: the same code
// point and length for a well-formed one, one U+FFFD for each maximal subpart of an
// ill-formed one.
TEST(Utf8, DecoderAgreesWithIcuOnAllShortSequences) {
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::string s(4, '\0');
  for (unsigned char a : interesting)
    for (unsigned char b : interesting)
      for (unsigned char c : interesting)
        for (unsigned char d : {0x80, 0xBF, 0x41}) {
          s[0] = static_cast<char>(a), s[1] = static_cast<char>(b), s[2] = static_cast<char>(c),
          s[3] = static_cast<char>(d);
          const auto* data = reinterpret_cast<const uint8_t*>(s.data());
          std::string expected;
          for (int32_t i = 0; i < 4;) {
            const int32_t start = i;
            UChar32 cp;
            U8_NEXT(data, i, 4, cp);
            std::size_t k = static_cast<std::size_t>(start);
            const char32_t decoded = decode_next(s, k);
            if (cp < 0) {
              ASSERT_EQ(decoded, REPLACEMENT_CHARACTER) << testing::PrintToString(s);
              ASSERT_EQ(k, static_cast<std::size_t>(start) + 1) << testing::PrintToString(s);
              append_utf8(expected, REPLACEMENT_CHARACTER);
            } else {
              ASSERT_EQ(decoded, static_cast<char32_t>(cp)) << testing::PrintToString(s);
              ASSERT_EQ(k, static_cast<std::size_t>(i)) << testing::PrintToString(s);
              expected.append(s, static_cast<std::size_t>(start),
                              static_cast<std::size_t>(i - start));
            }
          }
          ASSERT_EQ(to_valid_utf8(s), expected) << testing::PrintToString(s);
        }
}

// Offsets past 2^31 and 2^32 in a sparse file mapped into memory: no real memory is
// needed, and a 32-bit offset would read the wrong place or stop.
TEST(Utf8, DecodesAtOffsetsPastThirtyTwoBits) {
  char path[] = "/tmp/vyrnak-sparse-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  constexpr std::size_t kTwo31 = std::size_t{1} << 31;
  constexpr std::size_t kTwo32 = std::size_t{1} << 32;
  const std::size_t size = kTwo32 + 4096;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  const struct {
    std::size_t at;
    std::string bytes;
    char32_t decoded;
  } cases[] = {
      {kTwo31 - 1, "\xC3\xA9", U'é'},          // straddles 2^31
      {kTwo31 + 5, "\xE1\x9A\xA8", U'ᚨ'},      // int32_t would be negative here
      {kTwo32 + 1, "\xF0\x9F\x9C\x81", U'🜁'},  // and wrap to 1 here
      {kTwo32 + 9, "\xE1\x9A", REPLACEMENT_CHARACTER},
  };
  for (const auto& c : cases)
    ASSERT_EQ(::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(c.at)),
              static_cast<ssize_t>(c.bytes.size()));
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::string_view text(static_cast<const char*>(mapped), size);
  for (const auto& c : cases) {
    std::size_t i = c.at;
    EXPECT_EQ(decode_next(text, i), c.decoded) << c.at;
    EXPECT_EQ(i, c.at + (c.decoded == REPLACEMENT_CHARACTER ? 1 : c.bytes.size())) << c.at;
  }
  // The end of the text is past 2^32 as well: a sequence cut off by it is ill-formed.
  std::size_t at = kTwo32 + 1;
  EXPECT_EQ(decode_next(text.substr(0, kTwo32 + 3), at), REPLACEMENT_CHARACTER);
  EXPECT_EQ(at, kTwo32 + 2);
  EXPECT_EQ(trim(text.substr(kTwo31 - 1, 2)), "\xC3\xA9");
  ::munmap(mapped, size);
}

// Case mapping in windows gives what one mapping of the whole gives, whatever the
// window size, capital sigmas and the marks around them included.
TEST(CaseMapping, InWindowsMatchesOneMappingOfTheWhole) {
  const std::string texts[] = {
      "ΟΔΟΣ ΣΑΣ ΟΔΟΣ. ΣΟΦΟΣ",
      "ΑΣ\u0301Β ΑΣ\u0301 Σ\u0301Α ΑΣ'Σ Σ",  // marks are case-ignorable: sigma looks past them
      "İstanbul İİİ ßß STRAẞE ǅemal ŉ ΐΰ",   // mappings that grow or shrink
      "Law and power. ᚨᛒ 日本語 The Old Ones",
  };
  for (const std::string& text : texts) {
    const std::string lower = to_lower(text);
    const std::string upper = to_upper(text);
    for (std::size_t window = 12; window <= 40; ++window) {
      EXPECT_EQ(to_lower(text, window), lower) << text << " window " << window;
      EXPECT_EQ(to_upper(text, window), upper) << text << " window " << window;
    }
  }
  // Where the sigma's context reaches across every place a window could end, the
  // mapping refuses rather than guess.
  const std::string marks(40, '\'');
  EXPECT_THROW(to_lower("ΑΣ" + marks + "Α", 8), std::length_error);
  EXPECT_EQ(to_upper("ΑΣ" + marks + "Α", 8), to_upper("ΑΣ" + marks + "Α"));
}

}  // namespace
}  // namespace vyrnak::text
