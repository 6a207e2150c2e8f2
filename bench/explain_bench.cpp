// The explained rendering against the plain one on the filter benchmark's corpus
// (bench/make-corpus): handed on segment by segment, as --explain and the window's hover
// take it (BM_ExplainToVyrnakEach), the explanation should cost at most one and a half
// times to_vyrnak. The ratios are printed at the end, all measured in this run.
// Usage: explain_bench [benchmark options]; VYRNAK_CORPUS names the corpus, by default
// corpus.txt beside this program (where bench/make-corpus puts it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "vyrnak/translator.h"

namespace {

namespace fs = std::filesystem;

const std::string& corpus() {
  static const std::string text = [] {
    const char* named = std::getenv("VYRNAK_CORPUS");
    const fs::path path = named != nullptr
                              ? fs::path(named)
                              : fs::read_symlink("/proc/self/exe").parent_path() / "corpus.txt";
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return text;
}

bool have_corpus(benchmark::State& state) {
  if (!corpus().empty()) return true;
  state.SkipWithError("no corpus: run bench/make-corpus, or set VYRNAK_CORPUS");
  return false;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_ToVyrnak(benchmark::State& state) {
  if (!have_corpus(state)) return;
  const std::string text = vyrnak::_normalise_newlines(corpus());
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::_store().to_vyrnak(text));
  set_bytes(state);
}

void BM_EnglishToBoth(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::english_to_both(corpus()));
  set_bytes(state);
}

void BM_ExplainToVyrnak(benchmark::State& state) {
  if (!have_corpus(state)) return;
  std::size_t segments = 0;
  for (auto _ : state) {
    const auto explained = vyrnak::explain_to_vyrnak(corpus());
    segments = explained.size();
    benchmark::DoNotOptimize(explained.data());
  }
  state.counters["segments"] = static_cast<double>(segments);
  set_bytes(state);
}

// Each segment handed on as it is made, as vyrnak-cli --explain does.
void BM_ExplainToVyrnakEach(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    std::size_t bytes = 0;
    vyrnak::explain_to_vyrnak_each(corpus(), [&bytes](vyrnak::ExplainedSegment& segment) {
      bytes += segment.roman.size() + segment.glyphs.size() + segment.back.size();
    });
    benchmark::DoNotOptimize(bytes);
  }
  set_bytes(state);
}

BENCHMARK(BM_ToVyrnak)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EnglishToBoth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExplainToVyrnak)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExplainToVyrnakEach)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints as usual and keeps the best time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double time = run.GetAdjustedRealTime();
      auto [it, inserted] = best_.emplace(run.run_name.function_name, time);
      if (!inserted && time < it->second) it->second = time;
    }
  }
  void print_ratios() const {
    const auto base = best_.find("BM_ToVyrnak");
    if (base == best_.end()) return;
    for (const char* name : {"BM_EnglishToBoth", "BM_ExplainToVyrnak", "BM_ExplainToVyrnakEach"})
      if (const auto it = best_.find(name); it != best_.end())
        std::printf("%s / BM_ToVyrnak: %.2f\n", name, it->second / base->second);
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
