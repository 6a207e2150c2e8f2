// The hover of the Output box after "English → Vyrnak (Both)", offscreen.
// FirstHover*: what the user feels, from the first tooltip event right after the action
// (the action itself untimed, no event handled in between) to the tooltip's text being
// shown, on 1 MiB and 5 MiB of English in paragraphs, on 5 MiB in one paragraph (no blank
// line), on 5 MiB after one turn of the event loop (the boxes' texts read, the thread
// started), and on 1 MiB after scrolling to its middle. goal_ratio is the mean time over the
// 50 ms goal: at most 1 meets it.
// Explain1MiB: the whole explanation of an action, on this thread (the window makes it on
// a thread right after the action); HoverLookup1MiB: one look-up by position;
// ToolTipEvent1MiB: a whole tooltip event once explained. TranslateBoth1MiB is
// the action itself; the WholeWhenNeeded forms make the explanation as before this
// program made it ahead (on the first hover, on the window's thread): the baselines of
// the same run.
// The English text is the first MiB(s) of the file named by VYRNAK_BENCH_CORPUS
// (bench/make-corpus makes one), or else generated.
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "explain_hover.h"
#include "main_window.h"
#include "offscreen_main.h"
#include "output_filler.h"

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
constexpr double kGoalSeconds = 0.050;

// mib MiB of English: paragraphs of a few lines, or with one_paragraph no blank line.
QString english(int mib, bool one_paragraph) {
  QString text;
  if (const char* path = std::getenv("VYRNAK_BENCH_CORPUS")) {
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(mib * kMiB));
  }
  if (text.isEmpty()) {
    const QString line =
        QStringLiteral("The first power of the dragon and the old castle, whispers the law.\n");
    for (int lines = 0; text.size() < mib * kMiB; ++lines)
      text += lines % 4 == 3 ? line + QLatin1Char('\n') : line;
  }
  if (one_paragraph) {
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
  }
  return text;
}

struct Window {
  Window(int mib, bool one_paragraph) : window(dir.path()) {
    window.txt_in->setPlainText(english(mib, one_paragraph));
    window.resize(1100, 800);
    window.show();
    QApplication::processEvents();
  }
  QTemporaryDir dir;
  vyrnak::app::VyrnakApp window;
};

// Closed before the application ends.
std::map<std::pair<int, bool>, std::unique_ptr<Window>> windows;

Window& window_of(int mib, bool one_paragraph = false) {
  auto& window = windows[{mib, one_paragraph}];
  if (!window) window = std::make_unique<Window>(mib, one_paragraph);
  return *window;
}

// The action, until the Output box holds its whole text and the action's end has run
// (the translation and the filling of the box may take several turns of the event loop);
// then, in that same turn, at_once.
void both(Window& w, const std::function<void()>& at_once = {}) {
  bool done = false;
  const QMetaObject::Connection connection =
      QObject::connect(w.window.output_filler, &vyrnak::app::OutputFiller::filled, [&] {
        if (!done && at_once) at_once();
        done = true;
      });
  w.window.on_english_to_both();
  while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(connection);
}

// The viewport point of the first letter at or after position.
QPoint point_of_word_at(QPlainTextEdit* out, int position) {
  const QString text = out->document()->toRawText();
  while (position < text.size() && !text[position].isLetter()) ++position;
  QTextCursor cursor(out->document());
  cursor.setPosition(position);
  return out->cursorRect(cursor).center() + QPoint(2, 0);
}

// The viewport point of a word on the line at a third of the view's height.
QPoint point_of_word_in_view(QPlainTextEdit* out) {
  const int line = out->cursorForPosition(QPoint(4, out->viewport()->height() / 3)).position();
  return point_of_word_at(out, line);
}

// The action, then at once a tooltip event on a word in view, or with middle on one in
// the middle after scrolling there.
// With whole_when_needed, as before the explanation was made ahead: the first hover makes
// it all, the baseline of the same run.
void first_hover(
    benchmark::State& state, Window& w, bool middle, bool one_turn,
    vyrnak::app::ExplainHover::Making making = vyrnak::app::ExplainHover::Making::ahead) {
  QPlainTextEdit* out = w.window.txt_out;
  w.window.explain_hover->set_making(making);
  w.window.txt_in->setFocus();  // the caret in Output would explain before the hover
  double total = 0;
  const auto hover_at = [&](QPoint point) {
    QToolTip::hideText();
    const auto start = std::chrono::steady_clock::now();
    QHelpEvent event(QEvent::ToolTip, point, out->viewport()->mapToGlobal(point));
    QApplication::sendEvent(out->viewport(), &event);
    const bool shown = QToolTip::isVisible() && !QToolTip::text().isEmpty();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!shown) state.SkipWithError("no tooltip");
    state.SetIterationTime(took.count());
    total += took.count();
  };
  for (auto _ : state) {
    if (!middle && !one_turn) {
      // In the turn that ends the action, before any other event.
      both(w, [&] { hover_at(point_of_word_in_view(out)); });
      continue;
    }
    both(w);
    QPoint point;
    if (middle) {
      QTextCursor cursor(out->document());
      cursor.setPosition(out->document()->characterCount() / 4);
      out->setTextCursor(cursor);
      out->ensureCursorVisible();
      QApplication::processEvents();
      point = point_of_word_at(out, cursor.position());
    } else {
      point = point_of_word_in_view(out);
      // One turn of the event loop: what the window does once the action has ended.
      QApplication::processEvents();
    }
    hover_at(point);
  }
  w.window.explain_hover->set_making(vyrnak::app::ExplainHover::Making::ahead);
  state.counters["goal_ratio"] = total / static_cast<double>(state.iterations()) / kGoalSeconds;
}

void BM_FirstHover1MiB(benchmark::State& state) { first_hover(state, window_of(1), false, false); }
void BM_FirstHover5MiB(benchmark::State& state) { first_hover(state, window_of(5), false, false); }
void BM_FirstHover5MiBOneParagraph(benchmark::State& state) {
  first_hover(state, window_of(5, true), false, false);
}
void BM_FirstHover5MiBAfterOneTurn(benchmark::State& state) {
  first_hover(state, window_of(5), false, true);
}
void BM_FirstHover1MiBMiddle(benchmark::State& state) {
  first_hover(state, window_of(1), true, false);
}
void BM_FirstHover1MiBWholeWhenNeeded(benchmark::State& state) {
  first_hover(state, window_of(1), false, false,
              vyrnak::app::ExplainHover::Making::whole_when_needed);
}
void BM_FirstHover5MiBWholeWhenNeeded(benchmark::State& state) {
  first_hover(state, window_of(5), false, false,
              vyrnak::app::ExplainHover::Making::whole_when_needed);
}

// The action, the explanation's thread started (and stopped by the next action) or not.
void translate_both(benchmark::State& state, int mib, vyrnak::app::ExplainHover::Making making) {
  Window& w = window_of(mib);
  w.window.explain_hover->set_making(making);
  for (auto _ : state) both(w);
  w.window.explain_hover->set_making(vyrnak::app::ExplainHover::Making::ahead);
}
void BM_TranslateBoth1MiB(benchmark::State& state) {
  translate_both(state, 1, vyrnak::app::ExplainHover::Making::ahead);
}
void BM_TranslateBoth1MiBWholeWhenNeeded(benchmark::State& state) {
  translate_both(state, 1, vyrnak::app::ExplainHover::Making::whole_when_needed);
}
void BM_TranslateBoth5MiB(benchmark::State& state) {
  translate_both(state, 5, vyrnak::app::ExplainHover::Making::ahead);
}
void BM_TranslateBoth5MiBWholeWhenNeeded(benchmark::State& state) {
  translate_both(state, 5, vyrnak::app::ExplainHover::Making::whole_when_needed);
}

void BM_Explain1MiB(benchmark::State& state) {
  Window& w = window_of(1);
  both(w);
  vyrnak::app::ExplainHover& hover = *w.window.explain_hover;
  hover.set_making(vyrnak::app::ExplainHover::Making::whole_when_needed);  // on this thread
  for (auto _ : state) {
    hover.explain(vyrnak::app::ExplainHover::Layout::both);
    benchmark::DoNotOptimize(hover.active());
  }
  hover.set_making(vyrnak::app::ExplainHover::Making::ahead);
}

void BM_HoverLookup1MiB(benchmark::State& state) {
  Window& w = window_of(1);
  both(w);
  w.window.explain_hover->active();  // the whole explanation
  const int length = w.window.txt_out->document()->characterCount();
  std::mt19937 random(1);
  std::uniform_int_distribution<int> position(0, length - 1);
  int hits = 0;
  for (auto _ : state) hits += w.window.explain_hover->hit_at(position(random)).has_value();
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_ToolTipEvent1MiB(benchmark::State& state) {
  Window& w = window_of(1);
  both(w);
  w.window.explain_hover->active();  // the whole explanation
  QPlainTextEdit* out = w.window.txt_out;
  // A word in the middle of the Roman text, brought into view.
  QTextCursor cursor(out->document());
  cursor.setPosition(out->document()->characterCount() / 4);
  out->setTextCursor(cursor);
  out->ensureCursorVisible();
  QApplication::processEvents();
  const QPoint point = out->cursorRect().center() + QPoint(2, 0);
  for (auto _ : state) {
    QHelpEvent event(QEvent::ToolTip, point, out->viewport()->mapToGlobal(point));
    QApplication::sendEvent(out->viewport(), &event);
  }
}

BENCHMARK(BM_FirstHover1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_FirstHover5MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_FirstHover5MiBOneParagraph)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_FirstHover5MiBAfterOneTurn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_FirstHover1MiBMiddle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_FirstHover1MiBWholeWhenNeeded)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);
BENCHMARK(BM_FirstHover5MiBWholeWhenNeeded)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_TranslateBoth1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateBoth1MiBWholeWhenNeeded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateBoth5MiB)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_TranslateBoth5MiBWholeWhenNeeded)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Explain1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverLookup1MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolTipEvent1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return vyrnak::bench::run_offscreen_benchmarks(argc, argv, [] { windows.clear(); });
}
