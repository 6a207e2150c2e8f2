// Observers of the Roman rendering. The renderer tells its sink of every piece of
// output as it writes it, so that an explanation follows the very code that renders
// instead of a second copy of its rules. The plain rendering uses NoRenderSink, whose
// calls compile to nothing. Private to the translation core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// Keeps every piece, offsets into the rendered text and the output.
class RenderRecorder {
 public:
  explicit RenderRecorder(std::string_view rendered) : base_(rendered.data()) {}

  void copied(std::string_view source, std::size_t begin, std::size_t end) {
    if (begin != end || !source.empty()) add(source, begin, end, false, false, false);
  }
  void word(std::string_view source, std::size_t begin, std::size_t end, bool stress, bool bind) {
    add(source, begin, end, true, stress, bind);
  }
  void drift(std::size_t at, std::size_t removed, std::size_t inserted);

  std::vector<RenderedPiece> pieces;

 private:
  void add(std::string_view source, std::size_t begin, std::size_t end, bool word, bool stress,
           bool bind);
  const char* base_;
};

// The paragraphs of text rendered into out as to_vyrnak's rendering step does, every
// piece told to recorder.
void render_paragraphs_recorded(const RuleStore& store, std::string& out, std::string_view text,
                                RenderRecorder& recorder);

}  // namespace vyrnak
