#include "vyrnak/runedata.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's own wrappers of the byte permutes pass an undefined vector through and then
// warn of it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace vyrnak {
namespace {

// If this fails, the compiler read this file in an encoding other than UTF-8.
static_assert(U'ᚨ' == 0x16A8 && sizeof(u8"ᚨ") == 4, "source file must be read as UTF-8");

constexpr char32_t RUNIC_FIRST = 0x16A0;  // the Runic block, U+16A0..U+16FF
constexpr char32_t RUNIC_LAST = 0x16FF;
constexpr char32_t KELVIN_SIGN = 0x212A;  // its lower-case form is "k"

}  // namespace

constexpr std::array<std::pair<char, char32_t>, 26> ROMAN_TO_RUNE = {{
    {'a', U'ᚨ'},  // U+16A8 RUNIC LETTER ANSUZ A
    {'b', U'ᛒ'},  // U+16D2 RUNIC LETTER BERKANAN BEORC BJARKAN B
    {'c', U'ᚲ'},  // U+16B2 RUNIC LETTER KAUNA
    {'d', U'ᛞ'},  // U+16DE RUNIC LETTER DAGAZ DAEG D
    {'e', U'ᛖ'},  // U+16D6 RUNIC LETTER EHWAZ EH E
    {'f', U'ᚠ'},  // U+16A0 RUNIC LETTER FEHU FEOH FE F
    {'g', U'ᚷ'},  // U+16B7 RUNIC LETTER GEBO GYFU G
    {'h', U'ᚺ'},  // U+16BA RUNIC LETTER HAGLAZ H
    {'i', U'ᛁ'},  // U+16C1 RUNIC LETTER ISAZ IS ISS I
    {'j', U'ᛃ'},  // U+16C3 RUNIC LETTER JERAN J
    {'k', U'ᚲ'},  // U+16B2 RUNIC LETTER KAUNA (shared with "c")
    {'l', U'ᛚ'},  // U+16DA RUNIC LETTER LAUKAZ LAGU LOGR L
    {'m', U'ᛗ'},  // U+16D7 RUNIC LETTER MANNAZ MAN M
    {'n', U'ᚾ'},  // U+16BE RUNIC LETTER NAUDIZ NYD NAUD N
    {'o', U'ᛟ'},  // U+16DF RUNIC LETTER OTHALAN ETHEL O
    {'p', U'ᛈ'},  // U+16C8 RUNIC LETTER PERTHO PEORTH P
    {'q', U'ᛩ'},  // U+16E9 RUNIC LETTER Q
    {'r', U'ᚱ'},  // U+16B1 RUNIC LETTER RAIDO RAD REID R
    {'s', U'ᛊ'},  // U+16CA RUNIC LETTER SOWILO S
    {'t', U'ᛏ'},  // U+16CF RUNIC LETTER TIWAZ TIR TYR T
    {'u', U'ᚢ'},  // U+16A2 RUNIC LETTER URUZ UR U
    {'v', U'ᚡ'},  // U+16A1 RUNIC LETTER V
    {'w', U'ᚹ'},  // U+16B9 RUNIC LETTER WUNJO WYNN W
    {'x', U'ᛪ'},  // U+16EA RUNIC LETTER X
    {'y', U'ᛦ'},  // U+16E6 RUNIC LETTER LONG-BRANCH-YR
    {'z', U'ᛉ'},  // U+16C9 RUNIC LETTER ALGIZ EOLHX
}};

namespace {

// The inverse, walking the rows from a to z: a rune keeps the place where it first
// appears and takes the letter of its last row, so U+16B2 gives "k", never "c".
constexpr std::array<std::pair<char32_t, char>, 25> invert(
    const std::array<std::pair<char, char32_t>, 26>& rows) {
  std::array<std::pair<char32_t, char>, 25> inverse{};
  std::size_t used = 0;
  for (const auto& [letter, rune] : rows) {
    std::size_t at = 0;
    while (at < used && inverse[at].first != rune) ++at;
    if (at == used) ++used;  // a new rune; a full table fails the constant evaluation
    inverse.at(at) = {rune, letter};
  }
  return inverse;
}

}  // namespace

constexpr std::array<std::pair<char32_t, char>, 25> RUNE_TO_ROMAN = invert(ROMAN_TO_RUNE);

namespace {

// The Runic block as its code chart lays it out: the letter each table rune gives
// back, 0 for a code point that stands in neither table.
// clang-format off
constexpr std::array<char, 96> RUNIC_CHART = {
//  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    'f', 'v', 'u', 0,   0,   0,   0,   0,   'a', 0,   0,   0,   0,   0,   0,   0,    // U+16A0 ᚠᚡᚢ     ᚨ
    0,   'r', 'k', 0,   0,   0,   0,   'g', 0,   'w', 'h', 0,   0,   0,   'n', 0,    // U+16B0  ᚱᚲ    ᚷ ᚹᚺ   ᚾ
    0,   'i', 0,   'j', 0,   0,   0,   0,   'p', 'z', 's', 0,   0,   0,   0,   't',  // U+16C0  ᛁ ᛃ    ᛈᛉᛊ    ᛏ
    0,   0,   'b', 0,   0,   0,   'e', 'm', 0,   0,   'l', 0,   0,   0,   'd', 'o',  // U+16D0   ᛒ   ᛖᛗ  ᛚ   ᛞᛟ
    0,   0,   0,   0,   0,   0,   'y', 0,   0,   'q', 'x', 0,   0,   0,   0,   0,    // U+16E0       ᛦ  ᛩᛪ
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // U+16F0
};
// clang-format on

constexpr bool chart_matches_table() {
  std::size_t runes_in_chart = 0;
  for (char letter : RUNIC_CHART) runes_in_chart += letter != 0;
  if (runes_in_chart != RUNE_TO_ROMAN.size()) return false;
  for (const auto& [rune, letter] : RUNE_TO_ROMAN)
    if (rune < RUNIC_FIRST || rune > RUNIC_LAST || RUNIC_CHART[rune - RUNIC_FIRST] != letter)
      return false;
  return true;
}
static_assert(chart_matches_table(), "the code chart and ROMAN_TO_RUNE disagree");

constexpr bool rows_in_alphabetical_order() {
  for (std::size_t i = 0; i < ROMAN_TO_RUNE.size(); ++i)
    if (ROMAN_TO_RUNE[i].first != static_cast<char>('a' + i)) return false;
  return true;
}
static_assert(rows_in_alphabetical_order(), "ROMAN_TO_RUNE is looked up by letter - 'a'");

// UTF-8 of a rune: always three bytes, E1 9A xx or E1 9B xx.
struct Utf8Rune {
  char bytes[3] = {};
  bool present = false;
};

constexpr Utf8Rune encode_rune(char32_t rune) {
  return {{static_cast<char>(0xE0 | (rune >> 12)), static_cast<char>(0x80 | ((rune >> 6) & 0x3F)),
           static_cast<char>(0x80 | (rune & 0x3F))},
          true};
}

// Rune of every ASCII byte that has one, upper case included.
constexpr std::array<Utf8Rune, 128> make_ascii_runes() {
  std::array<Utf8Rune, 128> runes{};
  for (const auto& [letter, rune] : ROMAN_TO_RUNE) {
    runes[static_cast<unsigned char>(letter)] = encode_rune(rune);
    runes[static_cast<unsigned char>(letter - 'a' + 'A')] = encode_rune(rune);
  }
  return runes;
}
constexpr auto ASCII_RUNES = make_ascii_runes();

// What each byte of Roman text becomes, as the four bytes that are stored for it: its
// rune's three bytes or the byte itself first, then bytes that the next store covers, of
// which one holds by how much the output advances. One load, one store and a shift a byte.
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr int kLengthShift = kLittle ? 24 : 0;

constexpr std::uint32_t pack_output(const char* bytes, std::uint32_t length) {
  std::uint32_t packed = length << kLengthShift;
  for (std::uint32_t k = 0; k < length; ++k) {
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    packed |= byte << (kLittle ? 8 * k : 24 - 8 * k);
  }
  return packed;
}

constexpr std::array<std::uint32_t, 256> make_byte_outputs() {
  std::array<std::uint32_t, 256> outputs{};
  for (std::size_t byte = 0; byte < outputs.size(); ++byte) {
    if (byte < ASCII_RUNES.size() && ASCII_RUNES[byte].present) {
      outputs[byte] = pack_output(ASCII_RUNES[byte].bytes, 3);
    } else {
      const char alone = static_cast<char>(byte);
      outputs[byte] = pack_output(&alone, 1);
    }
  }
  return outputs;
}
constexpr auto BYTE_OUTPUTS = make_byte_outputs();

constexpr std::size_t output_length(std::uint32_t packed) {
  return (packed >> kLengthShift) & 0xFF;
}

constexpr Utf8Rune KAUNA = encode_rune(U'ᚲ');

constexpr bool is_ascii_letter_byte(unsigned char byte) {
  return static_cast<unsigned char>((byte | 0x20) - 'a') < 26;
}

}  // namespace

char32_t _map_char_to_rune(char32_t c, std::optional<std::string_view> /*rune_style*/) {
  // The code points whose lower-case form alone is one table letter: a-z, A-Z and
  // the Kelvin sign. U+0130 lower-cases to two code points and so is not among them.
  if (c < ASCII_RUNES.size() && ASCII_RUNES[c].present) {
    const char32_t lower = c | 0x20;
    return ROMAN_TO_RUNE[lower - U'a'].second;
  }
  if (c == KELVIN_SIGN) return U'ᚲ';
  return c;
}

char32_t _map_rune_to_char(char32_t c) {
  if (c >= RUNIC_FIRST && c <= RUNIC_LAST && RUNIC_CHART[c - RUNIC_FIRST] != 0)
    return static_cast<char32_t>(RUNIC_CHART[c - RUNIC_FIRST]);
  return c;
}

// A letter's rune takes three bytes instead of one; so does the Kelvin sign's, as itself.
std::size_t runes_size(std::string_view text) {
  std::size_t letters = 0;
  for (const char ch : text) letters += is_ascii_letter_byte(static_cast<unsigned char>(ch));
  return text.size() + 2 * letters;
}

// Works on UTF-8 bytes: only ASCII letters and the Kelvin sign change, every other
// byte is copied, so the output keeps the input's code points in place (ill-formed
// bytes too, unchanged).
namespace {

// The conversion one byte, or eight, at a time, from `from` to `end`.
char* roman_to_runes_bytewise(const char* from, const char* const end, char* to) {
  const auto step = [&](auto&& put) {
    const auto byte = static_cast<unsigned char>(*from);
    // U+212A is E2 84 AA; E2 only ever leads a sequence, so a match is the whole code point.
    if (byte == 0xE2 && end - from >= 3 && from[1] == '\x84' && from[2] == '\xAA') {
      std::memcpy(to, KAUNA.bytes, 3);
      to += 3;
      from += 3;
      return;
    }
    put(BYTE_OUTPUTS[byte]);
    ++from;
  };
  const auto put_four = [&](std::uint32_t output) {
    std::memcpy(to, &output, 4);
    to += output_length(output);
  };
  // Eight bytes go without a test on each when none of the eight after the first is 84,
  // the second byte of a Kelvin sign: no sign then begins among them. Every store of four
  // bytes still has four input bytes from its own on.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  while (end - from >= 12) {
    std::uint64_t next;
    std::memcpy(&next, from + 1, sizeof next);
    const std::uint64_t x = next ^ (kOnes * 0x84);
    if ((x - kOnes) & ~x & kHighs) {
      step(put_four);
      continue;
    }
    for (int k = 0; k < 8; ++k) put_four(BYTE_OUTPUTS[static_cast<unsigned char>(from[k])]);
    from += 8;
  }
  // Four bytes are written at a time while at least four input bytes remain, since
  // every input byte gives at least one output byte; the last ones exactly.
  while (end - from >= 4) step(put_four);
  while (from < end)
    step([&](std::uint32_t output) {
      const std::size_t length = output_length(output);
      char bytes[4];
      std::memcpy(bytes, &output, 4);
      std::memcpy(to, bytes, length);
      to += length;
    });
  return to;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen bytes at a time where the processor can: each byte is spread to three places,
// its rune's three bytes or itself and two that are dropped, and the kept ones are packed
// side by side. Sixteen bytes where a Kelvin sign begins go bytewise.
// Masked stores write exactly the output's bytes, so the room stays exactly its size.
constexpr auto make_rune_byte_table(int which) {
  std::array<char, 64> table{};
  for (std::size_t k = 0; k < ROMAN_TO_RUNE.size(); ++k)
    table[k] = encode_rune(ROMAN_TO_RUNE[k].second).bytes[which];
  return table;
}
constexpr auto RUNE_SECOND_BYTES = make_rune_byte_table(1);
constexpr auto RUNE_THIRD_BYTES = make_rune_byte_table(2);
static_assert(encode_rune(ROMAN_TO_RUNE[0].second).bytes[0] == '\xE1' &&
              encode_rune(ROMAN_TO_RUNE[25].second).bytes[0] == '\xE1');

// Byte 3i of the spread gets byte i of the first plane, 3i + 1 of the second, 3i + 2 of
// the third; the planes lie in lanes 0, 1 and 2.
constexpr auto make_spread_order() {
  std::array<char, 64> order{};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k)
      order[static_cast<std::size_t>(3 * i + k)] = static_cast<char>(16 * k + i);
  return order;
}
constexpr auto SPREAD_ORDER = make_spread_order();

[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2")]] char* roman_to_runes_wide(
    const char* from, const char* const end, char* to) {
  const __m512i second = _mm512_loadu_si512(RUNE_SECOND_BYTES.data());
  const __m512i third = _mm512_loadu_si512(RUNE_THIRD_BYTES.data());
  const __m512i order = _mm512_loadu_si512(SPREAD_ORDER.data());
  const __m128i lead = _mm_set1_epi8('\xE1');
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i a = _mm_set1_epi8('a');
  const __m128i letters = _mm_set1_epi8(26);
  const __m128i kelvin_lead = _mm_set1_epi8('\xE2');
  constexpr std::uint64_t kFirsts = 0x0000249249249249ull;  // bits 3i, i < 16
  const __m128i kelvin_second = _mm_set1_epi8('\x84');
  const __m128i kelvin_third = _mm_set1_epi8('\xAA');
  while (end - from >= 18) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto at = [from](int k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    };
    if ((_mm_cmpeq_epi8_mask(bytes, kelvin_lead) & _mm_cmpeq_epi8_mask(at(1), kelvin_second) &
         _mm_cmpeq_epi8_mask(at(2), kelvin_third)) != 0) {
      // Bytewise, up to a byte that continues no sequence: no Kelvin sign spans the cut.
      const char* stop = from + 16;
      while (stop < end && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80) ++stop;
      to = roman_to_runes_bytewise(from, stop, to);
      from = stop;
      continue;
    }
    const __m128i rank = _mm_sub_epi8(_mm_or_si128(bytes, case_bit), a);
    const auto is_letter = static_cast<std::uint64_t>(_mm_cmplt_epu8_mask(rank, letters));
    const __m512i wide_rank = _mm512_zextsi128_si512(rank);
    const __m128i firsts = _mm_mask_blend_epi8(static_cast<__mmask16>(is_letter), bytes, lead);
    __m512i planes = _mm512_zextsi128_si512(firsts);
    planes = _mm512_inserti32x4(
        planes, _mm512_castsi512_si128(_mm512_permutexvar_epi8(wide_rank, second)), 1);
    planes = _mm512_inserti32x4(
        planes, _mm512_castsi512_si128(_mm512_permutexvar_epi8(wide_rank, third)), 2);
    const __m512i spread = _mm512_permutexvar_epi8(order, planes);
    const std::uint64_t keep =
        kFirsts | _pdep_u64(is_letter, kFirsts << 1) | _pdep_u64(is_letter, kFirsts << 2);
    const __m512i packed = _mm512_maskz_compress_epi8(keep, spread);
    const auto length = 16 + 2 * static_cast<unsigned>(std::popcount(is_letter));
    _mm512_mask_storeu_epi8(to, (std::uint64_t{1} << length) - 1, packed);
    to += length;
    from += 16;
  }
  return roman_to_runes_bytewise(from, end, to);
}

bool has_wide_runes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
}
#endif

}  // namespace

char* _roman_to_runes_bytewise(std::string_view text, char* to) {
  return roman_to_runes_bytewise(text.data(), text.data() + text.size(), to);
}

char* roman_to_runes_into(std::string_view text, char* to) {
  const char* const from = text.data();
  const char* const end = from + text.size();
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = has_wide_runes();
  if (wide) return roman_to_runes_wide(from, end, to);
#endif
  return roman_to_runes_bytewise(from, end, to);
}

std::string roman_to_runes_block(std::string_view text, const Options* options) {
  std::string out;
  roman_to_runes_into(out, text, options);
  return out;
}

void roman_to_runes_into(std::string& out, std::string_view text, const Options* options) {
  std::optional<std::string_view> rune_style;
  if (options != nullptr) {
    if (const auto it = options->find("rune_style"); it != options->end()) rune_style = it->second;
  }
  (void)rune_style;  // accepted for the window's sake; no rune depends on it

  out.resize(runes_size(text));
  roman_to_runes_into(text, out.data());
}

// The Runic block U+16A0..U+16FF is E1 9A A0..BF and E1 9B 80..BF in UTF-8; E1 only
// ever leads a sequence, so these three bytes are always one whole code point.
std::string runes_to_roman_block(std::string_view text) {
  std::string out(text.size(), '\0');  // never longer: a rune's letter takes one byte of three
  char* to = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE1' && i + 2 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80) {
        const char32_t c = 0x1000 | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
        if (const char32_t letter = _map_rune_to_char(c); letter != c) {
          *to++ = static_cast<char>(letter);
          i += 2;
          continue;
        }
      }
    }
    *to++ = text[i];
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace vyrnak
