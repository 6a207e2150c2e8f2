// The recorder under the explained rendering hands pieces on as soon as they are final,
// so that one long paragraph is never held whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "render_sink.h"
#include "vyrnak/translator.h"

namespace vyrnak {
namespace {

struct Handed {
  std::vector<RenderedPiece> pieces;  // all of them, in the order handed on
  std::size_t largest_batch = 0;
  std::string out;
};

Handed record(const std::string& text) {
  Handed handed;
  RenderRecorder recorder(text, [&handed](std::span<const RenderedPiece> batch) {
    handed.largest_batch = std::max(handed.largest_batch, batch.size());
    handed.pieces.insert(handed.pieces.end(), batch.begin(), batch.end());
  });
  render_paragraphs_recorded(_store(), handed.out, text, recorder);
  recorder.finish();
  return handed;
}

TEST(RenderRecorder, HandsOnEachSentenceOfALongParagraphOnceItIsFinal) {
  struct Case {
    const char* name;
    std::string sentence;  // repeated into one paragraph
    std::size_t most_pieces;
  };
  const Case cases[] = {
      {"sentences", "The invocation of law and power is known. ", 16},
      {"line feeds", "The stone,\nthe flame!\n", 16},
      {"without letters between", "The stone. 42. ", 16},
  };
  for (const Case& c : cases) {
    std::string text;
    while (text.size() < 100000) text += c.sentence;
    text += "The last stone";
    const Handed handed = record(text);
    EXPECT_LE(handed.largest_batch, c.most_pieces) << c.name;
    // The pieces tile the text and the output in order, and the drift is on the last word.
    std::size_t source = 0;
    std::size_t out = 0;
    for (const RenderedPiece& piece : handed.pieces) {
      ASSERT_EQ(piece.source_begin, source) << c.name;
      ASSERT_EQ(piece.out_begin, out) << c.name;
      source = piece.source_end;
      out = piece.out_end;
    }
    EXPECT_EQ(source, text.size()) << c.name;
    EXPECT_EQ(out, handed.out.size()) << c.name;
    EXPECT_EQ(handed.out, english_to_both(text, nullptr, 1).roman) << c.name;
    const auto drifted = std::count_if(handed.pieces.begin(), handed.pieces.end(),
                                       [](const RenderedPiece& piece) { return piece.drift; });
    EXPECT_EQ(drifted, 1) << c.name;
    EXPECT_TRUE(handed.pieces.back().drift) << c.name;
  }
}

}  // namespace
}  // namespace vyrnak
