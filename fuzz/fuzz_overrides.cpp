// Random override files driving the word tables and the rendering.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fuzz_json_model.h"
#include "fuzz_support.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/text.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The table a file's member must give, read independently: text values only, keys lower-cased,
// a repeated key at its first place with its last value; nothing from a file that is not read.
Entries model_table(const std::optional<vyrnak::fuzz::ModelJson>& document, const char* member) {
  using namespace vyrnak::fuzz;
  Entries entries;
  if (!document || !document->is_object()) return entries;
  const auto found = document->find(std::string("$") + member);
  if (found == document->end() || !found->is_object()) return entries;
  std::unordered_map<std::string, std::size_t> places;
  for (const auto& [key, value] : found->items()) {
    if (!model_is_text(value)) continue;  // numbers of any size are skipped like other values
    const std::string lower = vyrnak::text::to_lower(model_key(key));
    const auto [place, added] = places.emplace(lower, entries.size());
    if (added)
      entries.emplace_back(lower, model_content(value));
    else
      entries[place->second].second = model_content(value);
  }
  return entries;
}

bool same_table(const std::vector<vyrnak::OrderedTable::Entry>& table, const Entries& model) {
  if (table.size() != model.size()) return false;
  for (std::size_t i = 0; i < model.size(); ++i)
    if (table[i] != model[i]) return false;
  return true;
}

}  // namespace

constexpr std::size_t kMostEnglishBytes = 1024;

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

  // The files' texts in memory: the store reads them as it reads the files (read_regular_file
  // has tests of its own on real files).
  const RuleStore store =
      RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered, common);
  // The overrides are what this target explores; a KiB of text reaches every rule that uses
  // them, and fuzz_translate renders long texts.
  const std::string text = text::to_valid_utf8(english.substr(0, kMostEnglishBytes));
  const std::string roman = store.to_vyrnak(text);
  if (store.to_vyrnak(text) != roman) std::abort();
  if (text::first_invalid_utf8(roman)) std::abort();
  const std::string back = store.to_english(roman);
  if (text::first_invalid_utf8(back)) std::abort();
  for (const auto& [key, value] : store._rem_words.entries())
    if (text::to_lower(key) != key) std::abort();  // keys are stored lower-cased
  const auto remembered_model = fuzz::model_reading(remembered);
  const auto common_model = fuzz::model_reading(common);
  FUZZ_CHECK(same_table(store._rem_phrases.entries(), model_table(remembered_model, "phrases")));
  FUZZ_CHECK(same_table(store._rem_words.entries(), model_table(remembered_model, "words")));
  FUZZ_CHECK(same_table(store._common_words.entries(), model_table(common_model, "words")));
  return 0;
}
