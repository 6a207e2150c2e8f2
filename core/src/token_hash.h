// The hash of a word token for the per-thread word memos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vyrnak {

namespace token_hash_detail {

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

__extension__ typedef unsigned __int128 Wide;

// The high and low halves of the full product, folded.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace token_hash_detail

// Tokens are short: up to 16 bytes are read as two overlapping words (or halves, or the
// first, middle and last byte), with no loop over the bytes and no branch on each, and
// every byte counts. Longer tokens go eight bytes at a time.
inline std::uint64_t token_hash(std::string_view s) {
  using namespace token_hash_detail;
  const char* const p = s.data();
  const std::size_t n = s.size();
  std::uint64_t a;
  std::uint64_t b;
  if (n >= 8) {
    std::uint64_t h = n;
    std::size_t i = 0;
    for (; i + 16 < n; i += 8) h = mix(h ^ load8(p + i), 0x8EBC6AF09C88C6E3ull);
    a = h ^ load8(p + i);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    a = (load4(p) << 32) | load4(p + n - 4);
    b = n;
  } else if (n > 0) {
    a = (static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
        (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
        static_cast<unsigned char>(p[n - 1]);
    b = n;
  } else {
    a = 0;
    b = 0;
  }
  return mix(a, b ^ (n << 56));
}

// Whether the token's bytes are at a (which holds at least as many). Tokens are short:
// whole words compared, overlapping at the end, beat a call of memcmp.
inline bool same_token_bytes(const char* a, std::string_view b) {
  using namespace token_hash_detail;
  const std::size_t n = b.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(a + i) != load8(b.data() + i)) return false;
    return load8(a + n - 8) == load8(b.data() + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b.data()) && load4(a + n - 4) == load4(b.data() + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace vyrnak
