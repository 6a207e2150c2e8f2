// The hover of the Output box on 1 MiB of English, offscreen: the explanation made once
// per action, the look-up of one hover by position, and a whole tooltip event (the
// position under the pointer, the look-up, the marks). TranslateBoth1MiB is the action
// itself, the baseline of the same run.
// The English text is the first MiB of the file named by VYRNAK_BENCH_CORPUS
// (bench/make-corpus makes one), or else generated.
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "explain_hover.h"
#include "main_window.h"

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

QString english_mib() {
  if (const char* path = std::getenv("VYRNAK_BENCH_CORPUS")) {
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly)) {
      QString text = QString::fromUtf8(file.read(kMiB));
      if (!text.isEmpty()) return text;
    }
  }
  const QString line =
      QStringLiteral("The first power of the dragon and the old castle, whispers the law.\n");
  QString text;
  while (text.size() < kMiB) text += line;
  return text;
}

struct Window {
  Window() : window(dir.path()) {
    window.txt_in->setPlainText(english_mib());
    window.resize(1100, 800);
    window.show();
    QApplication::processEvents();
  }
  QTemporaryDir dir;
  vyrnak::app::VyrnakApp window;
};

Window& shared_window() {
  static Window window;
  return window;
}

void BM_TranslateBoth1MiB(benchmark::State& state) {
  Window& w = shared_window();
  for (auto _ : state) w.window.on_english_to_both();
}

void BM_Explain1MiB(benchmark::State& state) {
  Window& w = shared_window();
  w.window.on_english_to_both();
  for (auto _ : state) {
    w.window.explain_hover->explain(vyrnak::app::ExplainHover::Layout::both);
    benchmark::DoNotOptimize(w.window.explain_hover->active());  // made when first needed
  }
}

void BM_HoverLookup1MiB(benchmark::State& state) {
  Window& w = shared_window();
  w.window.on_english_to_both();
  const int length = w.window.txt_out->document()->characterCount();
  std::mt19937 random(1);
  std::uniform_int_distribution<int> position(0, length - 1);
  int hits = 0;
  for (auto _ : state) hits += w.window.explain_hover->hit_at(position(random)).has_value();
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_ToolTipEvent1MiB(benchmark::State& state) {
  Window& w = shared_window();
  w.window.on_english_to_both();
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

BENCHMARK(BM_TranslateBoth1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Explain1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverLookup1MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolTipEvent1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
