// Rendering in pieces on several threads gives, joined, exactly the Roman text of one
// pass: cuts after paragraph breaks and after sentences, with phrases, breaks, stress
// candidates and bindings on or beside every cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "override_store.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/translator.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using test::Store;

// Phrases that span sentence ends and paragraph breaks, nest and overlap; words that
// override the stress and the drift.
const Store& overridden_store() {
  static const Store store(json{{"phrases",
                                 {{"the old ones", "Eld Onis"},
                                  {"the old", "Eld"},
                                  {"stone. the flame", "petra flamma"},
                                  {"power\n\nand", "vis et"},
                                  {"law.", "lex·"},
                                  {"chaos and", "kaos"}}},
                                {"words", {{"and", "et"}, {"invocation", "invoc"}}}},
                           json{{"words", {{"truth", "veritas"}, {"gibberish", "galm"}}}});
  return store;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// Texts made of the fragments that the rules look at, so that with small pieces some
// rule stands on or beside every cut.
std::string random_text(std::mt19937& random, std::size_t fragments) {
  static const char* const pieces[] = {
      "law",
      "power",
      "and",
      "And",
      "truth",
      "chaos",
      "order",
      "invocation",
      "spellbook",
      "the",
      "old",
      "ones",
      "stone",
      "flame",
      "gibberish",
      "historians",
      "Straße",
      "æther",
      "It",
      "even",
      "dog",
      "KNOWLEDGE",
      "42",
      "4x4",
      "§§0§§",
      "'",
      "\u2019",
      "“",
      "(",
      ")",
      ", ",
      " ",
      " ",
      " ",
      "\n",
      ". ",
      ".",
      "! ",
      "?!\n",
      "... ",
      ". . ",
      "\n\n",
      "\n\n\n",
      "\n \n",
      ".\n\n",
      " \u2029",
      "\u00A0",
      "the old ones",
      "stone. the flame",
      "power\n\nand",
  };
  constexpr std::size_t count = sizeof pieces / sizeof pieces[0];
  std::string text;
  for (std::size_t k = 0; k < fragments; ++k) {
    text += pieces[random() % count];
    if (random() % 3 != 0) text += ' ';
  }
  return text;
}

TEST(ToVyrnakPieces, JoinToTheTextOfOnePassOnRandomTexts) {
  const RuleStore& store = *overridden_store();
  std::mt19937 random(20261221);
  std::size_t divided = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(random, 20 + random() % 200);
    const std::string one_pass = store.to_vyrnak(text);
    for (const std::size_t piece_bytes : {1, 5, 17, 64}) {
      for (const unsigned jobs : {1u, 3u}) {
        const std::vector<std::string> pieces = store.to_vyrnak_pieces(text, jobs, piece_bytes);
        divided += pieces.size() > 1;
        ASSERT_EQ(joined(pieces), one_pass)
            << "pieces of " << piece_bytes << " bytes on " << jobs << " threads:\n"
            << text;
      }
    }
  }
  EXPECT_GT(divided, 1000u);  // the texts were cut, and often
}

TEST(ToVyrnakPieces, JoinToTheTextOfOnePassWithTheBaseLexiconAlone) {
  const Store store(json::object(), json::object());
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    const std::string text = random_text(random, 100);
    ASSERT_EQ(joined((*store).to_vyrnak_pieces(text, 2, 3)), (*store).to_vyrnak(text)) << text;
  }
}

// The threads of one rendering share a table of translated words, bounded in words; past
// the bound, and for values too long to share, each thread keeps its own. Many distinct
// words, long words (whose translations do not fit beside them in the table, and some too
// long to be kept at all) and a long remembered value give the same text as one pass.
TEST(ToVyrnakPieces, SharedWordsPastTheirBoundAndLongValuesKeepTheTextOfOnePass) {
  const Store store(json{{"words", {{"and", std::string(3000, 'e')}, {"or", "vel"}}}},
                    json{{"words", {{"law", "lex"}}}});
  std::string text;
  for (int k = 0; k < 12000; ++k) {
    std::string word;
    for (int n = k; n > 0 || word.empty(); n /= 26) word += static_cast<char>('a' + n % 26);
    text += word + (k % 7 == 0 ? " and " : k % 11 == 0 ? ". Law or " : " ");
    if (k % 13 == 0) text += std::string(12 + k % 25, static_cast<char>('a' + k % 26)) + word + " ";
    if (k % 500 == 0) text += "\n\n";
  }
  const std::string one_pass = (*store).to_vyrnak(text);
  for (const unsigned jobs : {2u, 5u})
    for (const std::size_t piece_bytes : {std::size_t{97}, std::size_t{4096}})
      ASSERT_EQ(joined((*store).to_vyrnak_pieces(text, jobs, piece_bytes)), one_pass)
          << jobs << " threads, pieces of " << piece_bytes << " bytes";
}

struct CutCase {
  const char* name;
  const char* english;
};

class CutBesideARule : public ::testing::TestWithParam<CutCase> {};

// Every cut that pieces of one byte allow, beside the rule each text is made for.
TEST_P(CutBesideARule, KeepsTheTextOfOnePass) {
  const RuleStore& store = *overridden_store();
  const std::string english = GetParam().english;
  const std::vector<std::string> pieces = store.to_vyrnak_pieces(english, 2, 1);
  EXPECT_GT(pieces.size(), 1u);
  EXPECT_EQ(joined(pieces), store.to_vyrnak(english)) << english;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutBesideARule,
    ::testing::Values(
        CutCase{"drift_in_an_earlier_piece", "The stone. 42! 7. (9)"},
        CutCase{"drift_in_the_last_piece", "The stone. The flame. The first power."},
        CutCase{"drift_across_a_piece_without_content", "The stone. 1. 2. 3. 4.\n\nThe flame."},
        CutCase{"no_drift_on_an_override_value", "The stone. Law and truth."},
        CutCase{"apostrophe_stops_the_drift", "The stone. It is even."},
        CutCase{"stress_after_a_cut", "The stone. Invocation of the spellbook."},
        CutCase{"binding_after_a_cut", "The stone. Law and power. Law and power."},
        CutCase{"phrase_across_a_sentence_end", "The stone. The flame. The first power"},
        CutCase{"phrase_across_a_paragraph_break", "The law and power\n\nand truth. The end."},
        CutCase{"phrase_ending_in_a_full_stop", "The law. The law.\n\nThe law."},
        CutCase{"placeholder_only_sentence", "The first power. The old ones."},
        CutCase{"empty_sentences", "The stone. . . The flame..."},
        CutCase{"breaks_of_every_length", "\n\nThe stone\n\n\nThe flame\n \nThe end\n\n"},
        CutCase{"whitespace_runs", "The stone.\u2029 \u00A0The flame.\n The end. "}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A text large enough to be cut at the default sizes.
std::string large_text() {
  std::mt19937 random(99);
  std::string text;
  while (text.size() < (1u << 20)) text += random_text(random, 200);
  return text;
}

TEST(EnglishToBoth, GivesTheSameResultOnOneThreadAndOnSeveral) {
  const std::string text = large_text();
  const TranslationResult one = english_to_both(text, nullptr, 1);
  EXPECT_EQ(english_to_both(text, nullptr, 4), one);
  EXPECT_EQ(english_to_both(text), one);
  EXPECT_EQ(one.roman, _store().to_vyrnak(_normalise_newlines(text)));
}

TEST(WriteEnglishToBothBlock, WritesTheOutputBlockOfTheResult) {
  const std::string large = large_text();
  for (const std::string& text : {std::string(), std::string("The first power."),
                                  std::string(" \n\t"), std::string("ab \u001F"), large}) {
    const std::string expected = output_block(english_to_both(text, nullptr, 1));
    for (const unsigned jobs : {1u, 3u}) {
      std::ostringstream out;
      write_english_to_both_block(std::get<ValidUtf8>(ValidUtf8::check(text)), out, jobs);
      EXPECT_EQ(out.str(), expected) << jobs << " threads, text of " << text.size() << " bytes";
      std::ostringstream glyphs;
      write_glyphs(std::get<ValidUtf8>(ValidUtf8::check(text)), glyphs, jobs);
      EXPECT_EQ(glyphs.str(), translate_to_vyrnak(text).glyphs);
    }
  }
}

}  // namespace
}  // namespace vyrnak
