// The translation facade: the one rule store of the process, line-break
// normalisation, the three written forms of a text, and the output block.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "vyrnak/engine.h"
#include "vyrnak/runedata.h"

namespace vyrnak {

struct TranslationResult {
  std::string roman;
  std::string glyphs;
  std::string english;

  bool operator==(const TranslationResult&) const = default;
};

// The store of the process, built once (thread-safely) on first use from the
// base lexicon with the override files at their default place.
const RuleStore& _store();

std::string _normalise_newlines(std::string_view text);

TranslationResult english_to_both(std::string_view text, const Options* options = nullptr);
TranslationResult glyphs_to_english(std::string_view text, const Options* options = nullptr);
TranslationResult roman_to_english(std::string_view text, const Options* options = nullptr);
TranslationResult translate_to_vyrnak_with_chant(std::string_view text,
                                                 const Options* options = nullptr);
// Called translate__to_vyrnak in the window's design; C++ reserves double underscores.
TranslationResult translate_to_vyrnak(std::string_view text, const Options* options = nullptr);
TranslationResult detect_and_to_english(std::string_view text, const Options* options = nullptr,
                                        std::string_view mode = "auto");

// "[Vyrnak Roman]" / "[Vyrnak Glyphs]" block of a result, trimmed, with one final LF.
std::string output_block(const TranslationResult& result);

// The standard-input filter: all of in as UTF-8, english_to_both, the output block on out.
void translate_main(std::istream& in, std::ostream& out);

}  // namespace vyrnak
