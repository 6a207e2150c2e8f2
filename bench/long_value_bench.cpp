// Rendering with a remembered word whose value is long against plain rendering, on the
// filter benchmark's corpus (bench/make-corpus): the first 8 MiB of it with "and"
// remembered as 3 KB of Roman letters, beside the whole corpus with no dictionaries. The
// cost should stay linear in the output, so the output bytes per second of the first
// should be at least half those of the second. Both are measured in this run, and the
// ratio and the load average are printed at the end.
// Usage: long_value_bench [benchmark options]; VYRNAK_CORPUS names the corpus, by default
// corpus.txt beside this program (where bench/make-corpus puts it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/translator.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongValueText = 8 << 20;
constexpr std::size_t kLongValue = 3000;

const std::string& corpus() {
  static const std::string text = [] {
    const char* named = std::getenv("VYRNAK_CORPUS");
    const fs::path path = named != nullptr
                              ? fs::path(named)
                              : fs::read_symlink("/proc/self/exe").parent_path() / "corpus.txt";
    std::ifstream file(path, std::ios::binary);
    return vyrnak::_normalise_newlines(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }();
  return text;
}

bool have_corpus(benchmark::State& state) {
  if (corpus().size() >= kLongValueText) return true;
  state.SkipWithError("no corpus of 8 MiB: run bench/make-corpus, or set VYRNAK_CORPUS");
  return false;
}

const vyrnak::RuleStore& long_and_store() {
  static const vyrnak::RuleStore store = [] {
    std::mt19937 random(25);
    const std::string letters = "abdefghiklmnoprstuvy";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string value;
    while (value.size() < kLongValue) value.push_back(letters[pick(random)]);
    const std::string remembered = R"({"words": {"and": ")" + value + R"("}})";
    return vyrnak::RuleStore::from_texts(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE,
                                         remembered, std::nullopt);
  }();
  return store;
}

// Output bytes per second, as the counter "out/s".
void run(benchmark::State& state, const vyrnak::RuleStore& store, std::string_view text) {
  std::size_t out = 0;
  for (auto _ : state) {
    const std::string roman = store.to_vyrnak(text);
    out = roman.size();
    benchmark::DoNotOptimize(roman.data());
  }
  state.counters["out/s"] = benchmark::Counter(static_cast<double>(out * state.iterations()),
                                               benchmark::Counter::kIsRate);
  state.counters["out MiB"] = static_cast<double>(out) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Corpus(benchmark::State& state) {
  if (!have_corpus(state)) return;
  static const vyrnak::RuleStore store = vyrnak::RuleStore::from_texts(
      vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE, std::nullopt, std::nullopt);
  run(state, store, corpus());
}

void BM_LongValueForAnd(benchmark::State& state) {
  if (!have_corpus(state)) return;
  run(state, long_and_store(), std::string_view(corpus()).substr(0, kLongValueText));
}

BENCHMARK(BM_Corpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LongValueForAnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints as usual and keeps the best output rate of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto rate = run.counters.find("out/s");
      if (rate == run.counters.end()) continue;
      double& best = best_[run.run_name.function_name];
      if (rate->second.value > best) best = rate->second.value;
    }
  }
  void print_ratio() const {
    const auto base = best_.find("BM_Corpus");
    const auto long_value = best_.find("BM_LongValueForAnd");
    if (base != best_.end() && long_value != best_.end() && base->second > 0)
      std::printf("BM_LongValueForAnd out/s / BM_Corpus out/s: %.2f\n",
                  long_value->second / base->second);
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    if (load >> one >> five >> fifteen)
      std::printf("load average: %s, %s, %s\n", one.c_str(), five.c_str(), fifteen.c_str());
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
  reporter.print_ratio();
  benchmark::Shutdown();
}
