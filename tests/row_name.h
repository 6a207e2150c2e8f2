// Short GoogleTest names for table rows, made from a row's own text, for tables whose rows
// carry no name: ASCII letters and digits stay, a code point beyond ASCII reads "U" and its
// hexadecimal number, a leading "-" reads "minus", every other run of characters becomes one
// "_" (none at either end), and the empty text reads "empty".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vyrnak::test {

inline std::string row_name(std::string_view text) {
  std::string name;
  if (text.starts_with('-')) name = "minus";
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool ascii_word = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= 'a' && byte <= 'z');
    if (byte < 0x80 && !ascii_word) {
      gap = !name.empty();
      ++i;
      continue;
    }
    if (gap) name += '_';
    gap = false;
    if (byte < 0x80) {
      name += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A UTF-8 sequence; test tables hold valid UTF-8, so its length follows from the first byte.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    std::uint32_t code_point = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    char hex[12];
    std::snprintf(hex, sizeof hex, "U%04X", static_cast<unsigned>(code_point));
    name += hex;
    i += length;
  }
  return name.empty() ? "empty" : name;
}

}  // namespace vyrnak::test
