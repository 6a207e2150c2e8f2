// The four translation operations and the output block on arbitrary bytes, all in memory: the
// built-in store is made once per process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vyrnak/runedata.h"
#include "vyrnak/text.h"
#include "vyrnak/translator.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyrnak;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const TranslationResult both = english_to_both(input);
  check(!text::first_invalid_utf8(both.roman) && !text::first_invalid_utf8(both.glyphs),
        "results are valid UTF-8");
  check(text::code_point_count(both.glyphs) == text::code_point_count(both.roman),
        "glyph text has the Roman text's length");
  check(english_to_both(input) == both, "a second call gives the same result");
  check(translate_to_vyrnak_with_chant(input) == both && translate_to_vyrnak(input) == both,
        "the window's two English operations equal english_to_both");

  // The explanation covers the same texts, piece by piece.
  std::string explained_english, explained_roman, explained_glyphs;
  explain_to_vyrnak_each(input, [&](ExplainedSegment& segment) {
    explained_english += segment.english;
    explained_roman += segment.roman;
    explained_glyphs += segment.glyphs;
  });
  check(explained_english == both.english && explained_roman == both.roman &&
            explained_glyphs == both.glyphs,
        "the explained segments join to english_to_both");

  // Cut into small pieces, rendered side by side and joined, the text is the same. Two jobs: the
  // calling thread and one pool thread, each with the word memo of its own earlier inputs;
  // each further thread tells nothing more.
  std::string joined;
  for (const std::string& piece : _store().to_vyrnak_pieces(both.english, 2, 1 + size % 13))
    joined += piece;
  check(joined == both.roman, "pieces rendered on several threads join to one pass");

  const std::string block = output_block(both);
  check(!block.empty() && block.back() == '\n', "the block ends in one line feed");

  // Runes back to Roman give the Roman text wherever it is lower-case without "c".
  bool plain = true;
  for (std::size_t i = 0; i < both.roman.size() && plain;) {
    const char32_t c = text::decode_next(both.roman, i);
    if ((c >= U'A' && c <= U'Z') || c == U'c' || c == 0x212A || (c >= 0x16A0 && c <= 0x16FF))
      plain = false;
  }
  if (plain) check(runes_to_roman_block(both.glyphs) == both.roman, "runes give the Roman back");

  const TranslationResult back = glyphs_to_english(input);
  check(glyphs_to_english(input) == back, "glyphs_to_english is deterministic");
  const TranslationResult roman = roman_to_english(input);
  check(roman_to_english(input) == roman, "roman_to_english is deterministic");
  check(text::code_point_count(roman.glyphs) == text::code_point_count(roman.roman),
        "roman_to_english keeps the length in its glyphs");
  const std::string_view mode = input.substr(0, input.size() % 9);
  const TranslationResult detected = detect_and_to_english(input, nullptr, mode);
  check(detected == detect_and_to_english(input, nullptr, mode), "detection is deterministic");
  return 0;
}
