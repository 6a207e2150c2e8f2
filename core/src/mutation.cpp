// The mutation engine: every choice comes from an integer hash of the word's
// letters, so the same word gives the same Roman word on every run and machine.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/engine.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

constexpr std::uint64_t kHashMultiplier = 131;
constexpr std::uint64_t kHashOffset = 17;
constexpr std::uint64_t kHashModulus = 2147483647;  // 2^31 - 1
constexpr std::uint64_t kSaltMultiplier = 2654435761;
constexpr std::uint64_t kScoreCodeFactor = 97;
constexpr std::uint64_t kScorePositionFactor = 31;
constexpr std::uint64_t kScoreModulus = 997;
constexpr std::size_t kReverseAtMost = 3;
constexpr std::size_t kSecondReorderFrom = 9;
constexpr std::size_t kApostropheFrom = 4;
constexpr std::size_t kMostApostrophes = 2;

// Options of each vowel, in order.
constexpr std::string_view kOptionsA[] = {"a", "ae", "ar"};
constexpr std::string_view kOptionsE[] = {"e", "ei", "ea"};
constexpr std::string_view kOptionsI[] = {"i", "yi"};
constexpr std::string_view kOptionsO[] = {"o", "ou"};
constexpr std::string_view kOptionsU[] = {"u", "ua"};
constexpr std::string_view kOptionsY[] = {"y", "yi"};

struct VowelRow {
  const std::string_view* options = nullptr;
  std::size_t count = 0;
};

constexpr VowelRow vowel_row(char32_t lower) {
  switch (lower) {
    case U'a': return {kOptionsA, 3};
    case U'e': return {kOptionsE, 3};
    case U'i': return {kOptionsI, 2};
    case U'o': return {kOptionsO, 2};
    case U'u': return {kOptionsU, 2};
    case U'y': return {kOptionsY, 2};
    default: return {};
  }
}

// The nine letter pairs that take a mark between their letters.
constexpr std::string_view kDigraphs[] = {"th", "te", "sh", "ch", "st", "ra", "la", "na", "ka"};

bool is_digraph(char32_t first, char32_t second) {
  for (const std::string_view pair : kDigraphs)
    if (first == static_cast<unsigned char>(pair[0]) &&
        second == static_cast<unsigned char>(pair[1]))
      return true;
  return false;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(text::decode_next(s, i));
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) text::append_utf8(out, c);
  return out;
}

// One step of the word hash; the position factor is reduced first so the
// product stays well inside 64 bits for any length.
constexpr std::uint64_t hash_step(std::uint64_t value, std::uint64_t code_point, std::size_t i) {
  const std::uint64_t position = (static_cast<std::uint64_t>(i) + 1) % kHashModulus;
  return (value * kHashMultiplier + ((code_point + kHashOffset) % kHashModulus) * position) %
         kHashModulus;
}

std::uint64_t hash_code_points(std::u32string_view s) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < s.size(); ++i) value = hash_step(value, s[i], i);
  return value;
}

// x mod (2^31 - 1) for x below 2^62, without a division.
constexpr std::uint64_t mod_mersenne31(std::uint64_t x) {
  x = (x & kHashModulus) + (x >> 31);
  x = (x & kHashModulus) + (x >> 31);
  return x >= kHashModulus ? x - kHashModulus : x;
}
static_assert(mod_mersenne31(kHashModulus) == 0 && mod_mersenne31(kHashModulus * 131 + 5) == 5);

// The word hash of an ASCII word: its terms stay far below 2^62 for any word that fits in
// memory, so one reduction per letter is enough.
std::uint64_t hash_ascii_lower(std::string_view s) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    value = mod_mersenne31(value * kHashMultiplier +
                           (static_cast<unsigned char>(s[i]) + kHashOffset) * (i + 1));
  return value;
}

// Arranges the characters after the first by ascending score, ties by position.
// `lowered` holds the code points whose scores count.
template <typename Char>
void arrange_by_score(std::basic_string<Char>& word, const std::u32string_view lowered,
                      std::uint64_t key) {
  const std::size_t rest = word.size() - 1;
  thread_local std::vector<std::uint64_t> order;
  order.clear();
  for (std::size_t j = 0; j < rest; ++j) {
    const std::uint64_t score =
        (lowered[j + 1] * kScoreCodeFactor + j * kScorePositionFactor + key) % kScoreModulus;
    order.push_back((score << 40) | j);  // positions are unique, so the packed keys sort stably
  }
  std::sort(order.begin(), order.end());
  const std::basic_string<Char> original = word;
  for (std::size_t k = 0; k < rest; ++k)
    word[k + 1] = original[(order[k] & ((std::uint64_t{1} << 40) - 1)) + 1];
}

std::uint64_t reorder_key(std::uint64_t hash, int salt) {
  return hash ^ (static_cast<std::uint64_t>(salt) * kSaltMultiplier);
}

// Words up to this many letters are mutated in stack buffers.
constexpr std::size_t kShortWord = 64;

// Keyed reordering of a lower-case ASCII word in place.
void anagram_ascii(char* word, std::size_t n, int salt) {
  if (n < 2) return;
  const std::uint64_t key = reorder_key(hash_ascii_lower({word, n}), salt);
  const std::size_t rest = n - 1;
  // score << 32 | position: positions are unique, so the packed keys sort stably.
  std::uint64_t small[kShortWord];
  std::vector<std::uint64_t> large;
  std::uint64_t* order = small;
  if (rest > kShortWord) {
    large.resize(rest);
    order = large.data();
  }
  for (std::size_t j = 0; j < rest; ++j) {
    const std::uint64_t c = static_cast<unsigned char>(word[j + 1]);
    const std::uint64_t score =
        (c * kScoreCodeFactor + j * kScorePositionFactor + key) % kScoreModulus;
    order[j] = (score << 32) | j;
  }
  if (rest <= 16) {
    for (std::size_t i = 1; i < rest; ++i) {
      const std::uint64_t moving = order[i];
      std::size_t k = i;
      for (; k > 0 && order[k - 1] > moving; --k) order[k] = order[k - 1];
      order[k] = moving;
    }
  } else {
    std::sort(order, order + rest);
  }
  char small_copy[kShortWord];
  std::string large_copy;
  const char* original = small_copy;
  if (n > kShortWord) {
    large_copy.assign(word, n);
    original = large_copy.data();
  } else {
    std::copy(word, word + n, small_copy);
  }
  for (std::size_t k = 0; k < rest; ++k) word[k + 1] = original[(order[k] & 0xFFFFFFFFu) + 1];
}

// Vowel drift, digraph marks and apostrophes of the pipeline in one pass over a
// lower-case ASCII word; gives the same result as the three steps one after another.
// With steps given, appends those of the three that changed the word.
std::string drift_and_mark_ascii(const char* word, std::size_t n, MutationSteps* steps) {
  const std::uint64_t k = hash_ascii_lower({word, n});
  char small[2 * kShortWord];
  std::string large;
  char* drifted = small;
  if (n > kShortWord) {
    large.resize(2 * n);
    drifted = large.data();
  }
  std::size_t length = 0;
  bool vowel_changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const VowelRow row = vowel_row(static_cast<unsigned char>(word[i]));
    if (row.count == 0) {
      drifted[length++] = word[i];
    } else {
      const std::size_t choice = (k + i) % row.count;
      vowel_changed |= choice != 0;
      for (char ch : row.options[choice]) drifted[length++] = ch;
    }
  }
  std::string out;
  out.reserve(length + kMostApostrophes * APOS.size());
  std::size_t marks = 0;
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(drifted[i]);
    if (i + 1 < length && is_digraph(static_cast<unsigned char>(drifted[i]),
                                     static_cast<unsigned char>(drifted[i + 1]))) {
      if (marks < kMostApostrophes) out.append(APOS);
      ++marks;
    }
  }
  const bool apostrophe = marks == 0 && length >= kApostropheFrom;
  if (apostrophe) out.insert(1, APOS);
  if (steps != nullptr) {
    if (vowel_changed) steps->add(MutationSteps::vowel_drift);
    if (marks > 0) steps->add(MutationSteps::digraph_marks);
    if (apostrophe) steps->add(MutationSteps::apostrophe);
    if (marks > kMostApostrophes) steps->add(MutationSteps::apostrophes_trimmed);
  }
  return out;
}

constexpr std::string_view kStepNames[] = {"reverse",       "reorder 1",          "reorder 2",
                                           "half rotation", "vowel drift",        "digraph marks",
                                           "apostrophe",    "apostrophes trimmed"};

// Every set of steps spelled out once, at compile time: 256 short lists of names side by
// side, each bit set in half of the sets.
struct StepNameLists {
  std::array<std::string_view, 256 * std::size(kStepNames) / 2> names{};
  std::array<std::uint16_t, 257> starts{};
};

constexpr StepNameLists kStepNameLists = [] {
  StepNameLists lists;
  std::size_t at = 0;
  for (std::size_t bits = 0; bits < 256; ++bits) {
    lists.starts[bits] = static_cast<std::uint16_t>(at);
    for (std::size_t k = 0; k < std::size(kStepNames); ++k)
      if (bits & (std::size_t{1} << k)) lists.names[at++] = kStepNames[k];
  }
  lists.starts[256] = static_cast<std::uint16_t>(at);
  return lists;
}();

}  // namespace

std::span<const std::string_view> MutationSteps::names() const {
  const std::size_t start = kStepNameLists.starts[bits_];
  return {kStepNameLists.names.data() + start, kStepNameLists.starts[bits_ + 1u] - start};
}

std::string _clean_letters(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (text::is_ascii_letter(static_cast<unsigned char>(ch))) out.push_back(ch);
  return out;
}

std::uint64_t _det_key(std::string_view text) {
  if (text::is_ascii(text)) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      value = hash_step(value, c, i);
    }
    return value;
  }
  return hash_code_points(decode(text::to_lower(text)));
}

std::string _internal_anagram_preserve_first(std::string_view word, int salt) {
  std::u32string chars = decode(word);
  if (chars.size() < 2) return std::string(word);
  std::u32string lowered = chars;
  for (char32_t& c : lowered) c = text::simple_lower(c);
  arrange_by_score(chars, lowered, reorder_key(_det_key(word), salt));
  return encode(chars);
}

std::string _half_rotation(std::string_view word) {
  std::u32string chars = decode(word);
  std::rotate(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(chars.size() / 2),
              chars.end());
  return encode(chars);
}

std::string _vowel_drift(std::string_view word) {
  const std::uint64_t k = _det_key(word);
  std::string out;
  std::size_t i = 0;
  for (std::size_t at = 0; at < word.size(); ++i) {
    const std::size_t start = at;
    const char32_t c = text::decode_next(word, at);
    const std::string lower =
        c < 0x80 ? std::string(1, static_cast<char>(text::simple_lower(c))) : text::lower_of(c);
    const VowelRow row =
        lower.size() == 1 ? vowel_row(static_cast<unsigned char>(lower[0])) : VowelRow{};
    if (row.count == 0)
      out.append(word.substr(start, at - start));
    else
      out.append(row.options[(k + i) % row.count]);
  }
  return out;
}

std::string _apply_digraph_marks(std::string_view word) {
  // A mark only ever stands between the two letters of a pair and no pair holds
  // a mark, so every rule sees exactly the adjacent pairs of the input: one pass
  // gives what the nine rules give one after another.
  std::string out;
  out.reserve(word.size() + 8);
  char32_t previous = 0;
  std::size_t previous_at = 0;  // where the previous character starts in out
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t start = at;
    const char32_t c = text::decode_next(word, at);
    const char32_t lower = text::simple_lower(c);
    if (start > 0 && is_digraph(previous, lower)) {
      out.resize(previous_at);
      text::append_utf8(out, previous);  // the pair is written in lower case
      out.append(APOS);
      previous_at = out.size();
      text::append_utf8(out, lower);
    } else {
      previous_at = out.size();
      out.append(word.substr(start, at - start));
    }
    previous = lower;
  }
  return out;
}

std::string _inject_apostrophes(std::string_view word) {
  std::string out(word);
  if (out.find(APOS) == std::string::npos) {
    std::size_t letters = 0;
    for (char ch : out) letters += text::is_ascii_letter(static_cast<unsigned char>(ch));
    if (letters >= kApostropheFrom) {
      std::size_t first = 0;
      text::decode_next(out, first);
      out.insert(first, APOS);
    }
  }
  std::size_t count = 0;
  for (std::size_t at = out.find(APOS); at != std::string::npos; at = out.find(APOS, at + 1))
    ++count;
  while (count > kMostApostrophes) {
    out.erase(out.rfind(APOS), APOS.size());
    --count;
  }
  return out;
}

std::string _preserve_caps(std::string_view source, std::string_view output) {
  if (source.empty() || output.empty()) return std::string(output);
  if (text::is_ascii(source)) {
    bool upper = false, lower = false;
    for (char ch : source) {
      upper |= (ch >= 'A' && ch <= 'Z');
      lower |= (ch >= 'a' && ch <= 'z');
    }
    if (upper && !lower) return text::to_upper(output);
    if (!(source[0] >= 'A' && source[0] <= 'Z')) return std::string(output);
  } else if (text::is_all_upper(source)) {
    return text::to_upper(output);
  }
  std::size_t at = 0;
  if (!text::is_upper_letter(text::decode_next(source, at))) return std::string(output);
  std::size_t first_end = 0;
  const char32_t first = text::decode_next(output, first_end);
  std::string out = first < 0x80 ? std::string(1, static_cast<char>(text::simple_upper(first)))
                                 : text::upper_of(first);
  out.append(output.substr(first_end));
  return out;
}

std::string _elongate_final_vowel(std::string_view word) {
  const std::size_t at = word.find_last_of("aeiouyAEIOUY");
  std::string out(word);
  if (at == std::string_view::npos)
    out.push_back('a');
  else
    out.insert(at + 1, 1, word[at]);
  return out;
}

std::string RuleStore::_mutate_word(std::string_view token, MutationSteps* steps) const {
  std::size_t letters = 0;
  for (char ch : token) letters += text::is_ascii_letter(static_cast<unsigned char>(ch));
  if (letters == 0) return std::string(token);

  char small[kShortWord];
  std::string large;
  char* working = small;
  if (letters > kShortWord) {
    large.resize(letters);
    working = large.data();
  }
  std::size_t n = 0;
  for (char ch : token) {
    const auto c = static_cast<unsigned char>(ch);
    if (text::is_ascii_letter(c)) working[n++] = static_cast<char>(c | 0x20);
  }

  // Each step is told to steps when it changed the word.
  std::string before;
  const auto step = [&](MutationSteps::Step name, auto&& change) {
    if (steps != nullptr) before.assign(working, n);
    change();
    if (steps != nullptr && before != std::string_view(working, n)) steps->add(name);
  };
  if (letters <= kReverseAtMost)
    step(MutationSteps::reverse, [&] { std::reverse(working, working + n); });
  else
    step(MutationSteps::reorder_1, [&] { anagram_ascii(working, n, 1); });
  if (letters >= kSecondReorderFrom) {
    step(MutationSteps::reorder_2, [&] { anagram_ascii(working, n, 2); });
    step(MutationSteps::half_rotation, [&] { std::rotate(working, working + n / 2, working + n); });
  }
  std::string out = drift_and_mark_ascii(working, n, steps);

  if (text::is_ascii(token)) {
    // Case of an ASCII source: all upper-case, or a capital first letter.
    bool upper = false, lower = false;
    for (char ch : token) {
      upper |= (ch >= 'A' && ch <= 'Z');
      lower |= (ch >= 'a' && ch <= 'z');
    }
    if (upper && !lower) {
      for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    } else if (token[0] >= 'A' && token[0] <= 'Z') {
      out[0] = static_cast<char>(out[0] - 32);
    }
    return out;
  }
  return _preserve_caps(token, out);
}

}  // namespace vyrnak
