// Observers of the Roman rendering. The renderer tells its sink of every piece of
// output as it writes it, so that an explanation follows the very code that renders
// instead of a second copy of its rules. The plain rendering uses NoRenderSink, whose
// calls compile to nothing. Private to the translation core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyrnak/engine.h"

namespace vyrnak {

// Offsets are bytes of the output string; a `source` view lies in the text under
// rendering. Pieces come in output order, which is also source order.
struct NoRenderSink {
  // The translation of the word token, valid until this thread's next one.
  RuleStore::SharedWord look_up(const RuleStore& store, std::string_view token) {
    return store.shared_word(token);
  }
  // source was copied, unchanged, to out[begin, end).
  void copied(std::string_view /*source*/, std::size_t /*begin*/, std::size_t /*end*/) {}
  // The word token source became out[begin, end), with its stress or binding marks.
  void word(std::string_view /*source*/, std::size_t /*begin*/, std::size_t /*end*/,
            bool /*stress*/, bool /*bind*/) {}
  // The invocation drift replaced out[at, at + removed) by `inserted` bytes.
  void drift(std::size_t /*at*/, std::size_t /*removed*/, std::size_t /*inserted*/) {}
  // A paragraph is rendered into out: no drift moves its output any more.
  void paragraph_end(std::string& /*out*/) {}
  // The output before `at` is final: the drift of its paragraph falls at or after it.
  void settled(std::size_t /*at*/) {}
};

// What an explained word's segment says when it carries no mark: everything but its place.
// Its texts outlive the pieces that hold them.
struct WordFacts {
  SegmentSource source = SegmentSource::mutation;
  std::string_view key;  // as written
  MutationSteps steps;
  std::string_view back;    // the way back of its plain translation
  std::string_view glyphs;  // the glyph text of its plain translation
  bool kept = false;        // its texts are the explanation's own, not its memo's
};

// A piece of the rendering: what it covers of the rendered text and of its output.
struct RenderedPiece {
  // Every member but drift from its argument: a piece zeroed first and then filled costs
  // more.
  RenderedPiece(std::size_t source_begin, std::size_t source_end, std::size_t out_begin,
                std::size_t out_end, bool word, bool stress, bool bind, const WordFacts& facts)
      : source_begin(source_begin),
        source_end(source_end),
        out_begin(out_begin),
        out_end(out_end),
        word(word),
        stress(stress),
        bind(bind),
        facts(facts) {}
  std::size_t source_begin = 0;
  std::size_t source_end = 0;
  std::size_t out_begin = 0;
  std::size_t out_end = 0;
  bool word = false;
  bool stress = false;
  bool bind = false;
  bool drift = false;
  WordFacts facts;  // of a word
};

// Keeps the pieces, offsets into the rendered text and the output, and hands them on as
// soon as no drift can change them any more: before each content sentence, after each
// drift, at each paragraph's end, and at finish().
class RenderRecorder {
 public:
  using Final = std::function<void(std::span<const RenderedPiece>)>;
  // Told at each paragraph's end, once its pieces are handed on: it may drop the start of
  // out that nothing needs any more (the offsets of the pieces after it then count from
  // what is left).
  using ParagraphDone = std::function<void(std::string& out)>;
  // A word's translation and its facts, found by one look-up for the rendering and its
  // explanation alike.
  class Words {
   public:
    virtual RuleStore::SharedWord look_up(std::string_view token, WordFacts& facts) = 0;
    // Called after pieces are handed on: what the recorder still holds is the rest.
    virtual void handed_on(RenderRecorder& recorder) = 0;

   protected:
    ~Words() = default;
  };

  RenderRecorder(std::string_view rendered, Words& words, Final final,
                 ParagraphDone paragraph_done = nullptr)
      : base_(rendered.data()),
        words_(words),
        final_(std::move(final)),
        paragraph_done_(std::move(paragraph_done)) {}

  RuleStore::SharedWord look_up(const RuleStore& /*store*/, std::string_view token) {
    Looked& looked = looked_[next_looked_++ % kLooked];
    looked.token = token.data();
    return words_.look_up(token, looked.facts);
  }
  void copied(std::string_view source, std::size_t begin, std::size_t end) {
    static const WordFacts none;
    if (begin != end || !source.empty()) add(source, begin, end, false, false, false, none);
  }
  void word(std::string_view source, std::size_t begin, std::size_t end, bool stress, bool bind) {
    if (const WordFacts* looked = looked_up(source))
      return add(source, begin, end, true, stress, bind, *looked);
    WordFacts facts;
    words_.look_up(source, facts);
    add(source, begin, end, true, stress, bind, facts);
  }
  // Calls keep(facts) for the facts of every piece held and every word looked up, so that
  // their texts can move.
  bool holds_pieces() const { return first_held_ < pieces_.size(); }
  template <typename Keep>
  void each_held(Keep&& keep) {
    for (std::size_t k = first_held_; k < pieces_.size(); ++k)
      if (pieces_[k].word) keep(pieces_[k].facts);
    for (Looked& looked : looked_) keep(looked.facts);
  }
  void drift(std::size_t at, std::size_t removed, std::size_t inserted);
  // Its pieces are handed on while their texts are still in cache memory.
  void paragraph_end(std::string& out) {
    finish();
    if (paragraph_done_) paragraph_done_(out);
  }
  // Hands on the pieces before `at`, so that a long paragraph is never held whole.
  void settled(std::size_t at);
  void finish();

 private:
  // The words looked up last: a word is told to the sink a few look-ups after its own at
  // most (an "and" waits for the word after it).
  struct Looked {
    const char* token = nullptr;
    WordFacts facts;
  };
  static constexpr std::size_t kLooked = 4;

  // The facts of token if it is among the words looked up last.
  const WordFacts* looked_up(std::string_view token) const {
    for (std::size_t k = 1; k <= kLooked; ++k) {
      const Looked& looked = looked_[(next_looked_ - k) % kLooked];
      if (looked.token == token.data()) return &looked.facts;
    }
    return nullptr;
  }

  // Those before first_held_ are handed on already; they are dropped when they are at
  // least half, so each piece moves once at most.
  std::vector<RenderedPiece> pieces_;
  std::size_t first_held_ = 0;
  std::array<Looked, kLooked> looked_{};
  std::size_t next_looked_ = 0;
  void add(std::string_view source, std::size_t begin, std::size_t end, bool word, bool stress,
           bool bind, const WordFacts& facts) {
    const auto source_begin = static_cast<std::size_t>(source.data() - base_);
    pieces_.emplace_back(source_begin, source_begin + source.size(), begin, end, word, stress, bind,
                         facts);
  }
  const char* base_;
  Words& words_;
  Final final_;
  ParagraphDone paragraph_done_;
};

// The paragraphs of text rendered into out as to_vyrnak's rendering step does, every
// piece told to recorder.
void render_paragraphs_recorded(const RuleStore& store, std::string& out, std::string_view text,
                                RenderRecorder& recorder);

}  // namespace vyrnak
