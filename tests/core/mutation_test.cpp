/*
 * Pins the exact spellings that word mutation gives, for the pipeline as a whole and for its
 * steps, so that a change in hashing, reordering or marking shows up as a changed word. A word is
 * reversed or reordered by a key from its own letters, then its vowels drift, digraphs are marked
 * and apostrophes go in last. Tests with the bare store run that whole path, the others call the
 * free functions directly, and one rebuilds the path from those functions to compare the two.
 */
#include <gtest/gtest.h>

#include <string>

#include "../row_name.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak {
namespace {

// Empty tables and paths that lead nowhere keep user rules out of the results; the store is built
// on first use and then shared.
const RuleStore& bare_store() {
  static const RuleStore store({}, {}, "/nonexistent/remembered.json", "/nonexistent/common.json");
  return store;
}

struct MutationCase {
  const char* token;
  const char* expected;
};

class MutateWord : public testing::TestWithParam<MutationCase> {};

TEST_P(MutateWord, GivesTheRomanWord) {
  EXPECT_EQ(bare_store()._mutate_word(GetParam().token), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, MutateWord,
    testing::Values(
        MutationCase{"cat", "t’arc"},  // reversed, drifted to four letters: one apostrophe
        MutationCase{"dog", "god"},    // reversed; still three letters, no apostrophe
        MutationCase{"I", "I"}, MutationCase{"wolf", "w’flo"},
        MutationCase{"dragon", "dnougr’ar"},  // one reordering
        MutationCase{"Dragon", "Dnougr’ar"}, MutationCase{"DRAGON", "DNOUGR’AR"},
        MutationCase{"Thunderstorm", "S’t’hrumtndeaor"},  // second reordering and half rotation
        MutationCase{"shortchange", "cnougeihs’t’hrae"},  // third mark removed
        MutationCase{"KNOWLEDGE", "E’EINOUGKLDW"},
        MutationCase{"ñandú", "dn’a"},    // only the ASCII letters take part
        MutationCase{"Æther", "T’eihr"},  // a dropped capital still capitalises
        MutationCase{"Straße", "S’aeeart"},
        MutationCase{"日本", "日本"},  // no ASCII letters: unchanged
        MutationCase{"gone", "g’eano"}),
    [](const testing::TestParamInfo<MutationCase>& info) {
      // gtest accepts only ASCII letters, digits and underscores in these names and wants them
      // unique, so a token like "日本" cannot serve as it stands.
      return test::row_name(info.param.token);
    });

TEST(WordHash, MatchesTheWorkedExamples) {
  // Worked through: 133 = 116 + 17, then 17651 = 133 * 131 + 2 * (97 + 17), then 2312629 = 17651 *
  // 131 + 3 * (99 + 17). Longer words are reduced modulo 2147483647.
  EXPECT_EQ(_det_key("t"), 133u);
  EXPECT_EQ(_det_key("ta"), 17651u);
  EXPECT_EQ(_det_key("tac"), 2312629u);
  // Case must not reach the key, or "dragon" and "DRAGON" would be reordered differently.
  EXPECT_EQ(_det_key("tac"), _det_key("TAC"));
  EXPECT_EQ(_det_key("dragon"), 416400187u);
  EXPECT_EQ(_det_key("dnogra"), 302306175u);
  EXPECT_LT(_det_key(std::string(100000, 'z')), 2147483647u);
}

TEST(KeyedReordering, UsesTheFullSixtyFourBitKey) {
  // 416400187 ^ 2654435761 = 2263267978 and salt 2 needs 33 bits; a 32-bit cut changes the order.
  EXPECT_EQ(_internal_anagram_preserve_first("dragon", 1), "dnogra");
  EXPECT_EQ(_internal_anagram_preserve_first("Dragon", 1), "Dnogra");
  // Nine letters split after the fourth, and the shorter front half moves to the end.
  EXPECT_EQ(_half_rotation("abcdefghi"), "efghiabcd");
  EXPECT_EQ(_half_rotation("ab"), "ba");
}

TEST(MutationSteps, EachStepAlone) {
  EXPECT_EQ(_vowel_drift("tac"), "tarc");
  EXPECT_EQ(_vowel_drift("dnogra"), "dnougrar");
  EXPECT_EQ(_apply_digraph_marks("sth"), "s’t’h");
  EXPECT_EQ(_apply_digraph_marks("tete"), "t’et’e");
  // Marking writes the pair in lower case, so capitals have to be restored afterwards.
  EXPECT_EQ(_apply_digraph_marks("THe"), "t’he");
  EXPECT_EQ(_inject_apostrophes("tarc"), "t’arc");
  EXPECT_EQ(_inject_apostrophes("god"), "god");
  EXPECT_EQ(_inject_apostrophes("a’b’c’d"), "a’b’cd");
  EXPECT_EQ(_clean_letters("Æ-th3r!"), "thr");
}

TEST(MutationSteps, ThePipelineEqualsTheStepsComposed) {
  // The pipeline fuses its last steps; composing the public steps must agree.
  const char* words[] = {"a",           "ab",          "abc",     "abcd",        "thunderstorm",
                         "rattlesnake", "shortchange", "zyzzyva", "mississippi", "strengths",
                         "tetrahedral", "knackwurst"};
  for (const char* w : words) {
    std::string working = w;
    if (working.size() <= 3)
      working = std::string(working.rbegin(), working.rend());
    else
      working = _internal_anagram_preserve_first(working, 1);
    // The source length decides, before drift adds letters; "strengths" has exactly nine.
    if (std::string(w).size() >= 9)
      working = _half_rotation(_internal_anagram_preserve_first(working, 2));
    // Apostrophes must come last: they depend on the drifted length ("tac" has three letters,
    // "tarc" four) and the limit of two counts the digraph marks.
    working = _inject_apostrophes(_apply_digraph_marks(_vowel_drift(working)));
    EXPECT_EQ(bare_store()._mutate_word(w), working) << w;
  }
}

TEST(CaseCarrying, OnlyEverRaises) {
  struct Case {
    const char* source;
    const char* output;
    const char* expected;
  };
  const Case cases[] = {
      {"THE", "te", "TE"},
      {"The", "te", "Te"},
      {"tHE", "te", "te"},
      {"dragon", "Drakon", "Drakon"},
      {"GODS", "æons", "ÆONS"},
      {"Gods", "æons", "Æons"},
      {"STRASSE", "straße", "STRASSE"},  // full mapping lengthens
      {"ǅemal", "x", "x"},               // a title-case first letter is not upper-case
      {"É", "e’a", "E’A"},
  };
  for (const auto& c : cases) EXPECT_EQ(_preserve_caps(c.source, c.output), c.expected) << c.source;
}

// The rows count y as a vowel when no other is there, and the doubled letter keeps its case.
TEST(VowelElongation, DoublesTheLastVowelOrAppendsA) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"sword", "swoord"}, {"kil", "kiil"},     {"rhythm", "rhyythm"},
                        {"psst", "pssta"},   {"SWORD", "SWOORD"}, {"", "a"}};
  for (const auto& c : cases) EXPECT_EQ(_elongate_final_vowel(c.in), c.out);
}

}  // namespace
}  // namespace vyrnak
