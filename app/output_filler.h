// A translation of megabytes without freezing the window: the translation and its conversion to
// UTF-16 run on a thread of their own, then the Output box takes the text a piece per event-loop
// turn. Meanwhile the event loop keeps turning (the window repaints and answers the window
// manager), the busy pointer shows and clicks and keys are dropped, as during any action.
// To the caller both steps look as one call that returns once they are done.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>

namespace vyrnak::app {

class TextBox;

class OutputFiller : public QObject {
  Q_OBJECT

 public:
  // UTF-16 code units put into the box per event-loop turn.
  static constexpr qsizetype PIECE = qsizetype(1) << 20;
  qsizetype piece = PIECE;

  OutputFiller(TextBox* box, QObject* parent);
  ~OutputFiller() override;

  // Runs work on the filler's thread (one at a time, in order) while the event loop turns;
  // work must not touch any widget. True once it has run, with its exception, if any, thrown
  // here. False when supersede() was called meanwhile: then its outcome is to be dropped.
  bool run_off_loop(std::function<void()> work);

  // Replaces the box's whole content with text as TextBox::replace_all does, one undo step;
  // a large text goes in a piece per event-loop turn unless at_once. Returns once all of it is
  // in and then has run. If supersede() comes meanwhile, the rest goes in at once and then runs
  // there.
  void fill(QString text, std::function<void()> then, bool at_once = false);

  // A newer action, Clear, a restore or closing the window: a fill under way is finished at
  // once (its then() included), and the outcome of work still running is dropped.
  void supersede();

  // Whether a fill is under way.
  bool filling() const { return static_cast<bool>(then_); }

 signals:
  // The box holds the whole text of the last fill and its then() has run.
  void filled();
  // A piece went in, work ended or a fill was superseded: waits look again.
  void changed();

 private:
  void put_next_piece();
  void finish_fill();
  // Out of memory: the fill stops where it is; `begun`: the box's replacement had begun.
  void abandon_fill(bool begun = true);
  void show_filled();
  // Turns the event loop, input dropped, until ready() holds or supersede() is called.
  void turn_until(const std::function<bool()>& ready, std::uint64_t generation);

  TextBox* box_;
  QThreadPool pool_;
  std::uint64_t generation_ = 0;
  QString text_;
  qsizetype put_ = 0;
  std::uint64_t fill_ = 0;  // tells a fill's pieces from a later fill's
  std::function<void()> then_;
  std::exception_ptr error_;
};

}  // namespace vyrnak::app
