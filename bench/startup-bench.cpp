// Start-up and display benchmarks of the desktop program, on the offscreen platform:
//  - StartupToShown: time from process start to the main window's first finished paint, for
//    the desktop program and for a minimal Qt Widgets program (the floor); the counter
//    "ratio" is program / floor (goal: at most 1.5). The store is built on a thread of its own
//    meanwhile; "store_ready_ms" is the time from process start to its being ready.
//  - TranslateAndShow1MiB: "English → Vyrnak (Both)" on 1 MiB of English in the input box,
//    until the output box has been painted; TranslateOnly1MiB is the facade's share of it.
//  - BothToIdle/1 and /5: a press of "English → Vyrnak (Both)" on 1 MiB and 5 MiB of English
//    until the event loop has nothing left to do (layout and paint done); the counter
//    "outside_share" is the part of that time spent outside the facade call.
//  - StartupWithHistory: start-up of a copy of the program beside a history of 10,000 records
//    against the same copy without one, in turns; the counter "ratio" is with / without
//    (goal: at most 1.1).
//  - Both64KiBHistory: a press of "English → Vyrnak (Both)" on 64 KiB of English until the
//    event loop is idle, with Keep History on and off in turns; "ratio" is on / off (goal: at
//    most 1.05). The record is written on the history's own thread, waited for between presses.
//  - BothStall5MiB: a press of "English → Vyrnak (Both)" on 5 MiB, from the click until the
//    output is complete and the event loop idle, as the program does it and, in turns within
//    the same run, all on the event loop as it used to (the "inline" figures); the counters
//    "stall_ms" are the longest time the event loop did not turn (a 1 ms timer's largest gap
//    between ticks: what the window manager's ping waits at most; goal: at most 400 ms), and
//    "total_ratio" the time to complete over the inline time. It runs under a window manager
//    too: tests/app/run-under-openbox startup-bench --benchmark_filter=BothStall with
//    QT_QPA_PLATFORM=xcb kept.
//  - BothMemory5MiB: resident memory after one press and after 20 presses of Both on 5 MiB;
//    the counter "ratio" is the second over the first (goal: at most 1.5).
// The English text is generated, or the first MiB of the file named by VYRNAK_BENCH_CORPUS
// (bench/make-corpus makes one). With --phrases=N the desktop program starts from a copy
// of itself beside a remembered-words file of N phrases (bench/phrase_file.h).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "history_file.h"
#include "history_panel.h"
#include "main_window.h"
#include "phrase_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The seconds from a program's spawn to its line "shown" and, when it prints one, to its line
// "ready".
struct StartTimes {
  double shown = 0;
  double ready = 0;
};

// Starts program with one optional argument and waits until it has printed "shown", and
// "ready" too when wait_for_ready. The program quits by itself afterwards.
StartTimes seconds_to_lines(const char* program, const char* argument, bool wait_for_ready) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program_text = program;
  std::string argument_text = argument != nullptr ? argument : "";
  char* argv[] = {program_text.data(), argument != nullptr ? argument_text.data() : nullptr,
                  nullptr};
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start ") + program);
  }
  std::string seen;
  char buffer[64];
  std::optional<Clock::time_point> shown;
  std::optional<Clock::time_point> ready;
  while (!shown || (wait_for_ready && !ready)) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!shown && seen.find("shown\n") != std::string::npos) shown = Clock::now();
    if (!ready && seen.find("ready\n") != std::string::npos) ready = Clock::now();
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!shown) throw std::runtime_error(std::string(program) + " ended without showing its window");
  if (wait_for_ready && !ready)
    throw std::runtime_error(std::string(program) + " ended without its store being ready");
  const auto seconds = [start](Clock::time_point at) {
    return std::chrono::duration<double>(at - start).count();
  };
  return {seconds(*shown), ready ? seconds(*ready) : 0};
}

double seconds_to_shown(const char* program, const char* argument) {
  return seconds_to_lines(program, argument, false).shown;
}

// The desktop program that the start-up benchmark starts.
std::string translator_program = VYRNAK_TRANSLATOR_PROGRAM;

void StartupToShown(benchmark::State& state) {
  double program_total = 0;
  double ready_total = 0;
  double floor_total = 0;
  for (auto _ : state) {
    const double floor = seconds_to_shown(VYRNAK_STARTUP_FLOOR, nullptr);
    const StartTimes program =
        seconds_to_lines(translator_program.c_str(), "--exit-when-ready", true);
    state.SetIterationTime(program.shown);
    floor_total += floor;
    program_total += program.shown;
    ready_total += program.ready;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["program_ms"] = 1000 * program_total / runs;
  state.counters["floor_ms"] = 1000 * floor_total / runs;
  state.counters["ratio"] = program_total / floor_total;
  state.counters["store_ready_ms"] = 1000 * ready_total / runs;
}
BENCHMARK(StartupToShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

std::string english_of_size(std::size_t size) {
  std::string text;
  if (const char* corpus = std::getenv("VYRNAK_BENCH_CORPUS")) {
    QFile file(QString::fromLocal8Bit(corpus));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the corpus");
    text = file.read(size).toStdString();
    // Cut back to a whole UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
  }
  static const char* const words[] = {
      "the",       "old",       "power",    "speaks",  "of",     "law",     "and",   "order",
      "knowledge", "truth",     "guard",    "night",   "beware", "chaos",   "lost",  "words",
      "a",         "stranger",  "walks",    "through", "silent", "halls",   "where", "balance",
      "and",       "justice",   "sleep",    "under",   "stone",  "essence", "will",  "intent",
      "Quietly",   "mountains", "remember", "every",   "name"};
  constexpr std::size_t word_count = sizeof words / sizeof words[0];
  std::size_t state = 12345;
  std::size_t in_sentence = 0;
  std::size_t sentences = 0;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    text += words[(state >> 8) % word_count];
    if (++in_sentence < 6 + (state >> 20) % 10) {
      text += ' ';
      continue;
    }
    in_sentence = 0;
    text += (state >> 16) % 4 == 0 ? "! " : ". ";
    if (++sentences % 5 == 0) text += "\n\n";
  }
  text.resize(size);
  return text;
}

std::string one_mib_of_english() { return english_of_size(1 << 20); }

void TranslateAndShow1MiB(benchmark::State& state) {
  QTemporaryDir dir;
  vyrnak::app::AppLog log;
  log.setup(QDir(dir.path()).filePath("LOG"));
  vyrnak::app::VyrnakApp window(dir.path(), vyrnak::app::real_desktop(), log);
  window.show();
  // Let the start-up sequence finish so that the buttons are usable.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!window.update_btn->isEnabled() && Clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  window._set_translator_enabled(true);
  const QString input = QString::fromStdString(one_mib_of_english());
  QPushButton* both = window._translator_buttons.front();
  for (auto _ : state) {
    state.PauseTiming();
    window.txt_in->setPlainText(input);
    window.txt_out->clear();
    QApplication::processEvents();
    state.ResumeTiming();
    both->click();
    window.txt_out->viewport()->repaint();
  }
  if (window.txt_out->document()->isEmpty()) state.SkipWithError("the output box stayed empty");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
  state.counters["output_chars"] =
      static_cast<double>(window.txt_out->document()->characterCount());
}
BENCHMARK(TranslateAndShow1MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same text through the facade and the output block alone, without the window.
void TranslateOnly1MiB(benchmark::State& state) {
  const std::string input = one_mib_of_english();
  const vyrnak::Options options{{"rune_style", "standard"}};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vyrnak::output_block(vyrnak::translate_to_vyrnak_with_chant(input, &options)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(TranslateOnly1MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

// A window whose start-up sequence has ended, so that the buttons are usable.
class ReadyWindow {
 public:
  ReadyWindow() : window_(dir_.path(), vyrnak::app::real_desktop(), log()) {
    window_.show();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!window_.update_btn->isEnabled() && Clock::now() < deadline)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    window_._set_translator_enabled(true);
  }
  vyrnak::app::VyrnakApp& operator*() { return window_; }
  vyrnak::app::VyrnakApp* operator->() { return &window_; }

 private:
  vyrnak::app::AppLog& log() {
    log_.setup(QDir(dir_.path()).filePath("LOG"));
    return log_;
  }
  QTemporaryDir dir_;
  vyrnak::app::AppLog log_;
  vyrnak::app::VyrnakApp window_;
};

// Runs the event loop until it is about to wait: every posted event, layout and paint done.
void run_until_idle() {
  QEventLoop loop;
  const auto connection = QObject::connect(QAbstractEventDispatcher::instance(),
                                           &QAbstractEventDispatcher::aboutToBlock, &loop,
                                           &QEventLoop::quit, Qt::QueuedConnection);
  loop.exec();
  QObject::disconnect(connection);
}

void BothToIdle(benchmark::State& state) {
  ReadyWindow window;
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  window->txt_in->setPlainText(QString::fromStdString(english_of_size(size)));
  // The facade's own time, measured around the call the action makes.
  double facade_seconds = 0;
  auto translate = window->facade.translate_to_vyrnak_with_chant;
  window->facade.translate_to_vyrnak_with_chant = [&](std::string_view text,
                                                      const vyrnak::Options* options) {
    const auto start = Clock::now();
    vyrnak::TranslationResult result = translate(text, options);
    facade_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  };
  QPushButton* both = window->_translator_buttons.front();
  both->click();  // the first output is in place: every timed press replaces one
  run_until_idle();
  facade_seconds = 0;
  double total_seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    both->click();
    run_until_idle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total_seconds += seconds;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["total_ms"] = 1000 * total_seconds / runs;
  state.counters["facade_ms"] = 1000 * facade_seconds / runs;
  state.counters["outside_share"] = (total_seconds - facade_seconds) / total_seconds;
}
BENCHMARK(BothToIdle)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A copy of the desktop program and its font in a folder of its own, with a history of
// `records` records when there are any.
class ProgramCopy {
 public:
  ProgramCopy(const std::string& name, std::size_t records) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("vyrnak-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "vyrnak");
    const fs::path original = VYRNAK_TRANSLATOR_PROGRAM;
    fs::copy_file(original, dir_ / original.filename(), fs::copy_options::overwrite_existing);
    if (fs::exists(original.parent_path() / "font"))
      fs::copy(original.parent_path() / "font", dir_ / "font",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (records > 0)
      vyrnak::bench::write_history_file(dir_ / vyrnak::history::HISTORY_FILE, records);
    program_ = (dir_ / original.filename()).string();
  }
  ~ProgramCopy() { std::filesystem::remove_all(dir_); }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  const std::string& program() const { return program_; }

 private:
  std::filesystem::path dir_;
  std::string program_;
};

void StartupWithHistory(benchmark::State& state) {
  const ProgramCopy without("no-history", 0);
  const ProgramCopy with("history", 10'000);
  double without_total = 0;
  double with_total = 0;
  for (auto _ : state) {
    without_total += seconds_to_shown(without.program().c_str(), "--exit-when-shown");
    const double seconds = seconds_to_shown(with.program().c_str(), "--exit-when-shown");
    state.SetIterationTime(seconds);
    with_total += seconds;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["with_ms"] = 1000 * with_total / runs;
  state.counters["without_ms"] = 1000 * without_total / runs;
  state.counters["ratio"] = with_total / without_total;
}
BENCHMARK(StartupWithHistory)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void Both64KiBHistory(benchmark::State& state) {
  ReadyWindow window;
  window->txt_in->setPlainText(QString::fromStdString(english_of_size(64 << 10)));
  QPushButton* both = window->_translator_buttons.front();
  both->click();
  run_until_idle();
  window->history->flush();
  double on_total = 0;
  double off_total = 0;
  for (auto _ : state) {
    for (const bool keep : {false, true}) {
      window->history->set_keeping(keep);
      const auto start = Clock::now();
      both->click();
      run_until_idle();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (keep ? on_total : off_total) += seconds;
      if (keep) state.SetIterationTime(seconds);
      window->history->flush();
    }
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["on_ms"] = 1000 * on_total / runs;
  state.counters["off_ms"] = 1000 * off_total / runs;
  state.counters["ratio"] = on_total / off_total;
}
BENCHMARK(Both64KiBHistory)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The longest time the event loop went without turning while it lives: the largest gap between
// the ticks of a 1 ms timer, the start and the end counting as ticks.
class StallWatch {
 public:
  StallWatch() : last_(Clock::now()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  double longest_seconds() {
    tick();
    return longest_;
  }

 private:
  void tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

void BothStall5MiB(benchmark::State& state) {
  ReadyWindow window;
  window->txt_in->setPlainText(QString::fromStdString(english_of_size(5 << 20)));
  QPushButton* both = window->_translator_buttons.front();
  const std::size_t off_loop_from = window->off_loop_from;
  both->click();  // the first output is in place: every timed press replaces one
  run_until_idle();
  double stall_total = 0, inline_stall_total = 0;
  double longest = 0, inline_longest = 0;
  double total = 0, inline_total = 0;
  const QString expected = window->txt_out->toPlainText();
  for (auto _ : state) {
    for (const bool off_loop : {false, true}) {
      window->off_loop_from = off_loop ? off_loop_from : std::numeric_limits<std::size_t>::max();
      StallWatch watch;
      const auto start = Clock::now();
      bool done = false;
      QTimer::singleShot(0, both, [&] {
        both->click();
        done = true;
      });
      while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      run_until_idle();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double stall = watch.longest_seconds();
      (off_loop ? total : inline_total) += seconds;
      (off_loop ? stall_total : inline_stall_total) += stall;
      double& most = off_loop ? longest : inline_longest;
      most = std::max(most, stall);
      if (off_loop) state.SetIterationTime(seconds);
      if (window->txt_out->document()->characterCount() != expected.size() + 1)
        state.SkipWithError("the output differs from the first press's");
    }
  }
  if (window->txt_out->toPlainText() != expected)
    state.SkipWithError("the output differs from the first press's");
  const auto runs = static_cast<double>(state.iterations());
  state.counters["stall_ms"] = 1000 * stall_total / runs;
  state.counters["stall_max_ms"] = 1000 * longest;
  state.counters["inline_stall_ms"] = 1000 * inline_stall_total / runs;
  state.counters["inline_stall_max_ms"] = 1000 * inline_longest;
  state.counters["total_ms"] = 1000 * total / runs;
  state.counters["inline_total_ms"] = 1000 * inline_total / runs;
  state.counters["total_ratio"] = total / inline_total;
}
BENCHMARK(BothStall5MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Resident set size of this process in bytes.
double resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return 1024.0 * std::stod(line.substr(6));
  return 0;
}

void BothMemory5MiB(benchmark::State& state) {
  for (auto _ : state) {
    ReadyWindow window;
    window->txt_in->setPlainText(QString::fromStdString(english_of_size(5 << 20)));
    QPushButton* both = window->_translator_buttons.front();
    both->click();
    run_until_idle();
    const double after_one = resident_bytes();
    for (int press = 2; press <= 20; ++press) {
      both->click();
      run_until_idle();
    }
    const double after_twenty = resident_bytes();
    state.counters["rss_after_1_MB"] = after_one / 1e6;
    state.counters["rss_after_20_MB"] = after_twenty / 1e6;
    state.counters["ratio"] = after_twenty / after_one;
  }
}
BENCHMARK(BothMemory5MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// A copy of the desktop program in a folder of its own, beside `phrases` remembered phrases.
class ProgramWithPhrases {
 public:
  explicit ProgramWithPhrases(std::size_t phrases) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("vyrnak-startup-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "vyrnak");
    const fs::path original = VYRNAK_TRANSLATOR_PROGRAM;
    fs::copy_file(original, dir_ / original.filename());
    if (fs::exists(original.parent_path() / "font"))
      fs::copy(original.parent_path() / "font", dir_ / "font", fs::copy_options::recursive);
    vyrnak::bench::write_phrase_file((dir_ / "vyrnak" / "remembered_words.json").string(), phrases);
    program_ = (dir_ / original.filename()).string();
  }
  ~ProgramWithPhrases() { std::filesystem::remove_all(dir_); }
  ProgramWithPhrases(const ProgramWithPhrases&) = delete;
  ProgramWithPhrases& operator=(const ProgramWithPhrases&) = delete;
  const std::string& program() const { return program_; }

 private:
  std::filesystem::path dir_;
  std::string program_;
};

int main(int argc, char** argv) {
  // A desktop-sized offscreen screen, so that the window has its full size of 1100 × 800.
  char screen_file[] = "/tmp/vyrnak-bench-screen-XXXXXX";
  const int fd = mkstemp(screen_file);
  if (fd < 0) return 1;
  const std::string screen =
      R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080}]})";
  const bool written = write(fd, screen.data(), screen.size()) == ssize_t(screen.size());
  close(fd);
  if (!written) return 1;
  // Under a window manager (tests/app/run-under-openbox) the X server's platform stays.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string(platform) != "xcb")
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + screen_file).c_str(), 1);
  std::size_t phrases = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!argument.starts_with("--phrases=")) continue;
    phrases = std::stoul(argument.substr(std::string("--phrases=").size()));
    for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    break;
  }
  std::unique_ptr<ProgramWithPhrases> with_phrases;
  if (phrases > 0) {
    with_phrases = std::make_unique<ProgramWithPhrases>(phrases);
    translator_program = with_phrases->program();
  }
  int status = 0;
  {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  unlink(screen_file);
  return status;
}
