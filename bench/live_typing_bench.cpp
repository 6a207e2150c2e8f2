// Translate as you type on 64 KiB of English, offscreen: the time from a key press in the
// Input box to the Output box repainted with the new translation, the wait after the last
// change set to nothing. The same window with an action that returns an empty result is the
// baseline of the same run. Each iteration types a letter or takes it away again.
// FacadeBoth64KiB is the translation alone, for where the time goes.
// Counters: median_ms, from the key press to the painted Output; key_ms, the key press itself
// (the event handled, before any translation starts).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "live_translation.h"
#include "main_window.h"
#include "offscreen_main.h"

namespace {

using Clock = std::chrono::steady_clock;

QString english_64kib() {
  const QString line =
      QStringLiteral("The first power of the dragon and the old castle, whispers the law.\n");
  QString text;
  while (text.size() + line.size() <= 64 * 1024) text += line;
  return text;
}

// The program folder with the rune font in it, as an installed program has it.
QString with_rune_font(const QTemporaryDir& dir) {
  QDir().mkpath(dir.filePath("font"));
  QFile::copy("/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf",
              dir.filePath("font/NotoSansRunic-Regular.ttf"));
  return dir.path();
}

struct Window {
  explicit Window(bool empty_action) : window(with_rune_font(dir)) {
    if (empty_action) {
      const auto nothing = [](std::string_view, const vyrnak::Options*) {
        return vyrnak::TranslationResult{};
      };
      window.facade = {nothing, nothing, nothing, nothing};
    }
    window.resize(1100, 800);
    window.show();
    QApplication::processEvents();
    window._set_translator_enabled(true);
    window.txt_in->setPlainText(english_64kib());
    window.txt_in->setFocus();
    window.txt_in->moveCursor(QTextCursor::End);
    window.live_translation->set_delay(std::chrono::milliseconds(0));
    window.live_translation->set_enabled(true);
    QObject::connect(window.txt_out, &QPlainTextEdit::textChanged, [this] { ++outputs; });
    QApplication::processEvents();
  }
  QTemporaryDir dir;
  vyrnak::app::VyrnakApp window;
  int outputs = 0;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void key_to_output(benchmark::State& state, bool empty_action) {
  Window w(empty_action);
  QWidget* input = w.window.txt_in;
  std::vector<double> total_ms, key_ms;
  bool typed = false;
  for (auto _ : state) {
    const int outputs = w.outputs;
    const Qt::Key key = typed ? Qt::Key_Backspace : Qt::Key_A;
    const QString text = typed ? QString() : QStringLiteral("a");
    typed = !typed;
    const auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(input, &press);
    QApplication::sendEvent(input, &release);
    const auto pressed = Clock::now();
    while (w.outputs == outputs) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.window.txt_out->viewport()->repaint();
    const auto painted = Clock::now();
    const double seconds = std::chrono::duration<double>(painted - start).count();
    state.SetIterationTime(seconds);
    total_ms.push_back(seconds * 1e3);
    key_ms.push_back(std::chrono::duration<double, std::milli>(pressed - start).count());
    QApplication::processEvents();  // the Input box's own repaint, outside the measure
  }
  state.counters["median_ms"] = median(total_ms);
  state.counters["key_ms"] = median(key_ms);
}

void BM_KeyToOutput64KiB(benchmark::State& state) { key_to_output(state, false); }
void BM_KeyToOutputEmptyAction64KiB(benchmark::State& state) { key_to_output(state, true); }

// The facade's part of it: the translation and the output block alone.
void BM_FacadeBoth64KiB(benchmark::State& state) {
  const std::string text = english_64kib().toStdString();
  const vyrnak::Options options{{"rune_style", "standard"}};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vyrnak::output_block(vyrnak::translate_to_vyrnak_with_chant(text, &options)));
}

BENCHMARK(BM_KeyToOutputEmptyAction64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToOutput64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeBoth64KiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vyrnak::bench::run_offscreen_benchmarks(argc, argv); }
