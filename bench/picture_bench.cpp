// Pictures of 1 KiB, 64 KiB and 1 MiB of English, from the same options: layout alone and each
// format. Prints milliseconds, throughput and, for each size, the time per byte against the
// 64 KiB run of the same work measured here (1.00 is linear).
//   build/bench/picture_bench [FONT]   (the rune font of the build's program directory by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vyrnak/render/picture.h"
#include "vyrnak/translator.h"

namespace {

using Clock = std::chrono::steady_clock;

// English of about `bytes` bytes: sentences of the lexicon and beyond, a paragraph of twelve
// (one line of the picture each).
std::string english(std::size_t bytes) {
  const std::vector<std::string> sentences = {
      "There are whispers of the old ones, of a language that predates even the first cities.",
      "It was etched into stone beneath ruined altars and hummed in dreams by mad wanderers.",
      "Scholars claim it is the mode of speech of gods, older than written runes.",
      "Some believe the words carry power now, like a sword or a spellbook.",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += sentences[i % sentences.size()];
    text += i % 12 == 11 ? "\n\n" : " ";
  }
  text.resize(bytes);
  return text;
}

// The fastest of a few runs, in milliseconds.
double best_ms(const std::function<void()>& work, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

vyrnak::render::PictureOptions with(vyrnak::render::PictureOptions options,
                                    vyrnak::render::Format format) {
  options.format = format;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vyrnak::render;
  Renderer renderer(argc > 1 ? argv[1] : VYRNAK_RUNE_FONT);
  PictureOptions options;  // small enough that 1 MiB stays within the bounds
  options.size = 6;
  options.width = 4000;
  options.margin = 8;
  const std::vector<std::size_t> sizes = {1u << 10, 1u << 16, 1u << 20};
  std::vector<vyrnak::TranslationResult> texts;
  for (const std::size_t size : sizes) texts.push_back(vyrnak::english_to_both(english(size)));
  renderer.lay_out(texts[0], options);  // fonts opened before the clock runs

  struct Work {
    const char* name;
    std::function<void(const vyrnak::TranslationResult&)> run;
  };
  const std::vector<Work> works = {
      {"layout", [&](const auto& text) { renderer.lay_out(text, options); }},
      {"raster", [&](const auto& text) { renderer.raster(text, options); }},
      {"png", [&](const auto& text) { renderer.picture(text, with(options, Format::png)); }},
      {"svg", [&](const auto& text) { renderer.picture(text, with(options, Format::svg)); }},
      {"pdf", [&](const auto& text) { renderer.picture(text, with(options, Format::pdf)); }},
  };
  std::printf("%-7s %9s %12s %10s %9s   %s\n", "work", "input", "picture", "ms", "MiB/s",
              "time per byte / 64 KiB's");
  for (const Work& work : works) {
    std::vector<double> ms;
    for (std::size_t i = 0; i < sizes.size(); ++i)
      ms.push_back(best_ms([&] { work.run(texts[i]); }, i == 2 ? 2 : 5));
    const double per_byte_64k = ms[1] / static_cast<double>(sizes[1]);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Layout layout = renderer.lay_out(texts[i], options);
      char picture[32];
      std::snprintf(picture, sizeof picture, "%dx%d", layout.width, layout.height);
      std::printf("%-7s %7zu K %12s %10.2f %9.2f   %.2f\n", work.name, sizes[i] >> 10, picture,
                  ms[i], static_cast<double>(sizes[i]) / (1 << 20) / (ms[i] / 1000),
                  ms[i] / static_cast<double>(sizes[i]) / per_byte_64k);
    }
  }
  return 0;
}
