/*
 * Checks the Roman text that a rule store gives for fixed English cases, first through to_vyrnak
 * as a whole and then step by step. Each test builds a Store from up to two JSON objects, the
 * remembered overrides first and the common ones second, and calls the rule store through it.
 * Remembered phrases are swapped for numbered placeholders such as §§0§§ before the other rules
 * run, and their values stand in the final text. The phrase step is also compared, on random
 * texts, with a slow reference written here. Most later tests call one step alone, so a failure
 * there points to the rule that changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "override_store.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using test::Store;

// The JSON type keeps keys in the order they were added, and that order decides between phrases of
// equal length. A repeated key keeps its first place and takes the last value.
json phrases(std::vector<std::pair<std::string, std::string>> entries) {
  // Starts as an explicit object, so an empty list of entries gives {} and not null.
  json object = json::object();
  for (auto& [key, value] : entries) object[key] = value;
  return json{{"phrases", object}};
}

// One row of a table; the last field is printed when the row fails and names the rule it stands
// for.
struct Case {
  const char* english;
  const char* roman;
  const char* shows;
};

// Uses EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
void expect_renders(const Store& store, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(store->to_vyrnak(c.english), c.roman) << c.shows;
}

// With no overrides, every word may be stressed or drifted. The drift doubles the last vowel of
// the last letter run and puts · behind the run: gnost becomes gnoost·, and a full stop or closing
// quote stays after the mark.
TEST(ToVyrnak, RendersWithTheBaseLexiconAlone) {
  const Store store;
  // The length that earns a stress is that of the English word: "historians" has ten letters and
  // is marked although "annalor" has seven, while "language" with eight is not. Leading spaces do
  // not count as the first content of a sentence, but a bracket or an opening quote does, which is
  // why "(Invocation" is stressed and "  Invocation" is not.
  expect_renders(
      store,
      {
          {"The first power.", "Te primum potencee·.", "drift on the last word, before the stop"},
          {"THE FIRST POWER", "TE PRIMUM POTENCEE·", "case carried, doubled vowel keeps it"},
          {"The invocation is known.", "Te :invocation es gnoost·.", "stress on ten letters"},
          {"The language.", "Te lhaar·.", "eight letters: no stress"},
          {"The spellbook.", "Te :spellboook·.", "nine letters; drift behind the stress"},
          {"Invocation of the spellbook.", "Invocation a te :spellboook·.",
           "first word not stressed"},
          {"  Invocation of the spellbook", "  Invocation a te :spellboook·", "leading whitespace"},
          {"(Invocation of the spellbook)", "(:Invocation a te spellboook·)", "a bracket counts"},
          {"“Invocation of the spellbook.”", "“:Invocation a te spellboook·.”", "closing quote"},
          {"The historians of the chroniclers.", "Te :annalor a te khronoor·.", "one stress"},
          {"The stone. Invocation of the spellbook.", "Te petra. Invocation a te :spellboook·.",
           "only the last content sentence drifts"},
          {"Invocation, invocation", "Invocation, :invocatioon·", "stressed and drifted"},
          {"The first power.\n\nThe invocation is known.",
           "Te primum potencee·.\n\nTe :invocation es gnoost·.", "a drift per paragraph"},
          {"The first power.\nThe invocation is known.",
           "Te primum potence.\nTe :invocation es gnoost·.", "one line feed: one paragraph"},
          {"The stone\n\n\nThe flame", "Te petraa·\n\n\nTe flammaa·", "three line feeds copied"},
          {"The stone\n \nThe flame", "Te petra\n \nTe flammaa·", "line feed, space, line feed"},
          {"The first power.  \n", "Te primum potencee·.  \n", "trailing whitespace stays"},
          {"The first power. 42!", "Te primum potencee·. 42!", "no letters, no content"},
          {"The stone?! The flame...", "Te petra?! Te flammaa·...", "mixed runs"},
          {"The stone. . The flame", "Te petra. . Te flammaa·", "empty sentence between runs"},
          {"It is even.", "Etm es e'in.", "apostrophe between letters: no drift"},
          {"It is known as.", "Etm es gnost sa·'.", "no vowel: a appended"},
          {"IT IS KNOWN AS", "ETM ES GNOST Sa·'", "the appended a is lower-case"},
          {"It is it.", "Etm es eetm·.", "the only vowel is the first letter"},
          {"The gods.", "Te æoons·.", "a letter outside ASCII ends the run"},
          {"The stone 4x4", "Te petra 4xa·4", "letters of a separator token drift"},
          {"The 'power'.", "Te 'potencee·'.", "apostrophes around the letters stay"},
          {"Some gibberish.", "Aliq :gaalm·.", "a base word of nine letters is stressed"},
          {"", "", "empty text"},
          {"...", "...", "punctuation only"},
          {"   ", "   ", "spaces only"},
          {"\n\n", "\n\n", "a break only"},
      });
}

// The phrase key is in mixed case on purpose: the rows that use it write "the old ones" and "THE
// OLD ONES", so they also show that case is ignored in matching.
json overrides_remembered() {
  return json{{"phrases", {{"The Old Ones", "Eld Onis"}}}, {"words", {{"and", "et"}}}};
}
// "gibberish" gives galm in the base lexicon too. What changes is where the value comes from: as
// an override it gets neither stress nor drift, so "Aliq :gaalm·." turns into "Aliiq· galm."
json overrides_common() {
  return json{{"words", {{"law", "lex"}, {"truth", "veritas"}, {"gibberish", "galm"}}}};
}

TEST(ToVyrnak, RendersWithOverrideFiles) {
  const Store store(overrides_remembered(), overrides_common());
  // In "Law and power and truth." the first "and" stands between two abstract words and becomes
  // ~et~; the second stays plain, since a sentence binds once. The drift then goes back from the
  // end past veritas and et, both override values, and lengthens potence.
  expect_renders(
      store,
      {
          {"Law and power.", "Lex ~et~ potencee·.", "binding between abstract words"},
          {"LAW AND POWER", "LEX ~ET~ POTENCEE·", "case carried inside the marks"},
          {"Law, and power.", "Lex, ~et~ potencee·.", "any separator beside and"},
          {"Law and power and truth.", "Lex ~et~ potencee· et veritas.",
           "one binding; drift passes"},
          {"The law and the power.", "Te lex et te potencee·.", "two after is not abstract"},
          {"And power.", "Et potencee·.", "nothing two places before"},
          {"Law and 5 power.", "Lex et 5 potencee·.", "two after is a digit run"},
          {"Law and truth.", "Lex ~et~ veritas.", "every run spells a value: no drift"},
          {"Law and power. Law and power.", "Lex ~et~ potence. Lex ~et~ potencee·.",
           "each sentence binds"},
          {"Some gibberish.", "Aliiq· galm.", "a common word is not stressed nor drifted"},
          {"There are whispers of the old ones.", "Tere ur whisthroughs aa· Eld Onis.",
           "the phrase is never drifted"},
          {"THE OLD ONES ARE KNOWN.", "Eld Onis UR GNOOST·.", "the value keeps its case"},
          {"The first power. The old ones.", "Te primum potencee·. Eld Onis.",
           "a phrase alone is no content"},
          {"The old ones collapsed.", "Eld Onis :lapsaa·.", "a placeholder lets the next stress"},
      });
}

// One phrase table and one text, with the working text and the placeholder table expected after
// protection, and the final Roman text where it matters.
struct ProtectCase {
  std::vector<std::pair<std::string, std::string>> phrases;
  const char* english;
  const char* working;
  PlaceholderTable table;
  const char* roman;  // nullptr: not checked
};

// Numbers follow the order of replacement, not the place in the text. For "0 5 0" with "5" listed
// before "0", the keys are equally long, so "5" goes first and takes 0; the two "0" then take 1
// and 2, which gives §§1§§ §§0§§ §§2§§.
TEST(ApplyRememberedPhrases, PlacesPlaceholdersLongestFirst) {
  // The same two phrases in both orders must give the same result, because length outranks order.
  // Only between equal lengths, as with "of stone" and "stone of", does the earlier entry win.
  const std::vector<std::pair<std::string, std::string>> old_first = {{"the old", "Eld"},
                                                                      {"the old ones", "Eld Onis"}};
  const std::vector<std::pair<std::string, std::string>> old_ones_first = {
      {"the old ones", "Eld Onis"}, {"the old", "Eld"}};
  const std::vector<ProtectCase> cases = {
      {old_first,
       "The old ones of the old gods.",
       "§§0§§ of §§1§§ gods.",
       {{"§§0§§", "Eld Onis"}, {"§§1§§", "Eld"}},
       "Eld Onis a Eld æoons·."},
      {old_ones_first,
       "The old ones of the old gods.",
       "§§0§§ of §§1§§ gods.",
       {{"§§0§§", "Eld Onis"}, {"§§1§§", "Eld"}},
       "Eld Onis a Eld æoons·."},
      {old_first,
       "the old ones, THE OLD ones",
       "§§0§§, §§1§§",
       {{"§§0§§", "Eld Onis"}, {"§§1§§", "Eld Onis"}},
       nullptr},
      {{{"of stone", "a petra"}, {"stone of", "petra a"}},
       "stone of stone",
       "stone §§0§§",
       {{"§§0§§", "a petra"}},
       "petraa· a petra"},
      {{{"stone of", "petra a"}, {"of stone", "a petra"}},
       "stone of stone",
       "§§0§§ stone",
       {{"§§0§§", "petra a"}},
       "petra a petraa·"},
      {{{"5", "quinque"}, {"0", "nulla"}},
       "5 0",
       "§§0§§ §§1§§",
       {{"§§0§§", "quinque"}, {"§§1§§", "nulla"}},
       "quinque nulla"},
      {{{"5", "quinque"}, {"0", "nulla"}},
       "0 5 0",
       "§§1§§ §§0§§ §§2§§",
       {{"§§0§§", "quinque"}, {"§§1§§", "nulla"}, {"§§2§§", "nulla"}},
       "nulla quinque nulla"},
      {{{"old ones", "x"}}, "bold ones", "bold ones", {}, nullptr},
      {{{"old ones", "x"}}, "old onesx", "old onesx", {}, nullptr},
      {{{"old ones", "x"}}, "old ones_", "old ones_", {}, nullptr},
      {{{"old ones", "x"}}, "old ones5", "old ones5", {}, nullptr},
      {{{"ones!", "x"}}, "ones!a", "§§0§§a", {{"§§0§§", "x"}}, nullptr},
      {{{"ones!", "x"}}, "the old ones!", "the old ones!", {}, nullptr},
      {{{"the stone. the flame", "petra flamma"}},
       "The stone. The flame. The first power",
       "§§0§§. The first power",
       {{"§§0§§", "petra flamma"}},
       "petra flamma. Te primum potencee·"},
      {{{"Straße", "via"}}, "straße", "§§0§§", {{"§§0§§", "via"}}, "via"},
      {{{"Straße", "via"}}, "STRAẞE", "§§0§§", {{"§§0§§", "via"}}, "via"},
      {{{"Straße", "via"}}, "STRASSE", "STRASSE", {}, nullptr},
      // A phrase spanning a paragraph break becomes one placeholder before the cut.
      {{{"stone\n\nthe", "petra te"}},
       "The stone\n\nthe flame",
       "The §§0§§ flame",
       {{"§§0§§", "petra te"}},
       "Te petra te flammaa·"},
      // Keys that end one another: the longest goes first everywhere.
      {{{"a", "1"}, {"a a", "2"}, {"a a a", "3"}},
       "a a a a a a a",
       "§§0§§ §§1§§ §§2§§",
       {{"§§0§§", "3"}, {"§§1§§", "3"}, {"§§2§§", "1"}},
       "3 3 1"},
      // A placeholder beside an occurrence is a non-word neighbour.
      {{{"ab", "1"}, {"b", "2"}}, "abb ab", "abb §§0§§", {{"§§0§§", "1"}}, nullptr},
      {{{"a-", "1"}, {"-b", "2"}}, "a-b", "§§0§§b", {{"§§0§§", "1"}}, nullptr},
  };
  // Each row gets its own store, so no phrase of one row can match in another.
  for (const ProtectCase& c : cases) {
    const Store store(phrases(c.phrases));
    const ProtectedText got = store->_apply_remembered_phrases(c.english);
    EXPECT_EQ(got.text, c.working) << c.english;
    EXPECT_EQ(got.protected_, c.table) << c.english;
    if (c.roman != nullptr) {
      EXPECT_EQ(store->to_vyrnak(c.english), c.roman) << c.english;
    }
  }
}

// The protection exactly as stated: for each phrase, longest first, search the
// working text from its start again after every replacement.
std::string protect_by_rescanning(const OrderedTable& table, std::string_view input) {
  // A code point of the working text, with a flag for those that belong to a placeholder. Without
  // the flag a key "0" would match the digit inside §§0§§ and be replaced again.
  struct Item {
    char32_t c;
    bool placeholder;
  };
  std::vector<Item> work;
  // decode_next moves i past the code point it reads, so the loop header has no step.
  for (std::size_t i = 0; i < input.size();) work.push_back({text::decode_next(input, i), false});
  // Lowering before raising brings together letters that one mapping alone keeps apart: İ lowers
  // to i and then rises to I, where i and ı end too. The mappings are one to one, so a key keeps
  // its length and ß never equals ss.
  const auto fold = [](char32_t c) { return text::simple_upper(text::simple_lower(c)); };
  // The end of the text and every placeholder count as non-word neighbours, so an occurrence
  // directly beside a placeholder can still be bounded there.
  const auto word_at = [&work](std::size_t i) {
    return i < work.size() && !work[i].placeholder && text::is_word_char(work[i].c);
  };
  std::vector<std::pair<std::u32string, std::size_t>> keys;
  for (const auto& [key, value] : table.entries()) {
    // Folding to code points also makes the length used for sorting a count of characters:
    // "Straße" counts six here, though it takes seven bytes.
    std::u32string folded;
    for (std::size_t i = 0; i < key.size();) folded.push_back(fold(text::decode_next(key, i)));
    keys.emplace_back(folded, keys.size());
  }
  // The sort must be stable, since keys of equal length are tried in the order of the table.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::size_t counter = 0;
  for (const auto& [key, order] : keys) {
    // An empty key would fit at any word boundary and take nothing away, so the search below would
    // never end on a text with a word character.
    if (key.empty()) continue;
    for (bool replaced = true; replaced;) {
      replaced = false;
      // The sum on the left keeps a key longer than the text from wrapping an unsigned
      // subtraction; such a key simply gets no turn.
      for (std::size_t s = 0; s + key.size() <= work.size(); ++s) {
        bool ok = true;
        for (std::size_t k = 0; ok && k < key.size(); ++k)
          ok = !work[s + k].placeholder && fold(work[s + k].c) == key[k];
        const std::size_t e = s + key.size();
        // Each end of the match needs a word character on exactly one side. The key "ones!" is
        // therefore found in "ones!a", where "!" meets "a", but not at the end of "the old ones!",
        // where "!" meets the end of the text.
        ok = ok && (s > 0 && word_at(s - 1)) != word_at(s) && word_at(e - 1) != word_at(e);
        if (!ok) continue;
        const std::string placeholder_text = "§§" + std::to_string(counter) + "§§";
        std::vector<Item> placeholder;
        for (std::size_t i = 0; i < placeholder_text.size();)
          placeholder.push_back({text::decode_next(placeholder_text, i), true});
        // One counter runs through all phrases, so a number is never given twice in a text.
        ++counter;
        // The replacement can be longer or shorter than the match: the key "5" is one item and
        // §§0§§ is five. Later positions shift, which is why the scan stops here and begins again
        // from the start.
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(s),
                   work.begin() + static_cast<std::ptrdiff_t>(e));
        work.insert(work.begin() + static_cast<std::ptrdiff_t>(s), placeholder.begin(),
                    placeholder.end());
        replaced = true;
        break;
      }
    }
  }
  std::string out;
  for (const Item& item : work) text::append_utf8(out, item.c);
  return out;
}

// Only the working texts are compared, so the values given to the random phrases have no influence
// on the result.
TEST(ApplyRememberedPhrases, AgreesWithSearchingFromTheStartAfterEachReplacement) {
  struct Mix {
    std::vector<std::string> alphabet;
    int most_phrases;
    std::size_t longest_key;
  };
  // The first alphabet mixes s, S and ſ, which fold to one letter, with "0" and "§", so that typed
  // text and keys can look like parts of a placeholder.
  const Mix mixes[] = {
      {{"a", "A", "b", " ", "-", "!", "0", "s", "ſ", "S", "§"}, 6, 4},
      // Keys that are suffixes and prefixes of one another.
      {{"a", " ", "-"}, 10, 6},
  };
  // A fixed seed repeats the same texts on every run with one standard library; another library
  // may draw others, as the distributions are not specified bit for bit.
  std::mt19937 random(20261220);
  for (const Mix& mix : mixes) {
    // Lengths count pieces of the alphabet, not bytes. The texts may be empty, but keys are drawn
    // with at least one piece.
    const auto pick = [&](std::size_t min_length, std::size_t max_length) {
      std::string out;
      const std::size_t length =
          std::uniform_int_distribution<std::size_t>(min_length, max_length)(random);
      for (std::size_t k = 0; k < length; ++k)
        out += mix.alphabet[std::uniform_int_distribution<std::size_t>(
            0, mix.alphabet.size() - 1)(random)];
      return out;
    };
    for (int round = 0; round < 40; ++round) {
      std::vector<std::pair<std::string, std::string>> entries;
      const int count = std::uniform_int_distribution<int>(1, mix.most_phrases)(random);
      for (int k = 0; k < count; ++k)
        entries.emplace_back(pick(1, mix.longest_key), std::to_string(k));
      const Store store(phrases(entries));
      for (int sample = 0; sample < 25; ++sample) {
        const std::string input = pick(0, 40);
        // The reference takes the phrase table from the store itself, so both sides see the same
        // keys in the same order even when a key was drawn twice.
        EXPECT_EQ(store->_apply_remembered_phrases(input).text,
                  protect_by_rescanning(store->_rem_phrases, input))
            << "text \"" << input << "\" round " << round;
      }
    }
  }
}

TEST(ApplyRememberedPhrases, MatchesLettersByTheirSimpleCaseMappings) {
  struct Match {
    const char* key;
    const char* text;
    bool found;
  };
  const Match cases[] = {
      {"i", "I", true}, {"i", "ı", true},   {"i", "İ", true},      {"ı", "İ", true},
      {"ı", "I", true}, {"s", "ſ", true},   {"ſ", "S", true},      {"σ", "Σ", true},
      {"σ", "ς", true}, {"ς", "Σ", true},   {"k", "\u212A", true}, {"K", "\u212A", true},
      {"ß", "ẞ", true}, {"ß", "ss", false}, {"a", "b", false},     {"ǆ", "ǅ", true},
      {"ǆ", "Ǆ", true}, {"ﬀ", "ff", false},
  };
  for (const Match& c : cases) {
    const Store store(phrases({{c.key, "X"}}));
    // The spaces give the letter a word boundary on both sides, so a row can fail only through the
    // case mapping and not through its neighbours.
    const std::string text = std::string("x ") + c.text + " x";
    const std::string want = c.found ? "x §§0§§ x" : text;
    EXPECT_EQ(store->_apply_remembered_phrases(text).text, want) << c.key << " / " << c.text;
  }
}

TEST(ToVyrnak, PutsBackOnlyThePlaceholdersItInserted) {
  // The values hold placeholder text themselves. "the stone" is longest and takes number 0;
  // "ones!" and "!ones" are equally long, so they take 1 and 2 in the order listed.
  const Store store(phrases({{"the stone", "P§§1§§"}, {"ones!", "[§§0§§]"}, {"!ones", "<o>"}}));
  // Placeholder text typed by the user stays as it is, digits and all.
  EXPECT_EQ(store->to_vyrnak("§§0§§ the stone"), "§§0§§ P§§1§§");
  // Placeholder text inside a value is never replaced again.
  EXPECT_EQ(store->to_vyrnak("the stone, ones!a"), "P§§1§§, [§§0§§]aa·");
  // "§§1§§0§§2§§" holds "§§0§§" between two neighbouring placeholders.
  EXPECT_EQ(store->_apply_remembered_phrases("The stone, ones!0!ones.").text,
            "§§0§§, §§1§§0§§2§§.");
  EXPECT_EQ(store->to_vyrnak("The stone, ones!0!ones."), "P§§1§§, [§§0§§]0<o>.");

  // Nor inside the value of a remembered word.
  const Store with_word(json{{"phrases", {{"stone", "petra"}}}, {"words", {{"the", "§§0§§"}}}});
  EXPECT_EQ(with_word->to_vyrnak("the stone"), "§§0§§ petra");
}

TEST(ToVyrnak, IgnoresAPhraseWithAnEmptyKey) {
  // The empty key uses up no number, so "stone" still gets 0. The value has two words and neither
  // is drifted; the drift moves back to "Te".
  const Store store(phrases({{"", "nothing"}, {"stone", "petra lux"}}));
  EXPECT_EQ(store->_apply_remembered_phrases("the stone").text, "the §§0§§");
  EXPECT_EQ(store->to_vyrnak("The stone."), "Tee· petra lux.");
}

TEST(ToVyrnak, TakesBytesThatAreNotUtf8AsReplacementCharacters) {
  const Store store(phrases({{"stone", "petra"}}));
  // Each byte that cannot be decoded becomes one U+FFFD of its own, three in the middle and one at
  // the end. They are not letters, so the drift passes over them to "te".
  const std::string text = "the \xFE\xFD\xFE stone \xFF";
  EXPECT_EQ(store->to_vyrnak(text), "tee· \uFFFD\uFFFD\uFFFD petra \uFFFD");
  EXPECT_EQ(store->_apply_remembered_phrases(text).text, "the \uFFFD\uFFFD\uFFFD §§0§§ \uFFFD");
}

TEST(ToVyrnak, HidesAPlaceholderFromEveryRuleOfTheRendering) {
  // The placeholder's digits form a separator token: "and" beside it is not bound,
  // the stress is allowed after it, and it holds no letter for the drift.
  const json remembered = {{"phrases", {{"stone", "Petra"}, {"power", "Vis"}}},
                           {"words", {{"and", "et"}}}};
  const Store store(remembered, overrides_common());
  // Here "power" is a phrase, so two places after "and" stands the digit of a placeholder and no
  // binding is made. The other two runs, Lex and et, are override values, so nothing is left to
  // drift.
  EXPECT_EQ(store->to_vyrnak("Law and power."), "Lex et Vis.");
  EXPECT_EQ(store->to_vyrnak("Stone invocation"), "Petra :invocatioon·");
  // The second paragraph is a placeholder alone and has no content, so it gets no drift, while the
  // first drifts on "Te".
  EXPECT_EQ(store->to_vyrnak("The stone.\n\nstone"), "Tee· Petra.\n\nPetra");
}

// Calling this step directly shows the stress without the drift: the sentence ends in gnost here,
// and in gnoost· when a whole text is rendered.
TEST(RenderSentence, StressesOneLongWordAfterTheFirstContent) {
  const Store store;
  EXPECT_EQ(store->_render_sentence("The invocation is known"), "Te :invocation es gnost");
  EXPECT_EQ(store->_render_sentence("Invocation invocation invocation"),
            "Invocation :invocation invocation");
  EXPECT_EQ(store->_render_sentence("\"invocation"), "\":invocation");
  EXPECT_EQ(store->_render_sentence("42 invocation"), "42 :invocation");
  EXPECT_EQ(store->_render_sentence(""), "");
}

// Only ASCII letters make a sentence count as content, so "æ" is passed over and the index stays
// at 1. An absent result keeps "no content" apart from index 0, which is a real sentence.
TEST(LastContentSentenceIndex, FindsTheLastSentenceWithAnAsciiLetter) {
  const Store store;
  EXPECT_EQ(store->_last_content_sentence_index({"Te petra. ", "42!"}), 0u);
  EXPECT_EQ(store->_last_content_sentence_index({"a", "b", "æ"}), 1u);
  EXPECT_EQ(store->_last_content_sentence_index({"42.", "§§0§§"}), std::nullopt);
  EXPECT_EQ(store->_last_content_sentence_index({}), std::nullopt);
}

// The sentences are already Roman, and an override value is known by its spelling alone. A run
// without a vowel gets an appended a: ’gnst’ becomes ’gnsta·’, with the mark inside the closing
// apostrophe. An apostrophe between letters ends the attempt, so "petra d’arc" does not fall back
// to petra.
TEST(ApplyInvocationDrift, LengthensOneRunFromTheEnd) {
  const Store store(overrides_remembered(), overrides_common());
  struct DriftCase {
    const char* sentence;
    const char* drifted;
    const char* shows;
  };
  const DriftCase cases[] = {
      {"Te petra. ", "Te petraa·. ", "whitespace after the run stays"},
      {"Te :spellbook.", "Te :spellboook·.", "behind the stress mark"},
      {"Lex ~et~ veritas.", "Lex ~et~ veritas.", "every run spells a value"},
      {"Aliq galm.", "Aliiq· galm.", "passes over a value"},
      {"petra ' .", "petraa· ' .", "passes over a lone apostrophe"},
      {"petra ’’", "petraa· ’’", "passes over typographic apostrophes"},
      {"d’arc", "d’arc", "an apostrophe between letters: unchanged"},
      {"petra d’arc", "petra d’arc", "no other run is tried"},
      {"’gnst’", "’gnsta·’", "apostrophes around the block stay"},
      {"42 ~ :", "42 ~ :", "no run at all"},
      {"xæoons", "xæooons·", "a letter outside ASCII ends a run"},
  };
  for (const DriftCase& c : cases)
    EXPECT_EQ(store->_apply_invocation_drift(c.sentence), c.drifted) << c.shows;
}

// Unlike the single-sentence step, these two add the drift. In "The stone. The flame! 7." the last
// sentence has no letter, so flamma is lengthened and its mark goes before the "!".
TEST(RenderParagraphs, CopiesBreaksAndRendersEachParagraph) {
  const Store store;
  EXPECT_EQ(store->_render_paragraphs("\n\nThe stone"), "\n\nTe petraa·");
  EXPECT_EQ(store->_render_paragraphs("The stone\n\n"), "Te petraa·\n\n");
  EXPECT_EQ(store->_render_paragraph("The stone. The flame! 7."), "Te petra. Te flammaa·! 7.");
  EXPECT_EQ(store->_render_paragraph(""), "");
}

}  // namespace
}  // namespace vyrnak
