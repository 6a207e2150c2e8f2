// The word-level engine: the rule store with its override layers, the
// deterministic mutation engine for unknown words, and the Roman rendering of
// whole texts. Every text is UTF-8; lengths and positions count code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyrnak/json_text.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"

namespace vyrnak {

inline constexpr std::string_view APOS = "\u2019";
inline constexpr std::string_view ARCANE_STRESS = ":";
inline constexpr std::string_view ARCANE_BIND_L = "~";
inline constexpr std::string_view ARCANE_BIND_R = "~";
inline constexpr std::string_view INVOCATION_DOT = "\u00B7";

// The eleven abstract English words, lower-case.
extern const std::unordered_set<std::string_view> ABSTRACT_WORDS;

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// A table built from pairs: each key keeps the place of its first appearance
// and takes the value of its last.
class OrderedTable {
 public:
  using Entry = std::pair<std::string, std::string>;

  OrderedTable() = default;
  OrderedTable(std::initializer_list<Entry> pairs);

  // A table of count entries, the k-th given by entry_at(k) as its key and value, made as
  // inserting them in order would make it; when the keys all differ, the entries and the index
  // are made side by side, on two threads when `aside`.
  static OrderedTable from_distinct(
      std::size_t count,
      const std::function<std::pair<std::string_view, std::string_view>(std::size_t)>& entry_at,
      bool aside);

  void insert(std::string key, std::string value);
  // Room for so many entries, so that a large table is not rehashed on the way.
  void reserve(std::size_t entries);
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  // The index: open addressing over the entries' places, so that a large table costs no
  // allocation per entry. A slot holds the place + 1 (0: empty) and some bits of the hash.
  struct Slot {
    std::uint32_t place = 0;
    std::uint32_t tag = 0;
  };
  // The slot of key: its entry's, or the empty one where it would go. key_at(k) is the key of
  // the k-th entry.
  template <typename KeyAt>
  Slot& slot_of(std::string_view key, std::size_t hash, KeyAt&& key_at);
  void grow_to(std::size_t entries);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

// A set of texts that is built once and then only asked: the texts lie side by side in one
// buffer and an open-addressing table finds them, so a large set costs no allocation per text.
class TextSet {
 public:
  TextSet() = default;
  TextSet(std::initializer_list<std::string_view> texts);

  void reserve(std::size_t texts, std::size_t bytes);
  void insert(std::string_view text);
  bool contains(std::string_view text) const;
  std::size_t size() const { return begins_.size() - 1; }
  bool empty() const { return size() == 0; }
  // The same texts, in whatever order they were inserted.
  friend bool operator==(const TextSet& a, const TextSet& b);

 private:
  std::string_view text_at(std::size_t k) const {
    return std::string_view(bytes_).substr(begins_[k], begins_[k + 1] - begins_[k]);
  }
  std::size_t slot_of(std::string_view text, std::size_t hash) const;
  void grow_to(std::size_t texts);

  std::string bytes_;
  std::vector<std::size_t> begins_{0};  // text k is [begins_[k], begins_[k + 1])
  std::vector<std::uint32_t> slots_;    // place + 1; 0: empty
};

// One token: a maximal run of word characters, or a maximal run of other code
// points. A word token is a run made only of letters.
struct Token {
  std::string_view text;
  bool word_chars = false;  // a run of word characters
  bool is_word = false;     // ... made only of letters
  std::size_t code_points = 0;
};

// Calls visit(const Token&) for each token of text in order, without storing them.
template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit);

// Cuts text into alternating tokens; joining them gives the text back.
std::vector<Token> _tokenize(std::string_view text);
// The same, reusing the caller's buffer (cleared first).
void tokenize_into(std::string_view text, std::vector<Token>& tokens);

template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  std::size_t i = 0;
  bool run_is_word_chars = false;
  bool run_is_letters = true;
  std::size_t run_code_points = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_next(text, i);
    const bool word_char = text::is_word_char(c);
    if (at > start && word_char != run_is_word_chars) {
      visit(Token{text.substr(start, at - start), run_is_word_chars,
                  run_is_word_chars && run_is_letters, run_code_points});
      start = at;
      run_is_letters = true;
      run_code_points = 0;
    }
    run_is_word_chars = word_char;
    if (word_char && run_is_letters && !text::is_letter(c)) run_is_letters = false;
    ++run_code_points;
  }
  if (i > start)
    visit(Token{text.substr(start, i - start), run_is_word_chars,
                run_is_word_chars && run_is_letters, run_code_points});
}

struct WordTranslation {
  std::string out;            // Roman output, letter case carried
  bool is_abstract = false;   // eng_low is an abstract word
  std::size_t alpha_len = 0;  // source length in code points
  std::string eng_low;        // lower-case form of the source

  bool operator==(const WordTranslation&) const = default;
};

// Reads a whole file as UTF-8 JSON with member order kept. Any failure (missing,
// unreadable, not a regular file, larger than max_bytes, invalid UTF-8, invalid JSON, a
// byte-order mark) gives an empty object.
Json _load_json(const std::string& path, std::size_t max_bytes = DICTIONARY_MAX_BYTES);

// The translation core's own directory: the folder "vyrnak" beside the running
// executable, where the override files are looked for.
std::string _safe_dir();

// The ASCII letters of text, lower-cased; everything else dropped.
std::string _normalize_token_for_compare(std::string_view text);

// Mutation engine pieces (pure functions).
std::string _clean_letters(std::string_view text);
std::uint64_t _det_key(std::string_view text);
std::string _internal_anagram_preserve_first(std::string_view word, int salt);
std::string _half_rotation(std::string_view word);
std::string _vowel_drift(std::string_view word);
std::string _apply_digraph_marks(std::string_view word);
std::string _inject_apostrophes(std::string_view word);
std::string _preserve_caps(std::string_view source, std::string_view output);
std::string _elongate_final_vowel(std::string_view word);

// Which layer gave a word token its Roman form, and what the mutation engine did to it.
enum class WordLayer : std::uint8_t { remembered, common, lexicon, mutation };

// The steps of the mutation engine that changed a word. The engine takes them in this
// order, so a set of them is also their sequence.
class MutationSteps {
 public:
  enum Step : std::uint8_t {
    reverse = 1,
    reorder_1 = 2,
    reorder_2 = 4,
    half_rotation = 8,
    vowel_drift = 16,
    digraph_marks = 32,
    apostrophe = 64,
    apostrophes_trimmed = 128,
  };
  void add(Step step) { bits_ = static_cast<std::uint8_t>(bits_ | step); }
  bool empty() const { return bits_ == 0; }
  // Their names in order ("reverse", "reorder 1", "reorder 2", "half rotation", "vowel
  // drift", "digraph marks", "apostrophe", "apostrophes trimmed"); static storage.
  std::span<const std::string_view> names() const;
  bool operator==(const MutationSteps&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

struct WordOrigin {
  WordLayer layer = WordLayer::mutation;
  std::string key;      // the table's key, lower-case; empty for mutation
  MutationSteps steps;  // for mutation
};

// Where a segment of an explained rendering came from.
enum class SegmentSource : std::uint8_t { phrase, remembered, common, lexicon, mutation, text };
std::string_view source_name(SegmentSource source);

// The sentence and paragraph marks a segment carries.
struct SegmentMarks {
  bool stress = false;
  bool bind = false;
  bool drift = false;
  bool empty() const { return !stress && !bind && !drift; }
  bool operator==(const SegmentMarks&) const = default;
};

// One piece of an explained rendering, in text order.
struct ExplainedSegment {
  std::string english;  // the input it covers
  std::string roman;    // what the rendering wrote for it, marks included
  std::string glyphs;   // the glyph text of roman (when asked for; always by the facade)
  SegmentSource source = SegmentSource::text;
  std::string key;  // phrase or table key as written; phrase to lexicon only
  std::span<const std::string_view> steps;  // mutation only; MutationSteps::names
  SegmentMarks marks;
  std::string back;  // roman through the way back to English
};

// A paragraph of a text as the rendering cuts it, once the remembered phrases are
// protected: explained alone it gives the same words and phrases as within the whole text.
struct ExplainedParagraph {
  std::size_t begin = 0;  // bytes of the text
  std::size_t end = 0;
  // Line feeds of the Roman text, each copied from the text: before the paragraph, and
  // within it.
  std::size_t line_feeds_before = 0;
  std::size_t line_feeds = 0;
  bool operator==(const ExplainedParagraph&) const = default;
};

// Placeholder table of one rendering: (placeholder text, Roman value) in issue order.
using PlaceholderTable = std::vector<std::pair<std::string, std::string>>;

struct ProtectedText {
  std::string text;  // the working text with "§§N§§" placeholders
  PlaceholderTable protected_;
};

// Search structure over the remembered phrases (phrase_search.cpp), built once per store so
// that rendering a text finds its phrases in one pass.
struct PhraseIndex;
// The index views the phrases' values where they lie: the table must outlive it.
std::shared_ptr<const PhraseIndex> build_phrase_index(const OrderedTable& phrases);
std::shared_ptr<const PhraseIndex> build_phrase_index(std::span<const OrderedTable::Entry> phrases);

struct FileCheck;

enum class OverrideTable : std::uint8_t { phrases, remembered_words, common_words };

class RuleStore {
 public:
  // The override files are read from the two paths (empty: the default file in _safe_dir()); a
  // file that is missing, broken, not a regular file or larger than max_file_bytes contributes
  // nothing.
  RuleStore(OrderedTable english_to_vyrnak, OrderedTable vyrnak_to_english,
            std::string remembered_path = {}, std::string common_path = {},
            std::size_t max_file_bytes = DICTIONARY_MAX_BYTES);
  // The same with the two files' texts in memory; nothing (nullopt) stands for a missing file.
  // The paths stay empty.
  static RuleStore from_texts(OrderedTable english_to_vyrnak, OrderedTable vyrnak_to_english,
                              std::optional<std::string_view> remembered_text,
                              std::optional<std::string_view> common_text);
  // Its lookup index points into its own tables: movable, not copyable.
  RuleStore(const RuleStore&) = delete;
  RuleStore& operator=(const RuleStore&) = delete;
  RuleStore(RuleStore&&) = default;
  RuleStore& operator=(RuleStore&&) = default;

  // English text to Vyrnak Roman.
  std::string to_vyrnak(std::string_view text) const;
  // The same Roman text as consecutive pieces, rendered on up to `jobs` threads (0: one
  // per hardware thread); small texts make one piece on this thread. The second form
  // takes the text over and frees it as soon as nothing needs it.
  // `piece_bytes`, for tests: pieces of about so many bytes, whatever the text's size.
  std::vector<std::string> to_vyrnak_pieces(std::string_view text, unsigned jobs = 0,
                                            std::size_t piece_bytes = 0) const;
  std::vector<std::string> to_vyrnak_pieces(std::string&& text, unsigned jobs = 0) const;
  // The second form for a text already found to be valid UTF-8, which is not read again
  // for it: the filter checks its input itself.
  std::vector<std::string> _to_vyrnak_pieces_of_valid(std::string&& valid_text,
                                                      unsigned jobs = 0) const;
  // Roman text back to English, token by token; never fails.
  std::string to_english(std::string_view text) const;

  WordTranslation _translate_word_forward(std::string_view token) const;
  // The same translation, from this thread's memo: valid until this thread's next
  // forward translation.
  const WordTranslation& translate_word_shared(std::string_view token) const;
  // A forward translation as the rendering reads it, from this thread's memo: its texts
  // are valid until this thread's next forward translation.
  struct SharedWord {
    std::string_view out;
    bool is_abstract = false;
    std::size_t alpha_len = 0;
    std::string_view eng_low;
    bool stress_exempt = false;  // eng_low is a remembered or a common word
  };
  SharedWord shared_word(std::string_view token) const;
  std::string _translate_word_reverse(std::string_view token) const;
  std::optional<std::string> _reverse_override_lookup(std::string_view low) const;
  // With steps given, the steps that changed the word are added to it.
  std::string _mutate_word(std::string_view token, MutationSteps* steps = nullptr) const;
  // _translate_word_forward, telling also which layer decided, its key there, and the
  // mutation steps.
  WordTranslation _translate_word_forward(std::string_view token, WordOrigin& origin) const;
  WordOrigin _explain_word(std::string_view token) const;

  // to_vyrnak of text cut into segments, each given to visit in text order: their
  // english fields joined give the text (as valid UTF-8), their roman fields joined give
  // to_vyrnak of it. glyphs stay empty unless asked for. Adjacent unmarked copied text is
  // one segment.
  void explain_each(std::string_view text, const std::function<void(ExplainedSegment&)>& visit,
                    bool glyphs = false) const;
  std::vector<ExplainedSegment> explain(std::string_view text) const;
  // The paragraphs of text, for explaining one alone: none when the text is not valid UTF-8
  // without carriage returns, or when an override value holds a line break (the Roman
  // text's line feeds would then not all be the text's own).
  std::optional<std::vector<ExplainedParagraph>> explained_paragraphs(std::string_view text) const;

  // Rendering steps of to_vyrnak, exposed for tests.
  ProtectedText _apply_remembered_phrases(std::string_view text) const;
  std::string _render_paragraphs(std::string_view text) const;
  std::string _render_paragraph(std::string_view paragraph) const;
  std::string _render_sentence(std::string_view sentence) const;
  std::optional<std::size_t> _last_content_sentence_index(
      const std::vector<std::string>& sentences) const;
  std::string _apply_invocation_drift(std::string_view sentence_with_punct) const;

  // Given at construction.
  OrderedTable english_to_vyrnak;
  OrderedTable vyrnak_to_english;
  std::string remembered_path;
  std::string common_path;

  // Derived at construction; never changed afterwards. The tables are read from the files by
  // the dictionary reader (vyrnak/dictionary.h).
  OrderedTable _rem_phrases;
  OrderedTable _rem_words;
  OrderedTable _common_words;
  TextSet _protected_value_norm;

  // The key of a table's entry as its file writes it (of keys with one lower-case form, the one
  // whose value counts), or lower itself.
  std::string_view written_key(OverrideTable table, std::string_view lower) const;

 private:
  // Per override table, the keys whose written form is not their lower-case form.
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> written_keys_[3];
  struct NoFiles {};
  RuleStore(NoFiles, OrderedTable english_to_vyrnak, OrderedTable vyrnak_to_english);
  // Derives every other field from the two files' readings.
  void build(FileCheck remembered, FileCheck common);
  // The same from the three tables' entries (rule_store.cpp), with the phrase index made by
  // make_index (given the table of phrases once built) or given ready to be made.
  struct TableViews;
  using IndexMaker =
      std::function<std::shared_ptr<const PhraseIndex>(std::span<const OrderedTable::Entry>)>;
  void build_from(const TableViews& tables, IndexMaker make_index, bool index_needs_table);
  // Reads the two files through the compiled cache beside them, or from their JSON.
  void load_files(std::size_t max_file_bytes);
  // Forgets all that build_from derived.
  void clear_derived();
  // A cache being written of what the files gave; its last owner waits for it.
  std::shared_ptr<std::future<void>> cache_write_;

  // Lower-cased value -> key of the first entry holding it, per override layer.
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> rem_words_by_value_;
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> common_words_by_value_;
  // The phrase index; many phrases are indexed on a thread of their own while the
  // program goes on starting, and the first rendering waits for it.
  std::shared_future<std::shared_ptr<const PhraseIndex>> phrase_index_;
  const PhraseIndex& phrase_index() const { return *phrase_index_.get(); }
  // The three forward layers and the abstract flag merged, so a word costs one lookup.
  struct ForwardEntry {
    const std::string* value = nullptr;  // the winning layer's value, or none: mutate
    bool is_abstract = false;
    WordLayer layer = WordLayer::mutation;
  };
  std::unordered_map<std::string, ForwardEntry, StringHash, std::equal_to<>> forward_;
  // The base inverse, then the two override layers, merged for the way back.
  std::unordered_map<std::string, const std::string*, StringHash, std::equal_to<>> reverse_;
  // Tells this store's results apart in the per-thread memo of word translations.
  std::uint64_t id_ = 0;
  // With value given, it is set to the store's value that decided, or to null.
  WordTranslation translate_word_uncached(std::string_view token, WordOrigin* origin = nullptr,
                                          const std::string** value = nullptr) const;
  // shared_word of a token that this thread's memo does not hold.
  SharedWord shared_word_unseen(std::string_view token) const;
  std::vector<std::string> render_in_pieces(std::string_view text, std::string* owned,
                                            unsigned jobs, std::size_t piece_bytes,
                                            bool valid = false) const;
};

}  // namespace vyrnak
