// Random override files driving the word tables and the rendering.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/text.h"

// Input: <remembered file> 0x00 <common file> 0x00 <English text>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyrnak;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  const std::string_view remembered = input.substr(0, first);
  std::string_view rest = first == std::string_view::npos ? "" : input.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const std::string_view common = rest.substr(0, second);
  const std::string_view english = second == std::string_view::npos ? "" : rest.substr(second + 1);

  const std::string remembered_path =
      (fuzz::scratch_dir("overrides") / "remembered_words.json").string();
  const std::string common_path = (fuzz::scratch_dir("overrides") / "common_words.json").string();
  std::ofstream(remembered_path, std::ios::binary | std::ios::trunc) << remembered;
  std::ofstream(common_path, std::ios::binary | std::ios::trunc) << common;

  const RuleStore store(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_path, common_path);
  const std::string text = text::to_valid_utf8(english);
  const std::string roman = store.to_vyrnak(text);
  if (store.to_vyrnak(text) != roman) std::abort();
  if (text::first_invalid_utf8(roman)) std::abort();
  const std::string back = store.to_english(roman);
  if (text::first_invalid_utf8(back)) std::abort();
  for (const auto& [key, value] : store._rem_words.entries())
    if (text::to_lower(key) != key) std::abort();  // keys are stored lower-cased
  return 0;
}
