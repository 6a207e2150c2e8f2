// The hash of a word token for the per-thread word memos.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vyrnak {

// Eight bytes at a time, then the last few gathered into one word: tokens are short,
// and a hash that multiplies once per byte costs more than the lookup it leads to.
inline std::uint64_t token_hash(std::string_view s) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = s.size() * 0xC2B2AE3D27D4EB4Full;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    h = (h ^ word) * kMultiplier;
  }
  std::uint64_t last = 0;
  for (; i < s.size(); ++i) last = (last << 8) | static_cast<unsigned char>(s[i]);
  h = (h ^ last) * kMultiplier;
  return h ^ (h >> 31);
}

}  // namespace vyrnak
