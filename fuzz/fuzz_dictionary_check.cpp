// Random dictionaries and settings through the check: its findings stay in the text and
// printable, the tables it gives are the rule store's own, and writing them back gives a
// dictionary that reads back to the same tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "vyrnak/dictionary.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/text.h"

namespace {

using namespace vyrnak;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const std::vector<TableEntry>& table) {
  Pairs pairs;
  for (const TableEntry& entry : table) pairs.emplace_back(entry.lower, entry.value);
  return pairs;
}

std::vector<EditedEntry> edited(const std::vector<TableEntry>& table) {
  std::vector<EditedEntry> entries;
  for (const TableEntry& entry : table) entries.push_back({entry.key, entry.value});
  return entries;
}

Pairs pairs_of(const OrderedTable& table) {
  return {table.entries().begin(), table.entries().end()};
}

void check_findings(const FileCheck& check, std::string_view text) {
  std::size_t previous = 0;
  for (const Finding& finding : check.findings) {
    FUZZ_CHECK(finding.where.offset <= text.size());
    FUZZ_CHECK(finding.where.offset >= previous);  // file order
    previous = finding.where.offset;
    FUZZ_CHECK(finding.where.line >= 1 && finding.where.column >= 1);
    FUZZ_CHECK((finding.severity == Severity::error) == check.ignored);
    const std::string line = format_finding("f", finding);
    FUZZ_CHECK(!text::first_invalid_utf8(line));
    for (const char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  if (check.ignored) FUZZ_CHECK(check.findings.size() == 1);
}

}  // namespace

// Input: <remembered file> 0x00 <common file> 0x00 <config file>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fuzz::split_fields(fuzz::as_text(data, size), '\0', 3);
  const std::string_view remembered_text = fields[0];
  const std::string_view common_text = fields[1];
  const std::string_view config_text = fields[2];

  FileCheck remembered = check_text(CheckedKind::remembered_words, remembered_text);
  FileCheck common = check_text(CheckedKind::common_words, common_text);
  const FileCheck config = check_text(CheckedKind::config, config_text);
  check_hidden_common_words(remembered, "r", common);
  check_findings(remembered, remembered_text);
  check_findings(common, common_text);
  check_findings(config, config_text);

  const RuleStore store =
      RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_text, common_text);
  FUZZ_CHECK(pairs_of(remembered.phrases) == pairs_of(store._rem_phrases));
  FUZZ_CHECK(pairs_of(remembered.words) == pairs_of(store._rem_words));
  FUZZ_CHECK(pairs_of(common.words) == pairs_of(store._common_words));

  // Written back over the text it was read from, a dictionary reads back to its tables.
  for (const auto& [kind, text, check] :
       {std::tuple{CheckedKind::remembered_words, remembered_text, &remembered},
        std::tuple{CheckedKind::common_words, common_text, &common}}) {
    const std::string written =
        write_dictionary(kind, text, edited(check->phrases), edited(check->words));
    const FileCheck back = check_text(kind, written);
    FUZZ_CHECK(!back.ignored);
    FUZZ_CHECK(pairs_of(back.phrases) == pairs_of(check->phrases));
    FUZZ_CHECK(pairs_of(back.words) == pairs_of(check->words));
  }
  return 0;
}
