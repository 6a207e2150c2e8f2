// The translation facade: the one rule store of the process, line-break
// normalisation, the three written forms of a text, and the output block.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vyrnak/engine.h"
#include "vyrnak/runedata.h"

namespace vyrnak {

struct TranslationResult {
  std::string roman;
  std::string glyphs;
  std::string english;

  bool operator==(const TranslationResult&) const = default;
};

// The store of the process, built (thread-safely) on first use from the base lexicon with
// the override files at their default place. An editor of those files replaces it once it
// has saved them, so that the next operation uses the new tables. Every operation below holds
// a handle to the store it started with until it returns; a reference from _store() is only
// good until the next replacement.
const RuleStore& _store();
std::shared_ptr<const RuleStore> _store_handle();
// Makes store the one that the operations started from now on use; nothing is ignored.
void _replace_store(std::shared_ptr<const RuleStore> store);
// A new store from the override files at the current store's paths, read again.
void _reload_store();

std::string _normalise_newlines(std::string_view text);

TranslationResult english_to_both(std::string_view text, const Options* options = nullptr);
// `jobs`: how many threads the translation of a large text may use; 0, as in the form
// above, means one per hardware thread, and 1 keeps it on the calling thread.
TranslationResult english_to_both(std::string_view text, const Options* options, unsigned jobs);
TranslationResult glyphs_to_english(std::string_view text, const Options* options = nullptr);
TranslationResult roman_to_english(std::string_view text, const Options* options = nullptr);
// The english field of roman_to_english alone, for callers that show nothing else
// (the filter): the glyph text is not made.
std::string roman_to_english_text(std::string_view text);
TranslationResult translate_to_vyrnak_with_chant(std::string_view text,
                                                 const Options* options = nullptr);
// The action "English → Runes" calls this one and shows only the glyphs; the result is
// english_to_both's all the same, so the two actions cannot drift apart.
TranslationResult translate_to_vyrnak(std::string_view text, const Options* options = nullptr);
TranslationResult detect_and_to_english(std::string_view text, const Options* options = nullptr,
                                        std::string_view mode = "auto");

// english_to_both of text, explained: its segments in text order, glyphs filled in. The
// english fields joined give the normalised text, the roman fields the result's roman,
// the glyphs fields its glyphs.
std::vector<ExplainedSegment> explain_to_vyrnak(std::string_view text,
                                                const Options* options = nullptr);
// The same, each segment given to visit as it is made (visit may take its texts);
// nothing is kept.
void explain_to_vyrnak_each(std::string_view text,
                            const std::function<void(ExplainedSegment&)>& visit,
                            const Options* options = nullptr);

// Text found to be valid UTF-8 by check(), so that the operations given it need not
// look again: the filter checks its input itself, to name the first bad byte, and on
// large inputs a second look and a copy cost as much as the rune layer. The operations
// take the text over.
class ValidUtf8 {
 public:
  // The text, or the byte offset of its first ill-formed sequence.
  static std::variant<ValidUtf8, std::size_t> check(std::string text);
  // The same, a large text checked on up to `jobs` threads (0: one per hardware thread).
  static std::variant<ValidUtf8, std::size_t> check(std::string text, unsigned jobs);
  const std::string& text() const { return text_; }
  std::string release() && { return std::move(text_); }

 private:
  explicit ValidUtf8(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

TranslationResult english_to_both(ValidUtf8 text, const Options* options = nullptr);
TranslationResult english_to_both(ValidUtf8 text, const Options* options, unsigned jobs);
TranslationResult translate_to_vyrnak(ValidUtf8 text, const Options* options = nullptr);
TranslationResult detect_and_to_english(ValidUtf8 text, const Options* options = nullptr,
                                        std::string_view mode = "auto");
std::string roman_to_english_text(ValidUtf8 text);
// The english field of detect_and_to_english alone, for the filter: neither of the other
// two texts is made.
std::string detect_and_to_english_text(ValidUtf8 text, std::string_view mode = "auto");

// The output block of a result: "[Vyrnak Roman]" and its text, an empty line,
// "[Vyrnak Glyphs]" and its text (a section only when its text is not empty), the
// whole stripped of whitespace at its end, then one LF.
std::string output_block(const TranslationResult& result);

// The same block as pieces of the result's texts, for writers that avoid a copy;
// joined in order they give output_block. Valid while the result lives.
struct OutputBlockPieces {
  std::array<std::string_view, 8> parts;
  std::size_t count = 0;
  std::span<const std::string_view> view() const { return {parts.data(), count}; }
};
OutputBlockPieces output_block_pieces(const TranslationResult& result);
// Writes the block to out; the caller checks the stream's state.
void write_output_block(const TranslationResult& result, std::ostream& out);

// The output block of english_to_both, and the glyph text of translate_to_vyrnak,
// written to out as they are made: the input is freed once rendered and the glyph text
// is never held whole. The caller checks the stream's state.
void write_english_to_both_block(ValidUtf8 text, std::ostream& out, unsigned jobs = 0);
void write_glyphs(ValidUtf8 text, std::ostream& out, unsigned jobs = 0);

// The standard-input filter: all of in as UTF-8 (ill-formed sequences read as U+FFFD),
// english_to_both, the output block on out and nothing else.
void translate_main(std::istream& in, std::ostream& out);

}  // namespace vyrnak
