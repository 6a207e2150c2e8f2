// Remembered-phrase protection: an Aho-Corasick automaton over the case-folded
// phrase keys, built once per store, and the greedy placement of placeholders.
// Private to the translation core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/engine.h"

namespace vyrnak {

struct PhraseIndex {
  struct Phrase {
    std::string_view value;  // the Roman text, as written in the file: the table's own
    std::size_t length = 0;  // key length in code points
    std::size_t entry = 0;   // its place in the store's table of phrases
  };

  // Priority order: longest key first, file order among keys of equal length.
  std::vector<Phrase> phrases;
  std::span<const std::uint32_t> terminal;  // the trie node where each phrase's key ends

  // The automaton. Node 0 is the root; edges of node v are
  // [edge_begin[v], edge_begin[v + 1]), sorted by label.
  std::span<const std::uint32_t> edge_begin;
  std::span<const char32_t> edge_label;
  std::span<const std::uint32_t> edge_target;
  std::array<std::uint32_t, 128> root_ascii{};  // 0 = no edge
  std::span<const std::uint32_t> fail;
  std::span<const std::uint32_t> dict;      // nearest terminal on the fail chain, 0 = none
  std::span<const std::int32_t> phrase_at;  // priority rank ending here, -1 = none

  // Where the arrays above lie: the index's own vectors, or a compiled cache that it maps.
  std::shared_ptr<const void> storage;
  struct Arrays {
    std::vector<std::uint32_t> terminal, edge_begin, edge_target, fail, dict;
    std::vector<char32_t> edge_label;
    std::vector<std::int32_t> phrase_at;
  };
  // Takes arrays over as its storage and points the views at them.
  void own(std::shared_ptr<Arrays> arrays);

  bool empty() const { return phrases.empty(); }
  std::uint32_t step(std::uint32_t node, char32_t folded) const;

 private:
  std::uint32_t child(std::uint32_t node, char32_t folded) const;
};

namespace phrase_search {

// Two code points match when their folds are equal: the simple upper-case form of
// the simple lower-case form.
char32_t fold(char32_t c);

// Internal placeholder: three bytes that valid UTF-8 never holds, shaped like
// "§§N§§" for every rule of the rendering: a symbol, a word character that is no
// letter, a symbol.
inline constexpr unsigned char MARK_SENTINEL = 0xFE;
inline constexpr unsigned char WORD_SENTINEL = 0xFD;
inline constexpr std::string_view SENTINEL = "\xFE\xFD\xFE";

// The text with every placeholder written as SENTINEL, and the rank of each
// placeholder's phrase in text order. No placeholder: both are empty and the text
// is the input unchanged.
struct SentinelText {
  std::string text;
  std::vector<std::uint32_t> phrases;
};

// The bytes of the text that a placeholder stands for.
struct PhraseSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Protects the phrases of valid UTF-8 text with sentinels; with spans given, appends
// what each sentinel stands for, in text order.
SentinelText protect_with_sentinels(const PhraseIndex& index, std::string_view text,
                                    std::vector<PhraseSpan>* spans = nullptr);

// The same with the visible "§§N§§" placeholders, N in order of issue.
ProtectedText protect_with_numbers(const PhraseIndex& index, std::string_view text);

// Puts the phrase values back in place of the sentinels of rendered text, the k-th
// sentinel taking the k-th phrase; every other byte is copied.
std::string restore_sentinels(const PhraseIndex& index, std::string_view rendered,
                              std::span<const std::uint32_t> phrases);

}  // namespace phrase_search
}  // namespace vyrnak
