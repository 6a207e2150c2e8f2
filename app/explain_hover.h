// Hover in the Output box after "English → Vyrnak (Both)" or "English → Runes": resting
// the pointer on a word shows where it came from in a tooltip, and lights up the English
// it came from in the Input box and the same word in the other layer. The explanation is
// made at most once per action, when the first hover or question needs it, so an action on
// a large text costs no more than before; a hover is a binary search over the segments' places.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vyrnak/engine.h"

class QPlainTextEdit;
class QEvent;

namespace vyrnak::app {

// The tooltip text of one explained word: "english → roman · source in words", its marks,
// and "comes back as: …" when the way back differs. Control characters are made visible.
QString hover_text(const ExplainedSegment& segment, const QString& remembered_file,
                   const QString& common_file);

class ExplainHover : public QObject {
 public:
  // What the Output box shows: the output block of both layers, or the glyph text alone.
  enum class Layout { both, glyphs };

  // A range of document positions (UTF-16 units, a line break counting one).
  struct Span {
    int begin = 0;
    int end = 0;
    bool operator==(const Span&) const = default;
  };
  struct Hit {
    QString tooltip;
    Span input;        // the English in the Input box
    Span output;       // the word under the pointer
    Span other_layer;  // the same word in the other layer; empty with Layout::glyphs
    QString english;   // the English of the word or phrase
    QString roman;     // its Roman, marks included
  };

  ExplainHover(QPlainTextEdit* input, QPlainTextEdit* output, QObject* parent);

  // The action just showed its output for the Input box's text: it is explained when first
  // needed. Hovering works while the Output box holds exactly what that explanation gives
  // for the layout; otherwise nothing shows.
  void explain(Layout layout);
  // Drops the explanation and the marks.
  void clear();
  // Whether there is an explanation to show; makes it if it is still to be made.
  bool active();

  // The word at a position of the Output box's document, if any.
  std::optional<Hit> hit_at(int position);
  // The word at the Output box's caret: the character after it, or the one before at the
  // end of a word.
  std::optional<Hit> hit_at_caret();

  // Told the tooltip text of each word lit by the pointer or the caret, and an empty text
  // when no word is lit any more.
  std::function<void(const QString&)> on_explained;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    int roman_begin, roman_end;  // within the Roman text
    int glyph_begin, glyph_end;  // within the glyph text
    int input_begin, input_end;  // in the Input box's document
    std::uint32_t segment;       // index into segments_
  };

  void build(Layout layout);
  void mark(const Hit& hit);
  void unmark();
  // The caret moved in the Output box, or the box got the focus: lights its word.
  void follow_caret();
  // The pointer left its word: the caret's word is lit again, if the box has the focus.
  void pointer_left();
  void report(const QString& text);
  void attributes_changed();
  // Moves the shown tooltip off the other layer's lit word (and the word under the pointer).
  void keep_tooltip_off(const Hit& hit);

  QPlainTextEdit* input_;
  QPlainTextEdit* output_;
  Layout layout_ = Layout::both;
  std::optional<Layout> pending_;           // an action's output still to be explained
  std::vector<ExplainedSegment> segments_;  // the words and phrases only
  std::vector<Entry> entries_;              // in text order
  Span roman_section_;
  Span glyph_section_;
  QString remembered_file_;
  QString common_file_;
  std::optional<Span> marked_;  // the output span under the marks
  bool hovered_ = false;        // lit by the pointer, not by the caret
};

}  // namespace vyrnak::app
