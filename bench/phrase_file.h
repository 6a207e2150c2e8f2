// A remembered-words file with many phrases, for the load benchmarks: phrases of two to
// four made-up words, all different, each with a made-up Roman value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vyrnak::bench {

// A pronounceable word of two or three syllables from n.
inline std::string made_up_word(std::uint64_t n) {
  static const char* const syllables[] = {"ka", "lo",  "mir", "then", "su",  "gra", "vel", "dor",
                                          "an", "ith", "ru",  "pe",   "sal", "om",  "tur", "wy"};
  std::string word;
  do {
    word += syllables[n % 16];
    n /= 16;
  } while (n != 0 || word.size() < 4);
  return word;
}

// Writes {"phrases": {...}} with `count` phrases to path.
inline void write_phrase_file(const std::string& path, std::size_t count) {
  std::ofstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot write " + path);
  file << "{\"phrases\": {\n";
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t k = 0; k < count; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::size_t words = 2 + state % 3;
    std::string phrase = made_up_word(k);  // the first word alone makes every phrase unique
    for (std::size_t w = 1; w < words; ++w) {
      phrase += ' ';
      phrase += made_up_word((state >> (8 * w)) & 0xFFF);
    }
    file << (k == 0 ? "" : ",\n") << "  \"" << phrase << "\": \"" << made_up_word(state >> 20)
         << " " << made_up_word(k + 7) << "\"";
  }
  file << "\n}}\n";
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace vyrnak::bench
