// The reader of the dictionaries' compiled cache, on caches damaged in every way: a valid cache
// of a small dictionary is cut and edited as the input says, its checksum left aside (a forged
// cache could carry a right one). Whatever the reader accepts must give a phrase index that
// the phrase search walks without fault.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "phrase_search.h"
#include "store_cache.h"
#include "vyrnak/dictionary.h"
#include "vyrnak/engine.h"
#include "vyrnak/text.h"

namespace {

using namespace vyrnak;

constexpr std::string_view kRemembered = R"({"phrases": {
  "The Old Ones": "Eld Onis", "old": "Vetus", "old ones": "Onis", "Straße des Lichts": "Via Lux",
  "light of the sun": "Lux Solis", "sun": "Sol", "of the": "de", "ones walked": "iter"},
  "words": {"Sun": "plugh", "moon": "Luna", "Tree": "arbor"}})";
constexpr std::string_view kCommon = R"({"words": {"Rock": "xyzzy", "night": "nox"}})";
constexpr std::string_view kText =
    "The old ones walked by the Straße des Lichts in the light of the sun; old ones, OLD, sun.";

store_cache::Source source(const char* path, std::string_view text) {
  store_cache::Source made;
  made.path = path;
  made.stamp.present = true;
  made.stamp.size = text.size();
  made.stamp.mtime_ns = 1;
  return made;
}

struct Good {
  store_cache::Source remembered = source("remembered_words.json", kRemembered);
  store_cache::Source common = source("common_words.json", kCommon);
  std::string bytes;

  Good() {
    const FileCheck r = check_text(CheckedKind::remembered_words, kRemembered);
    const FileCheck c = check_text(CheckedKind::common_words, kCommon);
    const auto views = [](const std::vector<TableEntry>& entries) {
      std::vector<store_cache::EntryView> made;
      for (const TableEntry& entry : entries) made.push_back({entry.key, entry.lower, entry.value});
      return made;
    };
    const std::array<std::vector<store_cache::EntryView>, store_cache::kTables> tables = {
        views(r.phrases), views(r.words), views(c.words)};
    const OrderedTable phrases = ordered_table(r.phrases);
    const auto index = build_phrase_index(phrases);
    bytes = store_cache::encode(remembered, common, tables, index.get());
  }
};

}  // namespace

// Input: 4 bytes, the length kept of the good cache (modulo its size + 1); then records of 5
// bytes: a place (4 bytes, modulo the length kept) and a byte that the one there is xored with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Good good;
  std::uint32_t keep = 0;
  if (size >= 4) std::memcpy(&keep, data, 4);
  std::string bytes = good.bytes.substr(0, keep % (good.bytes.size() + 1));
  for (std::size_t at = 4; at + 5 <= size && !bytes.empty(); at += 5) {
    std::uint32_t place = 0;
    std::memcpy(&place, data + at, 4);
    bytes[place % bytes.size()] = static_cast<char>(bytes[place % bytes.size()] ^ data[at + 4]);
  }
  const auto loaded =
      store_cache::load_bytes(store_cache::copy_to_mapping(bytes), good.remembered, good.common);
  if (!loaded || !store_cache::verify(*loaded, false)) return 0;
  for (const auto& table : loaded->tables)
    for (const store_cache::EntryView& entry : table)
      FUZZ_CHECK(!text::first_invalid_utf8(entry.key) && !text::first_invalid_utf8(entry.value));
  const auto index = loaded->phrase_index();
  FUZZ_CHECK(index != nullptr);
  const auto working = phrase_search::protect_with_sentinels(*index, kText);
  const std::string restored =
      phrase_search::restore_sentinels(*index, working.text, working.phrases);
  static_cast<void>(restored);
  static_cast<void>(phrase_search::protect_with_numbers(*index, kText));
  return 0;
}
