#include "vyrnak/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "parallel.h"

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

// The sequence at p[i], i < n, decoded with 64-bit offsets: its length and code point
// when well-formed, else the length of its maximal subpart (at least 1) and kIllFormed.
constexpr char32_t kIllFormed = 0xFFFFFFFF;
std::size_t sequence_at(const unsigned char* p, std::size_t n, std::size_t i, char32_t& c) {
  const unsigned char lead = p[i];
  c = kIllFormed;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0xC2) {
    return 1;  // a stray continuation byte, or an overlong two-byte form
  } else if (lead < 0xE0) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead < 0xF0) {
    // E0 needs A0.. (no overlong form); ED stops at 9F (no surrogates).
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead < 0xF5) {
    // F0 needs 90.. (no overlong form); F4 stops at 8F (nothing above U+10FFFF).
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (n - i <= k) return k;
    const unsigned char next = p[i + k];
    if (next < low || next > high) return k;
    value = (value << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  c = value;
  return need + 1;
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// ICU measures texts in int32_t, so longer texts are mapped a window at a time, each
// ending where the only context a root-locale mapping looks at (final sigma, which looks
// past case-ignorable code points for a cased letter) never reaches across: beside a
// code point that is neither cased nor case-ignorable, or between two that are neither
// case-ignorable nor a capital sigma. Each window then maps as it would in the whole.
bool is_case_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}
bool breaks_case_context(char32_t c) {
  return !is_case_ignorable(c) && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}
bool stops_sigma_scan(char32_t c) { return c != 0x03A3 && !is_case_ignorable(c); }
bool window_may_end_between(char32_t left, char32_t right) {
  return breaks_case_context(left) || breaks_case_context(right) ||
         (stops_sigma_scan(left) && stops_sigma_scan(right));
}

// The end of the window that begins at `begin`: at most `window` bytes on, at the start
// of a code point and, unless the mapping is context_free, where the case context
// breaks; 0 when there is no such place.
std::size_t case_window_end(std::string_view s, std::size_t begin, std::size_t window,
                            bool context_free) {
  if (s.size() - begin <= window) return s.size();
  // The latest code point start that leaves the window at most `window` bytes long.
  std::size_t end = begin + window;
  while (end > begin && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  if (context_free) return end > begin ? end : 0;
  // Half the window is enough to look back over; keeps the walk linear.
  const std::size_t lowest = begin + window / 2;
  while (end > lowest) {
    std::size_t before = end - 1;
    while (before > begin && (static_cast<unsigned char>(s[before]) & 0xC0) == 0x80) --before;
    std::size_t probe = before;
    const char32_t left = decode_next(s, probe);
    probe = end;
    const char32_t right = decode_next(s, probe);
    if (window_may_end_between(left, right)) return end;
    end = before;
  }
  return 0;
}

// One mapping of at most INT32_MAX bytes each way, appended to out.
void map_window(std::string& out, std::string_view s, Utf8Mapper mapper) {
  const std::size_t at = out.size();
  // A first guess; when it is short, ICU says how much it needs (three times the window
  // at most, which still fits in int32_t).
  const std::size_t room = std::min<std::size_t>(s.size() + s.size() / 2 + 8, INT32_MAX);
  out.resize(at + room);
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = mapper(root_case_map(), out.data() + at, static_cast<int32_t>(room), s.data(),
                     static_cast<int32_t>(s.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(at + static_cast<std::size_t>(n));
    error = U_ZERO_ERROR;
    n = mapper(root_case_map(), out.data() + at, n, s.data(), static_cast<int32_t>(s.size()),
               &error);
  }
  if (U_FAILURE(error)) throw std::runtime_error(u_errorName(error));
  out.resize(at + static_cast<std::size_t>(n));
}

std::string map_case(std::string_view s, Utf8Mapper mapper, std::size_t window) {
  // Upper-casing looks at no context, nor does lower-casing a text without a capital sigma.
  const bool context_free =
      mapper == ucasemap_utf8ToUpper || s.find("\u03A3") == std::string_view::npos;
  std::string out;
  for (std::size_t begin = 0; begin < s.size();) {
    const std::size_t end = case_window_end(s, begin, window, context_free);
    if (end == 0) throw std::length_error("text too long for case mapping in one piece");
    map_window(out, s.substr(begin, end - begin), mapper);
    begin = end;
  }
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
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (p[i] < 0x80) return p[i++];
  char32_t c;
  const std::size_t length = sequence_at(p, s.size(), i, c);
  if (c == kIllFormed) {
    i += 1;
    return REPLACEMENT_CHARACTER;
  }
  i += length;
  return c;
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

std::optional<std::size_t> first_invalid_utf8(std::string_view s, unsigned jobs) {
  // Below this size one thread checks faster than it could wake others.
  constexpr std::size_t kParallelFrom = 1 << 20;
  constexpr std::size_t kSmallestPiece = 1 << 18;
  jobs = parallel::resolve_jobs(jobs);
  if (jobs == 1 || s.size() < kParallelFrom) return first_invalid_utf8(s);
  // Each piece begins at a byte that is no continuation byte, so no well-formed sequence
  // crosses a cut: the text is valid when every piece is, and the first bad piece holds
  // the first bad sequence, found where a check of the whole would find it.
  const std::size_t count = std::min<std::size_t>(2 * std::size_t{jobs}, s.size() / kSmallestPiece);
  std::vector<std::size_t> cuts(count + 1, s.size());
  cuts[0] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    std::size_t at = std::max(cuts[k - 1], s.size() / count * k);
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    cuts[k] = at;
  }
  std::vector<std::optional<std::size_t>> bad(count);
  parallel::run_tasks(count, jobs, [&](std::size_t k) {
    bad[k] = first_invalid_utf8(s.substr(cuts[k], cuts[k + 1] - cuts[k]));
  });
  for (std::size_t k = 0; k < count; ++k)
    if (bad[k]) return cuts[k] + *bad[k];
  return std::nullopt;
}

std::string to_valid_utf8(std::string_view s) {
  const auto bad = first_invalid_utf8(s);
  if (!bad) return std::string(s);
  std::string out(s.substr(0, *bad));
  out.reserve(s.size() + 16);
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = *bad; i < s.size();) {
    char32_t c;
    const std::size_t length = sequence_at(data, s.size(), i, c);
    if (c == kIllFormed)
      append_utf8(out, REPLACEMENT_CHARACTER);
    else
      out.append(s.data() + i, length);
    i += length;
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

std::string to_lower(std::string_view s, std::size_t window) {
  if (is_ascii(s)) return lower_ascii(s);
  return map_case(s, ucasemap_utf8ToLower, window);
}

std::string to_upper(std::string_view s, std::size_t window) {
  if (is_ascii(s)) return upper_ascii(s);
  return map_case(s, ucasemap_utf8ToUpper, window);
}

std::string to_lower(std::string_view s) { return to_lower(s, CASE_WINDOW); }
std::string to_upper(std::string_view s) { return to_upper(s, CASE_WINDOW); }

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
