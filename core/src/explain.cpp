// The explained rendering: to_vyrnak's own steps, run with a recorder as the renderer's
// sink, cut into segments that say where each piece of the Roman text came from. Every
// offset comes from the rendering code itself (the recorder, the phrases' key lengths of
// the protection and the places of the restoration); nothing here decides a rule again.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "phrase_search.h"
#include "render_sink.h"
#include "token_hash.h"
#include "vyrnak/engine.h"
#include "vyrnak/runedata.h"
#include "vyrnak/text.h"

namespace vyrnak {

std::string_view source_name(SegmentSource source) {
  switch (source) {
    case SegmentSource::phrase: return "phrase";
    case SegmentSource::remembered: return "remembered";
    case SegmentSource::common: return "common";
    case SegmentSource::lexicon: return "lexicon";
    case SegmentSource::mutation: return "mutation";
    case SegmentSource::text: break;
  }
  return "text";
}

void RenderRecorder::drift(std::size_t at, std::size_t removed, std::size_t inserted) {
  // The piece that holds `at`: the last one that begins at or before it and is not empty.
  const auto held = pieces_.begin() + static_cast<std::ptrdiff_t>(first_held_);
  auto it = std::upper_bound(
      held, pieces_.end(), at,
      [](std::size_t offset, const RenderedPiece& piece) { return offset < piece.out_begin; });
  while (it != held && (it - 1)->out_end <= at) --it;
  if (it == held || (it - 1)->out_end < at + removed)
    throw std::logic_error("the invocation drift fell outside one piece of the rendering");
  RenderedPiece& piece = *(it - 1);
  piece.drift = true;
  piece.out_end = piece.out_end - removed + inserted;
  // Only the rest of this paragraph lies behind it, so each piece moves once at most.
  for (; it != pieces_.end(); ++it) {
    it->out_begin = it->out_begin - removed + inserted;
    it->out_end = it->out_end - removed + inserted;
  }
  // A paragraph drifts once at most, at its end: every piece so far is final.
  finish();
}

void RenderRecorder::settled(std::size_t at) {
  std::size_t first_open = first_held_;
  while (first_open < pieces_.size() && pieces_[first_open].out_end <= at) ++first_open;
  if (first_open == first_held_) return;
  if (first_open == pieces_.size()) return finish();
  // Handed on in place; the pieces of the sentence after them stay where they are.
  final_(std::span<const RenderedPiece>(pieces_.data() + first_held_, first_open - first_held_));
  first_held_ = first_open;
  if (2 * first_held_ >= pieces_.size()) {
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first_held_));
    first_held_ = 0;
  }
  words_.handed_on(*this);
}

void RenderRecorder::finish() {
  final_(
      std::span<const RenderedPiece>(pieces_.data() + first_held_, pieces_.size() - first_held_));
  pieces_.clear();
  first_held_ = 0;
  // Between sentences: every word looked up has its piece, handed on now.
  looked_.fill(Looked{});
  words_.handed_on(*this);
}

namespace {

// The words each thread has explained, per store, like the rendering's own memo: open
// addressing over 8-byte slots (a tag and a place), so that the slots of a text's words
// stay in cache memory. At the place, one buffer holds the word's sizes and flags, then
// its texts side by side: token, translation and lower-case form first, which the
// rendering reads at once, then key, way back and glyphs. A look-up reads one slot and
// one place of the buffer. The rendering of an explanation reads its translations here
// too, so that each word is looked up once. Emptied when full, so ever new words cost
// bounded memory.
class WordMemo {
 public:
  bool find(std::string_view token, std::uint64_t hash, WordFacts& facts,
            RuleStore::SharedWord& word) const {
    if (slots_.empty()) return false;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot slot = slots_[at];
      if (slot.tag == 0) return false;
      if (slot.tag != tag) continue;
      const char* const entry = texts_.data() + slot.at;
      Head head;
      std::memcpy(&head, entry, sizeof head);
      if (head.token_size == token.size() && same_token_bytes(entry + sizeof head, token)) {
        view_of(head, entry, facts, word);
        return true;
      }
    }
  }

  bool full() const { return words_ >= kMostWords || texts_.size() >= kMostBytes; }

  void clear() {
    texts_.clear();
    words_ = 0;
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }

  std::uint64_t store_id = 0;

  // Remembers facts and word of token unless one of their texts is too long, or the memo
  // is full; their texts then point here.
  bool add(std::string_view token, std::uint64_t hash, WordFacts& facts,
           RuleStore::SharedWord& word) {
    if (full() || token.size() > kLongest || facts.key.size() > kLongest ||
        facts.back.size() > kLongestText || facts.glyphs.size() > kLongestText ||
        word.out.size() > kLongestText || word.eng_low.size() > kLongestText ||
        word.alpha_len > kLongest)
      return false;
    // Three quarters full at most: a smaller table keeps more of a text's words in cache
    // memory, and the few more probes mostly fall in the same cache line.
    if (4 * (words_ + 1) > 3 * slots_.size()) grow();
    // Held pieces view these texts: they never move. Pages never written cost no memory.
    if (texts_.capacity() < kMostBytes + kLongestEntry) texts_.reserve(kMostBytes + kLongestEntry);
    Head head{};
    head.token_size = static_cast<std::uint8_t>(token.size());
    head.source = facts.source;
    head.steps = facts.steps;
    head.key_size = static_cast<std::uint8_t>(facts.key.size());
    head.alpha_len = static_cast<std::uint8_t>(word.alpha_len);
    head.flags = static_cast<std::uint8_t>((word.is_abstract ? kAbstract : 0) |
                                           (word.stress_exempt ? kStressExempt : 0));
    head.back_size = static_cast<std::uint16_t>(facts.back.size());
    head.glyphs_size = static_cast<std::uint16_t>(facts.glyphs.size());
    head.out_size = static_cast<std::uint16_t>(word.out.size());
    head.low_size = static_cast<std::uint16_t>(word.eng_low.size());
    const Slot slot{tag_of(hash), static_cast<std::uint32_t>(texts_.size())};
    texts_.append(reinterpret_cast<const char*>(&head), sizeof head);
    texts_.append(token);
    texts_.append(word.out);
    texts_.append(word.eng_low);
    texts_.append(facts.key);
    texts_.append(facts.back);
    texts_.append(facts.glyphs);
    place(hash, slot);
    ++words_;
    view_of(head, texts_.data() + slot.at, facts, word);
    return true;
  }

 private:
  static constexpr std::size_t kMostWords = std::size_t{1} << 17;
  static constexpr std::size_t kMostBytes = std::size_t{16} << 20;
  static constexpr std::size_t kLongest = 255;
  static constexpr std::size_t kLongestText = 65535;

  struct Slot {
    std::uint32_t tag;  // high half of the hash, never 0; 0 marks a free slot
    std::uint32_t at;   // the word's Head and texts at texts_[at]
  };
  static_assert(sizeof(Slot) == 8);

  static constexpr std::uint8_t kAbstract = 1;
  static constexpr std::uint8_t kStressExempt = 2;
  struct Head {
    std::uint8_t token_size;
    SegmentSource source;
    MutationSteps steps;
    std::uint8_t key_size;
    std::uint8_t alpha_len;
    std::uint8_t flags;
    std::uint16_t back_size;
    std::uint16_t glyphs_size;
    std::uint16_t out_size;
    std::uint16_t low_size;
  };
  static_assert(std::is_trivially_copyable_v<Head> && sizeof(Head) == 14);
  static constexpr std::size_t kLongestEntry = sizeof(Head) + 2 * kLongest + 4 * kLongestText;

  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) | 1;
  }

  static void view_of(const Head& head, const char* entry, WordFacts& facts,
                      RuleStore::SharedWord& word) {
    const char* out = entry + sizeof head + head.token_size;
    const char* key = out + head.out_size + head.low_size;
    const char* back = key + head.key_size;
    const char* glyphs = back + head.back_size;
    // Member by member: an aggregate built aside and copied in stalls on its own stores.
    facts.source = head.source;
    facts.key = std::string_view(key, head.key_size);
    facts.steps = head.steps;
    facts.back = std::string_view(back, head.back_size);
    facts.glyphs = std::string_view(glyphs, head.glyphs_size);
    facts.kept = false;
    word.out = std::string_view(out, head.out_size);
    word.is_abstract = (head.flags & kAbstract) != 0;
    word.alpha_len = head.alpha_len;
    word.eng_low = std::string_view(out + head.out_size, head.low_size);
    word.stress_exempt = (head.flags & kStressExempt) != 0;
  }

  void place(std::uint64_t hash, const Slot& slot) {
    std::size_t at = hash & mask_;
    while (slots_[at].tag != 0) at = (at + 1) & mask_;
    slots_[at] = slot;
  }

  void grow() {
    const std::size_t size = std::max<std::size_t>(1024, 2 * slots_.size());
    std::vector<Slot> old(size, Slot{});
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& slot : old) {
      if (slot.tag == 0) continue;
      const char* const entry = texts_.data() + slot.at;
      Head head;
      std::memcpy(&head, entry, sizeof head);
      place(token_hash(std::string_view(entry + sizeof head, head.token_size)), slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t words_ = 0;
  std::string texts_;
};

// Texts kept where they never move, for the facts of pieces not yet handed on that the
// memo does not hold: words too long for it, and every held word when it is emptied.
class TextArena {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (room_ < text.size()) {
      const std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      at_ = blocks_.back().get();
      room_ = size;
    }
    char* const to = at_;
    std::memcpy(to, text.data(), text.size());
    at_ += text.size();
    room_ -= text.size();
    bytes_ += text.size();
    return {to, text.size()};
  }
  std::size_t bytes() const { return bytes_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t room_ = 0;
  std::size_t bytes_ = 0;
};

// This thread's memo, emptied when it was another store's.
WordMemo& this_thread_word_memo(std::uint64_t store_id) {
  thread_local WordMemo memo;
  if (memo.store_id != store_id) {
    memo.clear();
    memo.store_id = store_id;
  }
  return memo;
}

// The words of an explained rendering: the rendering's translation and the segment's
// facts, from one look-up of the memo; found, and remembered, when it has not seen them.
class ExplainWords final : public RenderRecorder::Words {
 public:
  ExplainWords(const RuleStore& store, WordMemo& memo) : store_(store), memo_(memo) {}
  void attach(RenderRecorder& recorder) { recorder_ = &recorder; }

  RuleStore::SharedWord look_up(std::string_view token, WordFacts& facts) override {
    const std::uint64_t hash = token_hash(token);
    RuleStore::SharedWord word;
    if (memo_.find(token, hash, facts, word)) return word;
    facts = WordFacts{};
    WordOrigin origin;
    const WordTranslation plain = store_._translate_word_forward(token, origin);
    back_ = store_.to_english(plain.out);
    facts.back = back_;
    // Kept whether or not this call shows glyphs: the memo serves every call.
    roman_to_runes_into(glyphs_, plain.out, nullptr);
    facts.glyphs = glyphs_;
    facts.steps = origin.steps;
    facts.key = {};
    switch (origin.layer) {
      case WordLayer::remembered:
        facts.source = SegmentSource::remembered;
        facts.key = store_.written_key(OverrideTable::remembered_words, origin.key);
        break;
      case WordLayer::common:
        facts.source = SegmentSource::common;
        facts.key = store_.written_key(OverrideTable::common_words, origin.key);
        break;
      case WordLayer::lexicon: facts.source = SegmentSource::lexicon; break;
      case WordLayer::mutation: facts.source = SegmentSource::mutation; break;
    }
    if (origin.layer == WordLayer::lexicon) {
      key_ = std::move(origin.key);
      facts.key = key_;
    } else if (facts.key.data() == origin.key.data()) {
      key_.assign(facts.key);
      facts.key = key_;
    }
    // The rendering's own translation, last: its texts are valid until the next one.
    word = store_.shared_word(token);
    if (memo_.full()) {
      // Held pieces point into the memo: their texts move out first.
      keep_held(false);
      memo_.clear();
    }
    if (memo_.add(token, hash, facts, word)) return word;
    // Too long for the memo: kept until the pieces that hold it are handed on. The
    // rendering uses the word's own texts at once.
    keep(facts);
    return word;
  }

  void handed_on(RenderRecorder& recorder) override {
    if (!recorder.holds_pieces()) {
      arena_ = TextArena();
      kept_bytes_ = 0;
    } else if (arena_.bytes() > std::max(kLeastArenaBytes, 2 * kept_bytes_)) {
      // A long paragraph: only what its held pieces use is kept. Each time the arena has
      // at least doubled, so that moving costs no more than keeping did.
      const TextArena old = std::exchange(arena_, TextArena());
      keep_held(true);
      kept_bytes_ = arena_.bytes();
    }
  }

 private:
  static constexpr std::size_t kLeastArenaBytes = std::size_t{1} << 20;

  void keep(WordFacts& facts) {
    facts.key = arena_.keep(facts.key);
    facts.back = arena_.keep(facts.back);
    facts.glyphs = arena_.keep(facts.glyphs);
    facts.kept = true;
  }

  // all: also those kept already, which move to a new arena.
  void keep_held(bool all) {
    recorder_->each_held([this, all](WordFacts& facts) {
      if (all || !facts.kept) keep(facts);
    });
  }

  const RuleStore& store_;
  WordMemo& memo_;
  RenderRecorder* recorder_ = nullptr;
  TextArena arena_;
  std::size_t kept_bytes_ = 0;  // the arena's size after it last moved
  std::string key_;             // the facts of a word not yet kept
  std::string back_;
  std::string glyphs_;
};

// Turns the rendering's pieces into segments, in order, checking that they tile both
// the English text and the rendered text. The Roman text of a segment is what the
// rendering wrote, or a phrase's value where the placeholder stood.
class SegmentMaker {
 public:
  SegmentMaker(const RuleStore& store, std::string_view english, const std::string& rendered,
               const std::function<void(const ExplainedSegmentView&)>& visit, bool glyphs)
      : store_(store), english_(english), rendered_(rendered), visit_(visit), glyphs_(glyphs) {}

  void text(std::size_t english_begin, std::size_t english_end, std::size_t rendered_begin,
            std::size_t rendered_end, SegmentMarks marks) {
    if (marks.empty()) {
      check(english_begin, english_end, rendered_begin, rendered_end);
      if (!pending_) pending_ = Range{english_begin, rendered_begin};
      return;
    }
    flush();
    check(english_begin, english_end, rendered_begin, rendered_end);
    emit(english_begin, english_end, written_text(rendered_begin, rendered_end),
         SegmentSource::text, {}, {}, marks, nullptr, nullptr);
  }

  // facts: the word's, found when it was rendered.
  void word(std::string_view token, const WordFacts& facts, std::size_t english_begin,
            std::size_t rendered_begin, std::size_t rendered_end, SegmentMarks marks) {
    const std::size_t english_end = english_begin + token.size();
    flush();
    check(english_begin, english_end, rendered_begin, rendered_end);
    const std::span<const std::string_view> steps = facts.source == SegmentSource::mutation
                                                        ? facts.steps.names()
                                                        : std::span<const std::string_view>();
    // A word without a mark is written as its plain translation, so it comes back as that
    // does and has its glyphs; most words carry none. Its key is most often empty, as a
    // mutation's is.
    const bool plain = marks.empty();
    emit(english_begin, english_end, written_text(rendered_begin, rendered_end), facts.source,
         facts.key, steps, marks, plain ? &facts.back : nullptr, plain ? &facts.glyphs : nullptr);
  }

  // The phrase `value` stands at the placeholder rendered[rendered_begin, rendered_end).
  void phrase(std::string_view key, std::string_view value, std::size_t english_begin,
              std::size_t english_end, std::size_t rendered_begin, std::size_t rendered_end) {
    flush();
    check(english_begin, english_end, rendered_begin, rendered_end);
    emit(english_begin, english_end, value, SegmentSource::phrase,
         store_.written_key(OverrideTable::phrases, key), {}, {}, nullptr, nullptr);
  }

  // Drops the rendered text before what a segment still needs, once that is a fair share
  // of it: a long text's explanation then holds about one paragraph of its Roman text, in
  // cache memory, and never the whole. What is left is moved once at most (what is held
  // back for a segment is then at its start).
  void drop_handed_on(std::string& rendered) {
    const std::size_t needed_from = pending_ ? pending_->rendered_begin : rendered_at_;
    if (needed_from < kLeastDrop || 2 * needed_from < rendered.size()) return;
    rendered.erase(0, needed_from);
    rendered_at_ -= needed_from;
    if (pending_) pending_->rendered_begin = 0;
  }

  void finish() {
    flush();
    if (english_at_ != english_.size() || rendered_at_ != rendered_.size())
      throw std::logic_error("the explained segments do not cover the whole text");
  }

 private:
  static constexpr std::size_t kLeastDrop = 64 * 1024;
  static constexpr std::size_t kMostTextsOf = 16384;
  static constexpr std::size_t kLongestTextOf = 64;

  struct Range {
    std::size_t english_begin;
    std::size_t rendered_begin;
  };

  // Offsets check() has passed: no second look at the bounds.
  std::string_view written_text(std::size_t begin, std::size_t end) const {
    return std::string_view(rendered_.data() + begin, end - begin);
  }

  void check(std::size_t english_begin, std::size_t english_end, std::size_t rendered_begin,
             std::size_t rendered_end) {
    if (english_begin != english_at_ || rendered_begin != rendered_at_ ||
        english_end < english_begin || rendered_end < rendered_begin ||
        english_end > english_.size() || rendered_end > rendered_.size())
      throw std::logic_error("the explained segments are out of step with the rendering");
    english_at_ = english_end;
    rendered_at_ = rendered_end;
  }

  // The adjacent unmarked text gathered so far, as one segment.
  void flush() {
    if (!pending_) return;
    const Range range = *pending_;
    pending_.reset();
    // Copied text holds no word token, so it comes back as it is.
    const std::string_view roman = written_text(range.rendered_begin, rendered_at_);
    std::string_view glyphs;
    if (!glyphs_) {
    } else if (has_rune_letter(roman)) {
      roman_to_runes_into(glyphs_text_, roman, nullptr);
      glyphs = glyphs_text_;
    } else {
      glyphs = roman;
    }
    visit(range.english_begin, english_at_, roman, SegmentSource::text, {}, {}, {}, roman, glyphs);
  }

  // Whether roman has a letter that a rune replaces: an ASCII letter or the Kelvin sign
  // (E2 84 AA), found by its lead byte.
  static bool has_rune_letter(std::string_view roman) {
    for (const char ch : roman) {
      const auto byte = static_cast<unsigned char>(ch);
      if (static_cast<unsigned char>((byte | 0x20) - 'a') < 26 || byte == 0xE2) return true;
    }
    return false;
  }

  // back, glyphs: the way back and the glyph text of roman when known already.
  void emit(std::size_t english_begin, std::size_t english_end, std::string_view roman,
            SegmentSource source, std::string_view key, std::span<const std::string_view> steps,
            SegmentMarks marks, const std::string_view* back, const std::string_view* glyphs) {
    const TextsOf* texts = nullptr;
    if (back == nullptr || (glyphs_ && glyphs == nullptr)) texts = &texts_of(roman);
    const std::string_view back_text = back != nullptr ? *back : std::string_view(texts->back);
    std::string_view glyph_text;
    if (glyphs_) glyph_text = glyphs != nullptr ? *glyphs : std::string_view(texts->glyphs);
    visit(english_begin, english_end, roman, source, key, steps, marks, back_text, glyph_text);
  }

  // The way back and the glyph text (when shown) of a written text not known already.
  struct TextsOf {
    std::string back;
    std::string glyphs;
  };

  // Remembered for short texts: a stressed, bound or drifted word is most often one met
  // before, and its way back costs a reverse translation. Valid until the next segment.
  const TextsOf& texts_of(std::string_view roman) {
    if (roman.size() <= kLongestTextOf) {
      if (const auto found = texts_of_.find(roman); found != texts_of_.end()) return found->second;
    }
    made_.back = store_.to_english(roman);
    if (glyphs_) roman_to_runes_into(made_.glyphs, roman, nullptr);
    if (roman.size() > kLongestTextOf || made_.back.size() > kLongestTextOf * 4) return made_;
    // Bounded: a text of ever new marked words costs bounded memory.
    if (texts_of_.size() >= kMostTextsOf) texts_of_.clear();
    return texts_of_.emplace(std::string(roman), made_).first->second;
  }

  // Sets every field of the one segment, each time, and visits it: a segment zeroed and then
  // filled costs more than the filling, and one built aside and copied stalls on its own
  // stores.
  void visit(std::size_t english_begin, std::size_t english_end, std::string_view roman,
             SegmentSource source, std::string_view key, std::span<const std::string_view> steps,
             SegmentMarks marks, std::string_view back, std::string_view glyphs) {
    segment_.english =
        std::string_view(english_.data() + english_begin, english_end - english_begin);
    segment_.roman = roman;
    segment_.glyphs = glyphs;
    segment_.source = source;
    segment_.key = key;
    segment_.steps = steps;
    segment_.marks = marks;
    segment_.back = back;
    visit_(segment_);
  }

  const RuleStore& store_;
  std::string_view english_;
  const std::string& rendered_;  // still growing while pieces come, its start dropped
  const std::function<void(const ExplainedSegmentView&)>& visit_;
  std::size_t english_at_ = 0;
  std::size_t rendered_at_ = 0;
  std::optional<Range> pending_;
  const bool glyphs_;             // fill in the segments' glyphs
  ExplainedSegmentView segment_;  // the segment being visited
  // The glyph text of the segment being visited when it is made for it alone.
  std::string glyphs_text_;
  TextsOf made_;  // the texts of the segment being visited when not remembered
  std::unordered_map<std::string, TextsOf, StringHash, std::equal_to<>> texts_of_;
};

constexpr auto kSentinelStart = static_cast<char>(phrase_search::MARK_SENTINEL);

// Walks the pieces of the rendering as they become final, placeholders included.
class PieceWalker {
 public:
  PieceWalker(const RuleStore& store, const PhraseIndex& index, std::string_view english,
              std::string_view work, const std::vector<std::uint32_t>& phrases, SegmentMaker& maker)
      : store_(store),
        index_(index),
        english_(english),
        work_(work),
        phrases_(phrases),
        maker_(maker) {}

  void walk(std::span<const RenderedPiece> pieces) {
    for (const RenderedPiece& piece : pieces) walk(piece);
  }

 private:
  std::size_t english_at(std::size_t at) const {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + english_shift_);
  }

  std::string_view source_of(const RenderedPiece& piece) const {
    return work_.substr(piece.source_begin, piece.source_end - piece.source_begin);
  }

  void walk(const RenderedPiece& piece) {
    const SegmentMarks marks{piece.stress, piece.bind, piece.drift};
    const std::string_view source = source_of(piece);
    if (piece.word) {
      maker_.word(source, piece.facts, english_at(piece.source_begin), piece.out_begin,
                  piece.out_end, marks);
      return;
    }
    // Valid text never holds the sentinel's byte: only a placeholder can.
    if (sentinel_left_ == 0 && (phrases_.empty() || !holds_sentinel_start(source))) {
      maker_.text(english_at(piece.source_begin), english_at(piece.source_end), piece.out_begin,
                  piece.out_end, marks);
      return;
    }
    // A copied piece that holds (part of) a placeholder: its own output, byte for byte. The
    // three bytes of a placeholder may lie in up to three pieces, adjacent in the output.
    std::size_t at = 0;
    while (at < source.size()) {
      if (sentinel_left_ > 0) {
        const std::size_t passed = std::min(sentinel_left_, source.size() - at);
        at += passed;
        sentinel_left_ -= passed;
        continue;
      }
      const std::size_t found = source.find(kSentinelStart, at);
      const std::size_t plain_end = found == std::string_view::npos ? source.size() : found;
      if (plain_end > at)
        maker_.text(english_at(piece.source_begin + at), english_at(piece.source_begin + plain_end),
                    piece.out_begin + at, piece.out_begin + plain_end, {});
      if (found == std::string_view::npos) break;
      if (next_ >= phrases_.size()) throw std::logic_error("a placeholder without its phrase");
      const PhraseIndex::Phrase& phrase = index_.phrases[phrases_[next_]];
      const std::size_t sentinel = phrase_search::SENTINEL.size();
      // The English the placeholder stands for: as many code points as its key has, from
      // where the text before it ends.
      const std::size_t english_begin = english_at(piece.source_begin + found);
      const std::size_t english_end = code_points_on(english_begin, phrase.length);
      maker_.phrase(store_._rem_phrases.entries()[phrase.entry].first, phrase.value, english_begin,
                    english_end, piece.out_begin + found, piece.out_begin + found + sentinel);
      english_shift_ = static_cast<std::ptrdiff_t>(english_end) -
                       static_cast<std::ptrdiff_t>(piece.source_begin + found + sentinel);
      ++next_;
      at = found;
      sentinel_left_ = sentinel;
    }
  }

  static bool holds_sentinel_start(std::string_view source) {
    for (const char ch : source)
      if (ch == kSentinelStart) return true;
    return false;
  }

  // The offset `count` code points on from `at` in the English text.
  std::size_t code_points_on(std::size_t at, std::size_t count) const {
    for (; count > 0 && at < english_.size(); --count) {
      ++at;
      while (at < english_.size() && (static_cast<unsigned char>(english_[at]) & 0xC0) == 0x80)
        ++at;
    }
    return at;
  }

  const RuleStore& store_;
  const PhraseIndex& index_;
  std::string_view english_;
  std::string_view work_;
  const std::vector<std::uint32_t>& phrases_;
  SegmentMaker& maker_;
  // English offset less rendered-text offset past the placeholders met so far; signed,
  // as a phrase can be shorter than its placeholder.
  std::ptrdiff_t english_shift_ = 0;
  std::size_t next_ = 0;           // the next placeholder
  std::size_t sentinel_left_ = 0;  // bytes of a placeholder not yet passed
};

}  // namespace

void RuleStore::explain_views(std::string_view input,
                              const std::function<void(const ExplainedSegmentView&)>& visit,
                              bool glyphs) const {
  // The same valid text to_vyrnak renders.
  std::string owned;
  if (text::first_invalid_utf8(input)) owned = text::to_valid_utf8(input);
  const std::string_view text = owned.empty() ? input : std::string_view(owned);
  const PhraseIndex& index = phrase_index();

  const phrase_search::SentinelText working = phrase_search::protect_with_sentinels(index, text);
  const std::string_view work = working.phrases.empty() ? text : std::string_view(working.text);

  std::string rendered;
  SegmentMaker maker(*this, text, rendered, visit, glyphs);
  PieceWalker walker(*this, index, text, work, working.phrases, maker);
  ExplainWords words(*this, this_thread_word_memo(id_));
  RenderRecorder recorder(
      work, words, [&walker](std::span<const RenderedPiece> pieces) { walker.walk(pieces); },
      [&maker](std::string& out) { maker.drop_handed_on(out); });
  words.attach(recorder);
  render_paragraphs_recorded(*this, rendered, work, recorder);
  recorder.finish();
  maker.finish();
}

void RuleStore::explain_each(std::string_view text,
                             const std::function<void(ExplainedSegment&)>& visit,
                             bool glyphs) const {
  // One segment, filled again for each visit: visit may take its texts.
  ExplainedSegment owned;
  explain_views(
      text,
      [&](const ExplainedSegmentView& segment) {
        owned.english.assign(segment.english);
        owned.roman.assign(segment.roman);
        owned.glyphs.assign(segment.glyphs);
        owned.source = segment.source;
        owned.key.assign(segment.key);
        owned.steps = segment.steps;
        owned.marks = segment.marks;
        owned.back.assign(segment.back);
        visit(owned);
      },
      glyphs);
}

std::vector<ExplainedSegment> RuleStore::explain(std::string_view text) const {
  std::vector<ExplainedSegment> segments;
  explain_each(text,
               [&segments](ExplainedSegment& segment) { segments.push_back(std::move(segment)); });
  return segments;
}

std::optional<std::vector<ExplainedParagraph>> RuleStore::explained_paragraphs(
    std::string_view text) const {
  if (text.find('\r') != std::string_view::npos || text::first_invalid_utf8(text))
    return std::nullopt;
  // A line break of any kind in a value: a text box would show it as one more line.
  for (const OrderedTable* table : {&_rem_phrases, &_rem_words, &_common_words})
    for (const auto& entry : table->entries())
      if (entry.second.find_first_of("\n\r") != std::string::npos ||
          entry.second.find("\u2029") != std::string::npos)
        return std::nullopt;
  // The breaks are runs of two or more line feeds of the working text: those of the text
  // that no placeholder stands for and that no placeholder parts. Phrases never overlap
  // such a break, so each paragraph's placeholders are those its text alone gets.
  std::vector<phrase_search::PhraseSpan> phrases;
  phrase_search::protect_with_sentinels(phrase_index(), text, &phrases);
  std::vector<ExplainedParagraph> paragraphs;
  ExplainedParagraph paragraph;
  std::size_t line_feeds = 0;
  std::size_t next = 0;  // the first phrase that ends after the place looked at
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string_view::npos;) {
    while (next < phrases.size() && phrases[next].end <= at) ++next;
    if (next < phrases.size() && phrases[next].begin <= at) {
      at = phrases[next].end;  // a line feed the phrase's value stands for
      continue;
    }
    const std::size_t limit = next < phrases.size() ? phrases[next].begin : text.size();
    std::size_t run_end = at;
    while (run_end < limit && text[run_end] == '\n') ++run_end;
    if (run_end - at >= 2) {
      paragraph.end = at;
      paragraph.line_feeds = line_feeds - paragraph.line_feeds_before;
      paragraphs.push_back(paragraph);
      paragraph = {run_end, 0, line_feeds + (run_end - at), 0};
    }
    line_feeds += run_end - at;
    at = run_end;
  }
  paragraph.end = text.size();
  paragraph.line_feeds = line_feeds - paragraph.line_feeds_before;
  paragraphs.push_back(paragraph);
  return paragraphs;
}

}  // namespace vyrnak
