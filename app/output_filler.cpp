#include "output_filler.h"

#include <QAbstractTextDocumentLayout>
#include <QEventLoop>
#include <QMetaObject>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "busy_action.h"
#include "text_box.h"

namespace vyrnak::app {
namespace {

// Where the piece from `from` ends: after the last line feed in the second half of `piece` code
// units when there is one (the document builds whole blocks), never between the halves of a
// surrogate pair.
qsizetype piece_end(const QString& text, qsizetype from, qsizetype piece) {
  piece = std::max<qsizetype>(piece, 2);  // a piece is never empty
  const qsizetype size = text.size();
  if (size - from <= piece) return size;
  qsizetype end = from + piece;
  // Only that half is searched: a text without line feeds stays linear.
  const qsizetype half = from + piece / 2;
  const qsizetype line_end = QStringView(text).mid(half, end - half).lastIndexOf(u'\n');
  if (line_end >= 0) return half + line_end + 1;
  if (text[end].isLowSurrogate()) --end;
  return end;
}

}  // namespace

OutputFiller::OutputFiller(TextBox* box, QObject* parent) : QObject(parent), box_(box) {
  pool_.setMaxThreadCount(1);
}

OutputFiller::~OutputFiller() {
  ++generation_;
  pool_.waitForDone();
}

bool OutputFiller::run_off_loop(std::function<void()> work) {
  struct Run {
    std::function<void()> work;
    std::exception_ptr error;
    std::atomic<bool> done = false;
  };
  auto run = std::make_shared<Run>();
  run->work = std::move(work);
  const std::uint64_t generation = generation_;
  pool_.start([this, run] {
    try {
      run->work();
    } catch (...) {
      run->error = std::current_exception();
    }
    run->work = nullptr;  // what it holds goes on this thread
    run->done = true;
    QMetaObject::invokeMethod(this, &OutputFiller::changed, Qt::QueuedConnection);
  });
  turn_until([&run] { return run->done.load(); }, generation);
  if (generation != generation_ || !run->done) return false;
  if (run->error) std::rethrow_exception(run->error);
  return true;
}

void OutputFiller::fill(QString text, std::function<void()> then, bool at_once) {
  finish_fill();
  if (at_once || text.size() <= piece) {
    box_->replace_all(text);
    then();
    emit filled();
    return;
  }
  text_ = std::move(text);
  put_ = 0;
  ++fill_;
  then_ = std::move(then);
  // The box shows what it showed until the whole text is in: half a text is of no use, and
  // a paint per piece would cost its font look-ups.
  box_->setUpdatesEnabled(false);
  // Nor does the box follow each piece: its scroll bars would lay out the last lines each time.
  box_->document()->documentLayout()->blockSignals(true);
  bool begun = false;
  try {
    box_->begin_replacement();
    begun = true;
    put_next_piece();
  } catch (...) {
    abandon_fill(begun);
    throw;
  }
  const std::uint64_t generation = generation_;
  turn_until([this] { return !filling(); }, generation);
  // The event loop was left early (the program quits): the rest goes in now.
  if (filling()) finish_fill();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void OutputFiller::put_next_piece() {
  const qsizetype end = piece_end(text_, put_, piece);
  box_->append_replacement(text_.mid(put_, end - put_));
  put_ = end;
  if (put_ >= text_.size()) {
    finish_fill();
    return;
  }
  // The next piece after whatever else is waiting: paints, the window manager, timers.
  QTimer::singleShot(0, this, [this, fill = fill_] {
    if (!filling() || fill != fill_) return;
    try {
      put_next_piece();
    } catch (...) {
      // Out of memory, most likely: fill() throws it, and then() does not run.
      error_ = std::current_exception();
      abandon_fill();
    }
  });
  emit changed();
}

void OutputFiller::abandon_fill(bool begun) {
  text_ = QString();
  put_ = 0;
  then_ = nullptr;
  try {
    if (begun) box_->end_replacement();
  } catch (...) {
    // The box keeps what went in.
  }
  show_filled();
  emit changed();
}

void OutputFiller::show_filled() {
  // What the layout told no one during the fill, once, as after a replacement at once.
  QAbstractTextDocumentLayout* layout = box_->document()->documentLayout();
  layout->blockSignals(false);
  emit layout->documentSizeChanged(layout->documentSize());
  emit layout->update();
  box_->setUpdatesEnabled(true);
}

void OutputFiller::finish_fill() {
  if (!filling()) return;
  if (put_ < text_.size()) box_->append_replacement(text_.mid(put_));
  box_->end_replacement();
  show_filled();
  text_ = QString();
  put_ = 0;
  const std::function<void()> then = std::exchange(then_, nullptr);
  then();
  emit filled();
  emit changed();
}

void OutputFiller::supersede() {
  ++generation_;
  finish_fill();
  emit changed();
}

void OutputFiller::turn_until(const std::function<bool()>& ready, std::uint64_t generation) {
  if (ready()) return;
  QEventLoop loop;
  const auto check = [&] {
    if (ready() || generation != generation_) loop.quit();
  };
  const auto connection = connect(this, &OutputFiller::changed, &loop, check);
  {
    const InputBlock block;
    loop.exec();
  }
  disconnect(connection);
}

}  // namespace vyrnak::app
