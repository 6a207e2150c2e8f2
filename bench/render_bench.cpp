// Roman rendering of whole texts at 1 MiB and 2 MiB: the time of the second should
// stay near twice the time of the first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr std::size_t kMiB = 1024 * 1024;

// English words of the base lexicon and some that only the mutation engine knows.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  // The search goes byte by byte, so a key with a space, hyphen or full stop, or with any one byte
  // of the UTF-8 em dash, is left out.
  for (const auto& [key, value] : vyrnak::VYRNAK_LEXICON.entries())
    if (key.find_first_of(" -.\u2014") == std::string::npos) words.push_back(key);
  // Duplicates are kept on purpose of weight: "and" listed twice is drawn more often. This list
  // also keeps the vocabulary from being empty, which the index ranges up to size() - 1 rely on.
  for (const char* word :
       {"dragon",   "castle",    "river",     "shadow",  "ancient", "thunderstorm", "whisper",
        "mountain", "forgotten", "kingdom",   "law",     "order",   "truth",        "chaos",
        "and",      "and",       "knowledge", "balance", "Straße",  "æther"})
    words.emplace_back(word);
  return words;
}

// Sentences of 4 to 14 words, a paragraph break now and then.
std::string english_text(std::size_t bytes, std::uint32_t seed) {
  const std::vector<std::string> words = vocabulary();
  // A fixed seed yields the same text on each call, so repeated runs time the same work.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<int> length(4, 14);
  std::uniform_int_distribution<int> ending(0, 9);
  std::string text;
  text.reserve(bytes + 64);
  // The size is checked between sentences only, so the text holds at least the bytes asked for and
  // ends with a whole sentence.
  while (text.size() < bytes) {
    const int count = length(random);
    for (int k = 0; k < count; ++k) {
      std::string w = words[word(random)];
      // Only ASCII letters are raised: 'a' (97) becomes 'A' (65), while the first byte of "æther"
      // lies outside a to z and stays.
      if (k == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
      text += w;
      if (k + 1 < count) text += ending(random) == 0 ? ", " : " ";
    }
    // Of ten equally likely values, 0 to 6 give a full stop, 7 an exclamation mark, 8 a question
    // mark with a line break, and 9 a blank line.
    const int e = ending(random);
    text += e < 7 ? ". " : e < 8 ? "! " : e < 9 ? "?\n" : ".\n\n";
  }
  return text;
}

// Appends whole pieces until the size is reached: 13 bytes towards 1 MiB make 80,660 pieces, or
// 1,048,580 bytes. The piece must not be empty, or the loop would never end.
std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

// A store over the base lexicon with the given override files, kept in a
// temporary folder for the store's construction only.
std::unique_ptr<vyrnak::RuleStore> make_store(const json& remembered, const json& common) {
  const fs::path dir =
      fs::temp_directory_path() / ("vyrnak-render-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path remembered_path = dir / "remembered_words.json";
  const fs::path common_path = dir / "common_words.json";
  // A null value writes no file, though its path is still passed on. The temporary stream closes
  // at the end of the statement, so the data is on file before the store is built.
  if (!remembered.is_null()) std::ofstream(remembered_path, std::ios::binary) << remembered.dump();
  if (!common.is_null()) std::ofstream(common_path, std::ios::binary) << common.dump();
  auto store = std::make_unique<vyrnak::RuleStore>(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE,
                                                   remembered_path.string(), common_path.string());
  fs::remove_all(dir);
  return store;
}

json ten_thousand_phrases() {
  const std::vector<std::string> words = vocabulary();
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  json phrases = json::object();
  // Counts distinct keys: a pair drawn again only overwrites its value, and the loop goes on until
  // 10,000 different phrases exist.
  while (phrases.size() < 10000) {
    std::string key = words[word(random)] + " " + words[word(random)];
    // Sizes 0, 3, 6 and so on take a third word, which makes 3,334 phrases of three words and
    // 6,666 of two.
    if (phrases.size() % 3 == 0) key += " " + words[word(random)];
    // The right side is evaluated before the key is inserted, so the first phrase gets "ph0".
    phrases[key] = "ph" + std::to_string(phrases.size());
  }
  return json{{"phrases", phrases}, {"words", {{"and", "et"}}}};
}

void run(benchmark::State& state, const vyrnak::RuleStore& store, const std::string& text) {
  // DoNotOptimize keeps the compiler from dropping a rendering whose result is not used.
  for (auto _ : state) benchmark::DoNotOptimize(store.to_vyrnak(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainEnglish(benchmark::State& state) {
  // Static, so one store serves both sizes and any repeated call of this function; building it
  // stays outside the timed loop.
  static const auto store = make_store(json(), json());
  const std::string text = english_text(static_cast<std::size_t>(state.range(0)) * kMiB, 1);
  run(state, *store, text);
}

void BM_OnePhraseRepeated(benchmark::State& state) {
  static const auto store = make_store(json{{"phrases", {{"The Old Ones", "Eld Onis"}}}}, json());
  const std::string text =
      repeated("the old ones ", static_cast<std::size_t>(state.range(0)) * kMiB);
  run(state, *store, text);
}

void BM_OneSentenceWithoutFullStop(benchmark::State& state) {
  static const auto store = make_store(json(), json());
  std::string text = english_text(static_cast<std::size_t>(state.range(0)) * kMiB, 2);
  // Each mark is replaced by one space, so the length stays the same. Bytes of multi-byte UTF-8
  // characters never equal these ASCII marks and are left whole.
  for (char& ch : text)
    if (ch == '.' || ch == '!' || ch == '?' || ch == '\n') ch = ' ';
  run(state, *store, text);
}

void BM_OneWordParagraphs(benchmark::State& state) {
  static const auto store = make_store(json(), json());
  const std::vector<std::string> words = vocabulary();
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kMiB;
  std::string text;
  std::size_t paragraphs = 0;
  // Walks the vocabulary in order and starts over at its end. The number of paragraphs depends on
  // the word lengths, hence the counter.
  for (; text.size() < bytes; ++paragraphs) text += words[paragraphs % words.size()] + "\n\n";
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  run(state, *store, text);
}

void BM_TenThousandPhrases(benchmark::State& state) {
  static const auto store = make_store(ten_thousand_phrases(), json());
  const std::string text = english_text(static_cast<std::size_t>(state.range(0)) * kMiB, 3);
  run(state, *store, text);
}

void BM_BuildTenThousandPhrases(benchmark::State& state) {
  const json remembered = ten_thousand_phrases();
  // Each iteration times all of make_store, including writing and deleting the files, and the
  // store's destruction. Only generating the phrases is left out.
  for (auto _ : state) benchmark::DoNotOptimize(make_store(remembered, json()));
}

// The same text in pieces, on one thread per hardware thread (jobs 0) or on this one: where
// the first overtakes the second is the size below which a text stays on one thread.
void BM_PiecesOnThreads(benchmark::State& state) {
  static const auto store = make_store(json(), json());
  // The first argument is in KiB here, not MiB: 1024 means 1 MiB and 8192 means 8 MiB.
  const std::string text = english_text(static_cast<std::size_t>(state.range(0)) * 1024, 4);
  const auto jobs = static_cast<unsigned>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(store->to_vyrnak_pieces(text, jobs));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_PlainEnglish)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Four sizes times two job settings give eight runs. Wall time is used because the main thread's
// CPU time would miss work done on other threads.
BENCHMARK(BM_PiecesOnThreads)
    ->ArgsProduct({{1024, 2048, 4096, 8192}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePhraseRepeated)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSentenceWithoutFullStop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWordParagraphs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandPhrases)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTenThousandPhrases)->Unit(benchmark::kMillisecond);

}  // namespace
