// The explained rendering: to_vyrnak's own steps, run with a recorder as the renderer's
// sink, cut into segments that say where each piece of the Roman text came from. Every
// offset comes from the rendering code itself (the recorder, the phrase spans of the
// protection and the places of the restoration); nothing here decides a rule again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "phrase_search.h"
#include "render_sink.h"
#include "vyrnak/engine.h"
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

void RenderRecorder::add(std::string_view source, std::size_t begin, std::size_t end, bool word,
                         bool stress, bool bind) {
  RenderedPiece piece;
  piece.source_begin = static_cast<std::size_t>(source.data() - base_);
  piece.source_end = piece.source_begin + source.size();
  piece.out_begin = begin;
  piece.out_end = end;
  piece.word = word;
  piece.stress = stress;
  piece.bind = bind;
  pieces.push_back(piece);
}

void RenderRecorder::drift(std::size_t at, std::size_t removed, std::size_t inserted) {
  // The piece that holds `at`: the last one that begins at or before it and is not empty.
  auto it = std::upper_bound(
      pieces.begin(), pieces.end(), at,
      [](std::size_t offset, const RenderedPiece& piece) { return offset < piece.out_begin; });
  while (it != pieces.begin() && (it - 1)->out_end <= at) --it;
  if (it == pieces.begin() || (it - 1)->out_end < at + removed)
    throw std::logic_error("the invocation drift fell outside one piece of the rendering");
  RenderedPiece& piece = *(it - 1);
  piece.drift = true;
  piece.out_end = piece.out_end - removed + inserted;
  // Only the rest of this paragraph lies behind it, so each piece moves once at most.
  for (; it != pieces.end(); ++it) {
    it->out_begin = it->out_begin - removed + inserted;
    it->out_end = it->out_end - removed + inserted;
  }
}

namespace {

using WrittenKeys = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Lower-case key to the key as written in the file: the last entry with a text value,
// the one whose value the table holds.
WrittenKeys written_keys(const nlohmann::ordered_json& document, std::string_view member) {
  WrittenKeys keys;
  const auto found = document.find(member);
  if (found == document.end() || !found->is_object()) return keys;
  for (const auto& [key, value] : found->items())
    if (value.is_string()) keys[text::to_lower(key)] = key;
  return keys;
}

// Turns the recorded pieces into segments, in order, checking that they tile both the
// English and the Roman text.
class SegmentMaker {
 public:
  SegmentMaker(const RuleStore& store, std::string_view english, std::string_view roman,
               const std::function<void(ExplainedSegment&)>& visit)
      : store_(store), english_(english), roman_(roman), visit_(visit) {
    std::size_t slots = 16;
    while (slots < kMostMemoSlots && slots * 16 < english.size()) slots *= 2;
    memo_.resize(slots);
  }

  void text(std::size_t english_begin, std::size_t english_end, std::size_t roman_begin,
            std::size_t roman_end, SegmentMarks marks) {
    if (marks.empty()) {
      check(english_begin, english_end, roman_begin, roman_end);
      if (!pending_) pending_ = Range{english_begin, roman_begin};
      return;
    }
    flush();
    check(english_begin, english_end, roman_begin, roman_end);
    reset(SegmentSource::text);
    segment_.marks = marks;
    emit(english_begin, english_end, roman_begin, roman_end, nullptr);
  }

  void word(std::string_view token, std::size_t english_begin, std::size_t roman_begin,
            std::size_t roman_end, SegmentMarks marks) {
    const std::size_t english_end = english_begin + token.size();
    flush();
    check(english_begin, english_end, roman_begin, roman_end);
    const MemoSlot& memo = remembered(token);
    const WordOrigin& origin = memo.origin;
    reset(SegmentSource::mutation);
    segment_.marks = marks;
    switch (origin.layer) {
      case WordLayer::remembered:
        segment_.source = SegmentSource::remembered;
        segment_.key = written(remembered_words_, store_._remembered, "words", origin.key);
        break;
      case WordLayer::common:
        segment_.source = SegmentSource::common;
        segment_.key = written(common_words_, store_._common, "words", origin.key);
        break;
      case WordLayer::lexicon:
        segment_.source = SegmentSource::lexicon;
        segment_.key = origin.key;
        break;
      case WordLayer::mutation:
        segment_.source = SegmentSource::mutation;
        segment_.steps = origin.steps.names();
        break;
    }
    // Most words carry no mark: their way back is the one of their plain translation.
    const bool plain = roman_.substr(roman_begin, roman_end - roman_begin) == memo.out;
    emit(english_begin, english_end, roman_begin, roman_end, plain ? &memo.back : nullptr);
  }

  void phrase(std::string_view key, std::size_t english_begin, std::size_t english_end,
              std::size_t roman_begin, std::size_t roman_end) {
    flush();
    check(english_begin, english_end, roman_begin, roman_end);
    reset(SegmentSource::phrase);
    segment_.key = written(phrases_, store_._remembered, "phrases", key);
    emit(english_begin, english_end, roman_begin, roman_end, nullptr);
  }

  void finish() {
    flush();
    if (english_at_ != english_.size() || roman_at_ != roman_.size())
      throw std::logic_error("the explained segments do not cover the whole text");
  }

 private:
  struct Range {
    std::size_t english_begin;
    std::size_t roman_begin;
  };

  // The words met lately, as in the store's own memo: the translation with its origin,
  // and the way back of its plain output.
  struct MemoSlot {
    std::string token;
    WordOrigin origin;
    std::string out;
    std::string back;
  };
  static constexpr std::size_t kMostMemoSlots = std::size_t{1} << 17;

  const MemoSlot& remembered(std::string_view token) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char ch : token) hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    MemoSlot& slot = memo_[static_cast<std::size_t>(hash ^ (hash >> 29)) & (memo_.size() - 1)];
    if (slot.token != token || slot.token.empty()) {
      slot.origin = {};
      slot.out = store_._translate_word_forward(token, slot.origin).out;
      slot.back = store_.to_english(slot.out);
      slot.token.assign(token);
    }
    return slot;
  }

  void check(std::size_t english_begin, std::size_t english_end, std::size_t roman_begin,
             std::size_t roman_end) {
    if (english_begin != english_at_ || roman_begin != roman_at_ || english_end < english_begin ||
        roman_end < roman_begin || english_end > english_.size() || roman_end > roman_.size())
      throw std::logic_error("the explained segments are out of step with the rendering");
    english_at_ = english_end;
    roman_at_ = roman_end;
  }

  // The adjacent unmarked text gathered so far, as one segment.
  void flush() {
    if (!pending_) return;
    const Range range = *pending_;
    pending_.reset();
    reset(SegmentSource::text);
    // Copied text holds no word token, so it comes back as it is.
    emit(range.english_begin, english_at_, range.roman_begin, roman_at_, &segment_.roman);
  }

  // Clears the segment for the next one, keeping the room its texts took.
  void reset(SegmentSource source) {
    segment_.glyphs.clear();
    segment_.source = source;
    segment_.key.clear();
    segment_.steps = {};
    segment_.marks = {};
  }

  // back: the way back of roman when known already (it may be segment_.roman itself).
  void emit(std::size_t english_begin, std::size_t english_end, std::size_t roman_begin,
            std::size_t roman_end, const std::string* back) {
    segment_.english.assign(english_.substr(english_begin, english_end - english_begin));
    segment_.roman.assign(roman_.substr(roman_begin, roman_end - roman_begin));
    if (back != nullptr)
      segment_.back.assign(*back);
    else
      segment_.back = store_.to_english(segment_.roman);
    visit_(segment_);
  }

  std::string written(std::optional<WrittenKeys>& keys, const nlohmann::ordered_json& document,
                      std::string_view member, std::string_view lower) {
    if (!keys) keys = written_keys(document, member);
    const auto found = keys->find(lower);
    return found != keys->end() ? found->second : std::string(lower);
  }

  const RuleStore& store_;
  std::string_view english_;
  std::string_view roman_;
  const std::function<void(ExplainedSegment&)>& visit_;
  std::size_t english_at_ = 0;
  std::size_t roman_at_ = 0;
  std::optional<Range> pending_;
  ExplainedSegment segment_;
  std::vector<MemoSlot> memo_;
  std::optional<WrittenKeys> remembered_words_;
  std::optional<WrittenKeys> common_words_;
  std::optional<WrittenKeys> phrases_;
};

constexpr auto kSentinelStart = static_cast<char>(phrase_search::MARK_SENTINEL);

}  // namespace

void RuleStore::explain_each(std::string_view input,
                             const std::function<void(ExplainedSegment&)>& visit) const {
  // The same valid text to_vyrnak renders.
  std::string owned;
  if (text::first_invalid_utf8(input)) owned = text::to_valid_utf8(input);
  const std::string_view text = owned.empty() ? input : std::string_view(owned);
  const PhraseIndex& index = *phrase_index_;

  std::vector<phrase_search::PhraseSpan> spans;
  const phrase_search::SentinelText working =
      phrase_search::protect_with_sentinels(index, text, &spans);
  const bool any_phrase = !working.phrases.empty();
  const std::string_view work = any_phrase ? std::string_view(working.text) : text;

  RenderRecorder recorder(work);
  recorder.pieces.reserve(work.size() / 3 + 16);  // about two pieces for every word
  std::string rendered;
  render_paragraphs_recorded(*this, rendered, work, recorder);
  std::vector<std::size_t> restored_at;
  std::string restored;
  if (any_phrase)
    restored = phrase_search::restore_sentinels(index, rendered, working.phrases, &restored_at);
  const std::string_view roman = any_phrase ? std::string_view(restored) : rendered;

  SegmentMaker maker(*this, text, roman, visit);
  // Offsets of the English and of the Roman text past the placeholders met so far,
  // against the rendered text; signed, as a phrase can be shorter than its placeholder.
  std::ptrdiff_t english_shift = 0;
  std::ptrdiff_t roman_shift = 0;
  std::size_t next_phrase = 0;
  std::size_t sentinel_left = 0;  // bytes of the current placeholder not yet passed
  std::size_t sentinel_work = 0;  // where it begins in the rendered text and in its output
  std::size_t sentinel_out = 0;
  const auto english_at = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + english_shift);
  };
  const auto roman_at = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + roman_shift);
  };

  for (const RenderedPiece& piece : recorder.pieces) {
    const SegmentMarks marks{piece.stress, piece.bind, piece.drift};
    if (piece.word) {
      maker.word(work.substr(piece.source_begin, piece.source_end - piece.source_begin),
                 english_at(piece.source_begin), roman_at(piece.out_begin), roman_at(piece.out_end),
                 marks);
      continue;
    }
    const std::string_view source =
        work.substr(piece.source_begin, piece.source_end - piece.source_begin);
    if (sentinel_left == 0 &&
        std::memchr(source.data(), kSentinelStart, source.size()) == nullptr) {
      maker.text(english_at(piece.source_begin), english_at(piece.source_end),
                 roman_at(piece.out_begin), roman_at(piece.out_end), marks);
      continue;
    }
    // A copied piece that holds (part of) a placeholder: it is its own output, byte for
    // byte, and the three bytes of a placeholder are never parted in the output.
    std::size_t at = 0;
    while (at < source.size()) {
      if (sentinel_left > 0) {
        const std::size_t passed = std::min(sentinel_left, source.size() - at);
        at += passed;
        sentinel_left -= passed;
        if (sentinel_left == 0) {
          const std::size_t value_size = index.phrases[working.phrases[next_phrase]].value.size();
          english_shift =
              static_cast<std::ptrdiff_t>(spans[next_phrase].end) -
              static_cast<std::ptrdiff_t>(sentinel_work + phrase_search::SENTINEL.size());
          roman_shift = static_cast<std::ptrdiff_t>(restored_at[next_phrase] + value_size) -
                        static_cast<std::ptrdiff_t>(sentinel_out + phrase_search::SENTINEL.size());
          ++next_phrase;
        }
        continue;
      }
      const std::size_t found = source.find(kSentinelStart, at);
      const std::size_t plain_end = found == std::string_view::npos ? source.size() : found;
      if (plain_end > at)
        maker.text(english_at(piece.source_begin + at), english_at(piece.source_begin + plain_end),
                   roman_at(piece.out_begin + at), roman_at(piece.out_begin + plain_end), {});
      at = plain_end;
      if (found == std::string_view::npos) break;
      if (next_phrase >= working.phrases.size())
        throw std::logic_error("a placeholder without its phrase");
      const PhraseIndex::Phrase& phrase = index.phrases[working.phrases[next_phrase]];
      sentinel_work = piece.source_begin + at;
      sentinel_out = piece.out_begin + at;
      maker.phrase(_rem_phrases.entries()[phrase.entry].first, spans[next_phrase].begin,
                   spans[next_phrase].end, restored_at[next_phrase],
                   restored_at[next_phrase] + phrase.value.size());
      sentinel_left = phrase_search::SENTINEL.size();
    }
  }
  maker.finish();
}

std::vector<ExplainedSegment> RuleStore::explain(std::string_view text) const {
  std::vector<ExplainedSegment> segments;
  explain_each(text,
               [&segments](ExplainedSegment& segment) { segments.push_back(std::move(segment)); });
  return segments;
}

}  // namespace vyrnak
