// The history on 10,000 records: what a search in the History panel costs, from the typed
// words to a filled list model (goal: at most 50 ms), and the list without a search.
#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "history_file.h"
#include "history_panel.h"

namespace {

const std::filesystem::path& history_of_10000() {
  static QTemporaryDir dir;
  static const std::filesystem::path path = [] {
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / vyrnak::history::HISTORY_FILE;
    vyrnak::bench::write_history_file(file, 10'000);
    return file;
  }();
  return path;
}

void Search10000(benchmark::State& state, const char* words) {
  const auto store = vyrnak::history::HistoryStore::open_read_only(history_of_10000());
  if (!store) {
    state.SkipWithError("no history");
    return;
  }
  vyrnak::app::HistoryModel model;
  std::size_t found = 0;
  for (auto _ : state) {
    model.set_records(store->list(words, vyrnak::app::HistoryModel::PREVIEW_CHARS));
    found = model.records().size();
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(Search10000, rare_word, "winter crown")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search10000, common_word, "the")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search10000, one_letter_typed, "n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search10000, runes, "ᚾ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search10000, everything, "")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
