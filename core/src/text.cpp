#include "vyrnak/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace vyrnak::text {
namespace {

constexpr std::uint8_t kLetter = kAsciiLetter, kWord = kAsciiWord, kSpace = kAsciiSpace,
                       kUpper = kAsciiUpper, kLowerOrTitle = kAsciiLower;
constexpr const auto& kAsciiClasses = ASCII_CLASSES;

bool is_letter_category(std::int8_t type) {
  return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

// The case map of the root locale; ICU's const functions may share it across threads.
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode error = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &error);
    if (U_FAILURE(error)) throw std::runtime_error("ICU case map unavailable");
    return m;
  }();
  return map;
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, Utf8Mapper mapper) {
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = mapper(root_case_map(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                     static_cast<int32_t>(s.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    error = U_ZERO_ERROR;
    n = mapper(root_case_map(), out.data(), n, s.data(), static_cast<int32_t>(s.size()), &error);
  }
  if (U_FAILURE(error)) throw std::runtime_error(u_errorName(error));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return out;
}

}  // namespace

char32_t decode_next(std::string_view s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    ++i;
    return byte;
  }
  auto offset = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), c);
  if (c < 0) {
    i += 1;
    return REPLACEMENT_CHARACTER;
  }
  i = static_cast<std::size_t>(offset);
  return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const auto continuation = [&](std::size_t at, unsigned char low = 0x80,
                                unsigned char high = 0xBF) {
    return at < n && p[at] >= low && p[at] <= high;
  };
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
    } else if (lead < 0xC2) {
      return i;  // a stray continuation byte, or an overlong two-byte form
    } else if (lead < 0xE0) {
      if (!continuation(i + 1)) return i;
      i += 2;
    } else if (lead < 0xF0) {
      // E0 needs A0.. (no overlong form); ED stops at 9F (no surrogates).
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      if (!continuation(i + 1, low, high) || !continuation(i + 2)) return i;
      i += 3;
    } else if (lead < 0xF5) {
      // F0 needs 90.. (no overlong form); F4 stops at 8F (nothing above U+10FFFF).
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3)) return i;
      i += 4;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

std::string to_valid_utf8(std::string_view s) {
  const auto bad = first_invalid_utf8(s);
  if (!bad) return std::string(s);
  std::string out(s.substr(0, *bad));
  out.reserve(s.size() + 16);
  const auto* data = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  auto i = static_cast<int32_t>(*bad);
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT consumes one maximal subpart of an ill-formed sequence.
    U8_NEXT(data, i, n, c);
    if (c < 0)
      append_utf8(out, REPLACEMENT_CHARACTER);
    else
      out.append(s.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t count = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++count;
  return count;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return kAsciiClasses[c] & kLetter;
  return is_letter_category(u_charType(static_cast<UChar32>(c)));
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return kAsciiClasses[c] & kWord;
  const auto type = u_charType(static_cast<UChar32>(c));
  return is_letter_category(type) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

bool is_whitespace(char32_t c) {
  if (c < 0x80) return kAsciiClasses[c] & kSpace;
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_upper_letter(char32_t c) {
  if (c < 0x80) return kAsciiClasses[c] & kUpper;
  return u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER;
}

bool is_lower_or_title(char32_t c) {
  if (c < 0x80) return kAsciiClasses[c] & kLowerOrTitle;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER;
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) return lower_ascii(s);
  return map_case(s, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) return upper_ascii(s);
  return map_case(s, ucasemap_utf8ToUpper);
}

std::string lower_of(char32_t c) {
  std::string one;
  append_utf8(one, c);
  return to_lower(one);
}

std::string upper_of(char32_t c) {
  std::string one;
  append_utf8(one, c);
  return to_upper(one);
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t simple_upper(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 32 : c;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

bool is_all_upper(std::string_view s) {
  bool upper = false;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = decode_next(s, i);
    if (is_lower_or_title(c)) return false;
    if (is_upper_letter(c)) upper = true;
  }
  return upper;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_whitespace(decode_next(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!is_whitespace(decode_next(s, probe))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace vyrnak::text
