// The text model shared by every part of the translation core: UTF-8 outside,
// code points wherever a length or a position counts, ICU for character data
// and case mapping (always the root locale, never the process locale).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vyrnak::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point at byte offset i of valid UTF-8 and advances i past it.
// Invalid sequences decode to U+FFFD one byte at a time (callers validate first).
char32_t decode_next(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t c);

// Byte offset of the first sequence that is not well-formed UTF-8
// (overlong forms, surrogates, values above U+10FFFF, truncated sequences,
// stray continuation bytes), or nothing when all of s is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view s);
// The same, a large text checked in pieces on up to `jobs` threads (0: one per hardware
// thread).
std::optional<std::size_t> first_invalid_utf8(std::string_view s, unsigned jobs);

// s unchanged when valid; otherwise every ill-formed sequence (maximal subpart)
// replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Number of code points of valid UTF-8.
std::size_t code_point_count(std::string_view s);

// Character classes.
bool is_letter(char32_t c);          // Lu, Ll, Lt, Lm, Lo
bool is_word_char(char32_t c);       // letter, Nd, Nl, No or "_"
bool is_whitespace(char32_t c);      // White_Space or U+001C..U+001F
bool is_upper_letter(char32_t c);    // Lu
bool is_lower_or_title(char32_t c);  // Ll or Lt

// Classes of the ASCII code points, for fast paths.
enum AsciiClass : std::uint8_t {
  kAsciiLetter = 1,
  kAsciiWord = 2,
  kAsciiSpace = 4,
  kAsciiUpper = 8,
  kAsciiLower = 16,
};
inline constexpr std::array<std::uint8_t, 128> ASCII_CLASSES = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kAsciiLetter | kAsciiWord | kAsciiLower;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kAsciiLetter | kAsciiWord | kAsciiUpper;
  for (int c = '0'; c <= '9'; ++c) t[c] = kAsciiWord;
  t['_'] = kAsciiWord;
  for (int c = 0x09; c <= 0x0D; ++c) t[c] = kAsciiSpace;
  for (int c = 0x1C; c <= 0x1F; ++c) t[c] = kAsciiSpace;
  t[' '] = kAsciiSpace;
  return t;
}();

inline constexpr bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
// The high bit of each of the eight bytes at p that is not an ASCII letter. Bytes are
// folded to lower case and their own high bits set aside, so that no sum carries over
// into the next byte.
inline std::uint64_t not_ascii_letters(const char* p) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kEach = 0x0101010101010101ull;
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  const std::uint64_t low = (x | 0x20 * kEach) & ~kHighs;
  const std::uint64_t from_a = low + (0x80 - 'a') * kEach;      // high bit: at least 'a'
  const std::uint64_t past_z = low + (0x80 - 'z' - 1) * kEach;  // high bit: beyond 'z'
  return ~(from_a & ~past_z & ~x) & kHighs;
}
inline constexpr bool is_ascii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

// Full case mapping of a whole text (with context, e.g. final sigma).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// ICU counts bytes in int32_t: longer texts are mapped in windows of at most this many
// bytes (a third of the range, as the mapping can triple a text), each ending where
// no case context reaches across. The forms with `window` take another size, for tests.
inline constexpr std::size_t CASE_WINDOW = std::size_t{1} << 29;
std::string to_lower(std::string_view s, std::size_t window);
std::string to_upper(std::string_view s, std::size_t window);
// Full case mapping of one code point alone, without context.
std::string lower_of(char32_t c);
std::string upper_of(char32_t c);

// Simple (one to one) case mappings.
char32_t simple_lower(char32_t c);
char32_t simple_upper(char32_t c);

// At least one upper-case letter and no lower-case or title-case letter.
bool is_all_upper(std::string_view s);

// Whitespace (as above) removed from both ends.
std::string_view trim(std::string_view s);

}  // namespace vyrnak::text
