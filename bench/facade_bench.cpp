// The facade's own layers on a 1 MiB Roman text, without the engine: the rune layer
// both ways, line-break normalisation and the output block.
#include <benchmark/benchmark.h>

#include <string>

#include "vyrnak/runedata.h"
#include "vyrnak/translator.h"

namespace {

// Whole lines are added until the text reaches 1 MiB, so it ends with a complete line and runs
// over by less than one.
std::string roman_text() {
  const std::string line =
      "Te primum potencee·. Ka’thar: ~na~ thull· 7x! Invocation a te :spellboook·\n";
  std::string text;
  while (text.size() < (1u << 20)) text += line;
  return text;
}

// Called after the timed loop, when the iteration count is final.
void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_RomanToRunes(benchmark::State& state) {
  const std::string roman = roman_text();
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::roman_to_runes_block(roman));
  set_bytes(state, roman.size());
}
BENCHMARK(BM_RomanToRunes);

// The runes are made before the loop and so are not timed. The rate counts bytes of runes, not of
// Roman text, so it does not compare directly with the rate of BM_RomanToRunes.
void BM_RunesToRoman(benchmark::State& state) {
  const std::string glyphs = vyrnak::roman_to_runes_block(roman_text());
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::runes_to_roman_block(glyphs));
  set_bytes(state, glyphs.size());
}
BENCHMARK(BM_RunesToRoman);

void BM_NormaliseNewlines(benchmark::State& state) {
  std::string text = roman_text();
  // Bytes 0, 80, 160 and so on become carriage returns, about 13,000 in all, without changing the
  // text's length.
  for (std::size_t i = 0; i < text.size(); i += 80) text[i] = '\r';
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::_normalise_newlines(text));
  set_bytes(state, text.size());
}
BENCHMARK(BM_NormaliseNewlines);

void BM_OutputBlock(benchmark::State& state) {
  const std::string roman = roman_text();
  const vyrnak::TranslationResult result{roman, vyrnak::roman_to_runes_block(roman), {}};
  for (auto _ : state) benchmark::DoNotOptimize(vyrnak::output_block(result));
  // Both texts count towards the rate, since the result carries both.
  set_bytes(state, result.roman.size() + result.glyphs.size());
}
BENCHMARK(BM_OutputBlock);

}  // namespace
