// Hover in the Output box after "English → Vyrnak (Both)" or "English → Runes": resting
// the pointer on a word shows where it came from in a tooltip, and lights up the English
// it came from in the Input box and the same word in the other layer. The explanation is
// made at most once per action, on a thread right after it, so that the action costs no
// more than before; a hover before it is ready explains the paragraph under the pointer
// alone, since paragraphs are rendered independently. A hover is a binary search over the
// segments' places.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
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

  // How an action's output is explained: on a thread at once, a hover before it is done
  // explaining its paragraph alone (the window); or, for tests, the whole text on this
  // thread when first needed.
  enum class Making { ahead, whole_when_needed };

  ExplainHover(QPlainTextEdit* input, QPlainTextEdit* output, QObject* parent);
  // Stops an explanation still being made.
  ~ExplainHover() override;

  // From the next action on.
  void set_making(Making making) { making_ = making; }

  // The action just showed its output for the Input box's text, as the Output box now holds
  // it. Hovering works while the Output box holds exactly what that explanation gives for
  // the layout; otherwise nothing shows.
  void explain(Layout layout);
  // Drops the explanation and the marks; an explanation still being made is dropped too.
  void clear();
  // Whether there is an explanation to show; waits for it, or makes it, if it is still to
  // be made.
  bool active();

  // The word at a position of the Output box's document, if any.
  std::optional<Hit> hit_at(int position);
  // The word at the Output box's caret: the character after it, or the one before at the
  // end of a word.
  std::optional<Hit> hit_at_caret();
  // The word at a position from the paragraph it lies in, explained alone, while the whole
  // is still to be made: none said for sure, or nothing known (the paragraph is too long,
  // or not as the box shows it). For tests; hit_at asks it first.
  std::optional<std::optional<Hit>> paragraph_hit_at(int position);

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
    std::uint32_t segment;       // index into segments
  };
  // Explained words and phrases (not the copied text), in text order.
  struct Words {
    std::vector<ExplainedSegment> segments;
    std::vector<Entry> entries;
  };
  // Where the two layers lie in the Output box's document.
  struct Sections {
    Span roman{-1, -1};  // none with Layout::glyphs
    Span glyphs;
  };
  struct Whole {
    Words words;
    Sections sections;
  };
  struct Job;        // the whole explanation on its thread
  struct Paragraph;  // a paragraph's places in the three texts
  struct Demand;     // the paragraphs, and those explained so far

  // The whole explanation of the captured texts, or none when the box does not hold it.
  static std::optional<Whole> make_whole(const RuleStore& store, const QString& input,
                                         const QString& shown, Layout layout,
                                         const std::atomic<bool>* stop);
  static std::unique_ptr<Demand> map_paragraphs(const RuleStore& store, const QString& input,
                                                const QString& shown, Layout layout);
  std::optional<Hit> look_up(const Words& words, const Sections& sections, int position) const;
  // Reads the two boxes' texts for the explanation, and starts its thread.
  void capture();
  void start_job();
  void stop_job();
  // The job's result, or the whole made here, replaces the paragraphs.
  void take_job();
  void adopt(std::optional<Whole> whole);
  bool has_words() const { return whole_ && !whole_->words.entries.empty(); }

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
  Making making_ = Making::ahead;
  Layout layout_ = Layout::both;
  std::optional<Layout> pending_;  // an action's output still to be explained whole
  // What the action left, as the explanation reads it.
  std::shared_ptr<const RuleStore> store_;
  bool captured_ = false;
  QString input_text_;  // raw: a paragraph separator for each line break
  QString shown_;
  std::uint64_t generation_ = 0;  // one more with each action and each clear
  std::optional<Whole> whole_;
  std::unique_ptr<Demand> demand_;
  bool demand_mapped_ = false;
  std::shared_ptr<Job> job_;
  std::thread worker_;
  QString remembered_file_;
  QString common_file_;
  std::optional<Span> marked_;  // the output span under the marks
  bool hovered_ = false;        // lit by the pointer, not by the caret
};

}  // namespace vyrnak::app
