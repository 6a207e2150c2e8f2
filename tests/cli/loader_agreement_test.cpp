// The check and the loaders agree: on random dictionaries, broken ones among them, the tables the
// check says the program builds are the rule store's tables, entry for entry and in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vyrnak/cli/dictionary_check.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak::cli {
namespace {

namespace fs = std::filesystem;

// All draws come from one seeded engine, so with the same standard library a seed gives the same
// dictionaries again and a failure can be repeated.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // Gives 0 to n - 1. n must be at least 1: for 0 the upper bound would wrap round to the largest
  // size_t.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

 private:
  std::mt19937 engine_;
};

// Keys that differ only by case, or whose lower case is special (ß, dotted capital I, final
// sigma), so that one table often holds keys that meet once lowered. None needs JSON escaping, as
// they are pasted between quotes.
const std::vector<std::string> KEYS = {"Sun",    "sun",  "SUN", "STRASSE",  "straße",
                                       "Straße", "a b",  "",    "\u0130",   "i\u0307",
                                       "ΟΔΟΣ",   "οδος", "x1",  "old ones", "Old Ones"};
// Ready JSON text: four strings, the empty one included, then four values of other types.
const std::vector<std::string> VALUES = {"\"a\"", "\"B\"", "\"c d\"", "\"\"",
                                         "5",     "null",  "[]",      "{}"};

// An object of 0 to 5 members. Keys are picked with replacement, so the same key can come twice.
std::string entries(Random& random) {
  std::string text = "{";
  const std::size_t n = random.below(6);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += random.chance(0.5) ? ",\n" : ", ";
    text += "\"" + random.pick(KEYS) + "\": " + random.pick(VALUES);
  }
  return text + "}";
}

// Up to three members, possibly repeated, with "Words" beside "words" to test the case of member
// names. About 15 in 100 get an array where an object belongs.
std::string dictionary(Random& random) {
  static const std::vector<std::string> members = {"phrases", "words", "Words", "other"};
  std::string text = "{";
  const std::size_t n = random.below(4);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ",\n";
    text += "\"" + random.pick(members) + "\": " + (random.chance(0.85) ? entries(random) : "[1]");
  }
  text += "}";
  // A quarter of the texts are altered, though not all of those become invalid: the erased byte
  // may be a mere space. The text is at least "{}", so below never gets 0 here.
  if (random.chance(0.25)) {
    switch (random.below(5)) {
      case 0: text.erase(random.below(text.size()), 1); break;
      case 1: text.insert(random.below(text.size()), ","); break;
      case 2: text = "\xEF\xBB\xBF" + text; break;
      case 3: text.insert(random.below(text.size()), "\xC3"); break;
      case 4: text = "[" + text + "]"; break;
    }
  }
  return text;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Both overloads give the same type in table order, so one ASSERT_EQ compares entries and their
// order.
Pairs pairs_of(const std::vector<TableEntry>& table) {
  Pairs pairs;
  for (const TableEntry& entry : table) pairs.emplace_back(entry.lower, entry.value);
  return pairs;
}

Pairs pairs_of(const OrderedTable& table) {
  return {table.entries().begin(), table.entries().end()};
}

TEST(LoaderAgreement, TheCheckBuildsTheStoresTables) {
  // mkdtemp writes the real name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/vyrnak-agreement-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path remembered_path = dir / "remembered_words.json";
  const fs::path common_path = dir / "common_words.json";
  Random random(20261221);
  std::size_t ignored = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string remembered_text = dictionary(random);
    const std::string common_text = dictionary(random);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // store reads them.
    std::ofstream(remembered_path, std::ios::binary) << remembered_text;
    std::ofstream(common_path, std::ios::binary) << common_text;
    const RuleStore store(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_path.string(),
                          common_path.string());
    const FileCheck remembered = check_text(CheckedKind::remembered_words, remembered_text);
    const FileCheck common = check_text(CheckedKind::common_words, common_text);
    ignored += remembered.ignored + common.ignored;
    ASSERT_EQ(pairs_of(remembered.phrases), pairs_of(store._rem_phrases)) << remembered_text;
    ASSERT_EQ(pairs_of(remembered.words), pairs_of(store._rem_words)) << remembered_text;
    ASSERT_EQ(pairs_of(common.words), pairs_of(store._common_words)) << common_text;
    if (remembered.ignored) {
      ASSERT_TRUE(remembered.phrases.empty() && remembered.words.empty());
    }
  }
  fs::remove_all(dir);
  // 1500 rounds make 3000 texts, of which about 750 are altered, so 300 leaves wide room for
  // harmless alterations.
  EXPECT_GT(ignored, 300u);  // broken files were among them
}

}  // namespace
}  // namespace vyrnak::cli
