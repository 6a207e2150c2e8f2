// Observers of the Roman rendering. The renderer tells its sink of every piece of
// output as it writes it, so that an explanation follows the very code that renders
// instead of a second copy of its rules. The plain rendering uses NoRenderSink, whose
// calls compile to nothing. Private to the translation core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyrnak {

class RuleStore;

// Offsets are bytes of the output string; a `source` view lies in the text under
// rendering. Pieces come in output order, which is also source order.
struct NoRenderSink {
  // source was copied, unchanged, to out[begin, end).
  void copied(std::string_view /*source*/, std::size_t /*begin*/, std::size_t /*end*/) {}
  // The word token source became out[begin, end), with its stress or binding marks.
  void word(std::string_view /*source*/, std::size_t /*begin*/, std::size_t /*end*/,
            bool /*stress*/, bool /*bind*/) {}
  // The invocation drift replaced out[at, at + removed) by `inserted` bytes.
  void drift(std::size_t /*at*/, std::size_t /*removed*/, std::size_t /*inserted*/) {}
  // A paragraph is rendered: no drift moves its output any more.
  void paragraph_end() {}
  // The output before `at` is final: the drift of its paragraph falls at or after it.
  void settled(std::size_t /*at*/) {}
};

// A piece of the rendering: what it covers of the rendered text and of its output.
struct RenderedPiece {
  std::size_t source_begin = 0;
  std::size_t source_end = 0;
  std::size_t out_begin = 0;
  std::size_t out_end = 0;
  bool word = false;
  bool stress = false;
  bool bind = false;
  bool drift = false;
};

// Keeps the pieces, offsets into the rendered text and the output, and hands them on as
// soon as no drift can change them any more: before each content sentence, after each
// drift, at each paragraph's end, and at finish().
class RenderRecorder {
 public:
  using Final = std::function<void(std::span<const RenderedPiece>)>;
  RenderRecorder(std::string_view rendered, Final final)
      : base_(rendered.data()), final_(std::move(final)) {}

  void copied(std::string_view source, std::size_t begin, std::size_t end) {
    if (begin != end || !source.empty()) add(source, begin, end, false, false, false);
  }
  void word(std::string_view source, std::size_t begin, std::size_t end, bool stress, bool bind) {
    add(source, begin, end, true, stress, bind);
  }
  void drift(std::size_t at, std::size_t removed, std::size_t inserted);
  // Its pieces are handed on while their texts are still in cache memory.
  void paragraph_end() { finish(); }
  // Hands on the pieces before `at`, so that a long paragraph is never held whole.
  void settled(std::size_t at);
  void finish();

 private:
  std::vector<RenderedPiece> pieces_;
  void add(std::string_view source, std::size_t begin, std::size_t end, bool word, bool stress,
           bool bind) {
    const auto source_begin = static_cast<std::size_t>(source.data() - base_);
    pieces_.push_back(
        {source_begin, source_begin + source.size(), begin, end, word, stress, bind, false});
  }
  const char* base_;
  Final final_;
};

// The paragraphs of text rendered into out as to_vyrnak's rendering step does, every
// piece told to recorder.
void render_paragraphs_recorded(const RuleStore& store, std::string& out, std::string_view text,
                                RenderRecorder& recorder);

}  // namespace vyrnak
