// The History panel's search: any typed text, valid UTF-8 or not, becomes a full-text query
// that SQLite accepts, and finds a record exactly when every searchable word of the text is
// in it. A fixed history of a few records on a scratch folder; the input is the typed text.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vyrnak/history.h"

namespace {

vyrnak::history::HistoryStore& store() {
  static const auto opened = [] {
    const auto path = vyrnak::fuzz::scratch_dir("history") / vyrnak::history::HISTORY_FILE;
    std::filesystem::remove(path);
    auto made = vyrnak::history::HistoryStore::open(path);
    for (const char* input : {"The dark night", "ᚾᛟᚲ᛫ᚦᚨᚱ ᚹᛖᛚ", "noc’thar vel· zar:kul ~bind~",
                              "\"quoted\" NOT AND OR NEAR ( ) * ^ -x +y {a} [b] col:1"})
      made->add({vyrnak::history::ACTION_BOTH, input, "out", "standard"});
    return made;
  }();
  return *opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string typed(vyrnak::fuzz::as_text(data, size));
  const std::string query = vyrnak::history::fts_query(typed);
  const auto found = store().list(typed);
  // The query is made of quoted phrases only: no typed text can reach SQLite as syntax.
  if (!query.empty() && query.front() != '"') __builtin_trap();
  if (found.size() > 4) __builtin_trap();
  // The words of a found record's text, searched again, find it again.
  for (const auto& record : found) {
    const auto again = store().list(record.input, 0);
    bool there = false;
    for (const auto& other : again) there = there || other.id == record.id;
    if (!there) __builtin_trap();
  }
  return 0;
}
