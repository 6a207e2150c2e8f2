// Building the rule store from a remembered-words file of 12,500 to 400,000 phrases, until it
// can render (its phrase index included): the
// time should grow with the number of phrases, no faster. Prints the best of RUNS
// constructions (default 3) for each count, the ratio to the count half as large, and
// the ratio of 400,000 phrases to 100,000 (goal: at most 4.4). These read the JSON: the
// compiled cache beside the file is removed before each.
// Then the start with nothing changed since the last one, at 400,000 phrases: the store read
// through the cache that the first construction left, against the goal of 0.25 s and against
// the construction from the JSON in the same run.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "phrase_file.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

int main() {
  namespace fs = std::filesystem;
  const char* runs_text = std::getenv("RUNS");
  const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : 3;
  const fs::path dir =
      fs::temp_directory_path() / ("vyrnak-phrase-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string missing = (dir / "none.json").string();

  std::printf("%9s %10s %12s %8s\n", "phrases", "file MiB", "best s", "x prev");
  double previous = 0, at_100k = 0, at_400k = 0;
  for (std::size_t count = 12500; count <= 400000; count *= 2) {
    const std::string path = (dir / ("remembered_" + std::to_string(count) + ".json")).string();
    vyrnak::bench::write_phrase_file(path, count);
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
      fs::remove_all(dir / ".cache");
      const auto start = std::chrono::steady_clock::now();
      const vyrnak::RuleStore store(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE, path, missing);
      // Until the store can render: its phrase index may still be in the making.
      static_cast<void>(store.to_vyrnak("the old ones"));
      const auto end = std::chrono::steady_clock::now();
      if (store._rem_phrases.size() != count) {
        std::fprintf(stderr, "phrase_load_bench: %zu phrases read, %zu written\n",
                     store._rem_phrases.size(), count);
        return 1;
      }
      best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    std::printf("%9zu %10.1f %12.4f %8s\n", count,
                static_cast<double>(fs::file_size(path)) / (1 << 20), best,
                previous > 0 ? std::to_string(best / previous).substr(0, 5).c_str() : "-");
    if (count == 100000) at_100k = best;
    if (count == 400000) at_400k = best;
    previous = best;
  }
  std::printf("400,000 / 100,000 phrases: %.2f (goal: at most 4.4)\n", at_400k / at_100k);

  // Unchanged since the last start: the first store writes the cache (when it goes), the
  // next ones read it.
  const std::string path = (dir / "remembered_400000.json").string();
  fs::remove_all(dir / ".cache");
  {
    const vyrnak::RuleStore writer(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE, path, missing);
  }
  double cached = 1e9;
  std::string rendered;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const vyrnak::RuleStore store(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE, path, missing);
    rendered = store.to_vyrnak("the old ones");
    const auto end = std::chrono::steady_clock::now();
    if (store._rem_phrases.size() != 400000) {
      std::fprintf(stderr, "phrase_load_bench: %zu phrases read from the cache\n",
                   store._rem_phrases.size());
      return 1;
    }
    cached = std::min(cached, std::chrono::duration<double>(end - start).count());
  }
  std::uintmax_t cache_bytes = 0;
  for (const auto& item : fs::directory_iterator(dir / ".cache")) cache_bytes += item.file_size();
  std::printf(
      "400,000 phrases, unchanged since the last start (cache %.1f MiB): %.4f s, "
      "%.2f of the 0.25 s goal (goal: at most 1), %.1fx faster than from the JSON\n",
      static_cast<double>(cache_bytes) / (1 << 20), cached, cached / 0.25, at_400k / cached);
  fs::remove_all(dir);
  return 0;
}
