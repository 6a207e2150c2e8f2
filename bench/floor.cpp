// The floor of the filter benchmark: the least work that any filter of this kind does
// for every code point of its input. It reads standard input, decodes UTF-8, asks ICU
// for each code point's general category, maps every ASCII letter through a small
// table (a to z onto the runes of the rune layer) and encodes the result as UTF-8 on
// standard output. It knows no words, sentences or phrases; a translator that does
// more cannot be faster on one core.
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::array<char32_t, 26> LETTER_TABLE = {
    0x16A8, 0x16D2, 0x16B2, 0x16DE, 0x16D6, 0x16A0, 0x16B7, 0x16BA, 0x16C1,
    0x16C3, 0x16B2, 0x16DA, 0x16D7, 0x16BE, 0x16DF, 0x16C8, 0x16E9, 0x16B1,
    0x16CA, 0x16CF, 0x16A2, 0x16A1, 0x16B9, 0x16EA, 0x16E6, 0x16C9,
};

bool is_letter_category(std::int8_t type) {
  return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

bool read_all(int fd, std::string& into) {
  constexpr std::size_t chunk = 1 << 20;
  for (;;) {
    const std::size_t at = into.size();
    into.resize(at + chunk);
    const ssize_t got = ::read(fd, into.data() + at, chunk);
    if (got < 0 && errno == EINTR) {
      into.resize(at);
      continue;
    }
    into.resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got <= 0) return got == 0;
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main() {
  std::string input;
  if (!read_all(0, input)) {
    std::perror("floor: read");
    return 66;
  }
  constexpr std::int32_t buffer_size = 1 << 16;
  std::uint8_t buffer[buffer_size];
  std::int32_t used = 0;
  // ICU counts in 32 bits: the input goes in pieces of at most 1 GiB, each cut before a
  // byte that begins a sequence.
  constexpr std::size_t piece = std::size_t{1} << 30;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = std::min(input.size(), start + piece);
    while (end < input.size() && end > start + 1 &&
           (static_cast<unsigned char>(input[end]) & 0xC0) == 0x80)
      --end;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data() + start);
    const auto length = static_cast<std::int32_t>(end - start);
    for (std::int32_t i = 0; i < length;) {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      if (c < 0) c = 0xFFFD;
      if (is_letter_category(u_charType(c)) && c < 0x80) {
        const UChar32 lower = c | 0x20;
        if (lower >= 'a' && lower <= 'z') c = static_cast<UChar32>(LETTER_TABLE[lower - 'a']);
      }
      U8_APPEND_UNSAFE(buffer, used, c);
      if (used > buffer_size - 4) {
        if (!write_all(1, reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(used)))
          return 74;
        used = 0;
      }
    }
    start = end;
  }
  if (!write_all(1, reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(used)))
    return 74;
  return 0;
}
