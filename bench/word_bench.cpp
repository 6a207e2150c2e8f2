// Forward word translation on a mix of lexicon words, override words and unknown words.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace {

namespace fs = std::filesystem;

// Gives all benchmarks one shared store, built on the first call and kept for the process. The
// folder is deleted before the store is first used, so this relies on the RuleStore constructor
// having read both files by the time it returns.
const vyrnak::RuleStore& store_with_overrides() {
  static const vyrnak::RuleStore store = [] {
    const fs::path dir = fs::temp_directory_path() / "vyrnak-word-bench";
    fs::create_directories(dir);
    // The stream is a temporary, so its destructor flushes and closes the file at the end of the
    // statement. A named stream would still be open, perhaps with unwritten text, when the store
    // reads the path.
    std::ofstream(dir / "remembered_words.json")
        << R"({"words": {"dragon": "drakon", "wizard": "magus", "castle": "arx"}})";
    std::ofstream(dir / "common_words.json")
        << R"({"words": {"law": "lex", "truth": "veritas", "night": "nox"}})";
    vyrnak::RuleStore s(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE,
                        (dir / "remembered_words.json").string(),
                        (dir / "common_words.json").string());
    fs::remove_all(dir);
    return s;
  }();
  return store;
}

// The lists are function-local statics, so the returned reference stays valid and building them
// costs nothing after the first call. A kind outside 0 to 3 falls to the non-ASCII list.
const std::vector<std::string>& words(int kind) {
  static const std::vector<std::string> lexicon = {
      "the", "Stone", "power", "of", "ancient", "tongue", "SWORD", "invocation", "gods", "is"};
  static const std::vector<std::string> overrides = {"dragon", "Wizard", "castle",
                                                     "LAW",    "truth",  "night"};
  static const std::vector<std::string> unknown = {
      "cat",     "wolf",        "Thunderstorm", "river", "mountain",
      "whisper", "shortchange", "beautiful",    "I",     "kingdom"};
  static const std::vector<std::string> non_ascii = {"Straße", "ñandú", "Æther", "café"};
  // Joins the three groups in order: 10 lexicon, 6 override and 10 unknown words give 26. It must
  // stay below their definitions, since statics are initialized in the order in which control
  // reaches them.
  static const std::vector<std::string> mix = [] {
    std::vector<std::string> all;
    for (const auto* group : {&lexicon, &overrides, &unknown})
      all.insert(all.end(), group->begin(), group->end());
    return all;
  }();
  switch (kind) {
    case 0: return mix;
    case 1: return lexicon;
    case 2: return overrides;
    case 3: return unknown;
    default: return non_ascii;
  }
}

void BM_TranslateWordForward(benchmark::State& state) {
  const auto& store = store_with_overrides();
  const auto& list = words(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store._translate_word_forward(list[i]));
    if (++i == list.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
// 0 mix, 1 lexicon, 2 override, 3 unknown (mutated), 4 non-ASCII; repeated words, as in
// real text, come from the per-thread memo.
BENCHMARK(BM_TranslateWordForward)->DenseRange(0, 4)->ArgName("kind");

// Every word new: far more distinct words than the memo holds, so each one is translated.
void BM_TranslateWordForwardCold(benchmark::State& state) {
  // Filling the list comes before the timed loop, so building the strings is not measured.
  const auto& store = store_with_overrides();
  std::vector<std::string> fresh;
  for (int i = 0; i < 1 << 20; ++i) {
    std::string word;
    // Writes i in base 26, lowest digit first, adding 7 to the quotient so that n never runs out
    // and the word reaches seven letters: 0 gives "ahhhhhh", 1 gives "bhhhhhh", 26 gives
    // "aihhhhh". For i below 2^20, n has settled at 7 after five letters, so no two words are
    // equal.
    for (int n = i; word.size() < 7; n = n / 26 + 7)
      word.push_back(static_cast<char>('a' + n % 26));
    fresh.push_back(word);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store._translate_word_forward(fresh[i]));
    if (++i == fresh.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateWordForwardCold);

void BM_MutateWord(benchmark::State& state) {
  const auto& store = store_with_overrides();
  // Kind 3 is the unknown list; its words go to _mutate_word as written, capitals included.
  const auto& list = words(3);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store._mutate_word(list[i]));
    if (++i == list.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutateWord);

}  // namespace
