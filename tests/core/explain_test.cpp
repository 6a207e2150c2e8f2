// The explained rendering: what each segment says, and that the segments joined give
// exactly what the plain operations give, on many random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "override_store.h"
#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/runedata.h"
#include "vyrnak/translator.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using test::make_store;

// One segment in a line: "source(key or steps) english → roman +marks ⇐ back", the
// back part only when it differs from the English.
std::string describe(const ExplainedSegment& segment) {
  // A segment without a key shows its source alone, as in "text . → .".
  std::string line(source_name(segment.source));
  if (!segment.key.empty()) line += "(" + segment.key + ")";
  // The brackets are written even without steps, so a word that no step changed reads "mutation()"
  // and stays distinct from a copied text.
  if (segment.source == SegmentSource::mutation) {
    line += "(";
    for (std::size_t k = 0; k < segment.steps.size(); ++k)
      line += (k == 0 ? "" : ", ") + std::string(segment.steps[k]);
    line += ")";
  }
  line += " " + segment.english + " → " + segment.roman;
  if (segment.marks.stress) line += " +stress";
  if (segment.marks.bind) line += " +bind";
  if (segment.marks.drift) line += " +drift";
  // Rows without a ⇐ part therefore also state something: "The → Te" says that Te leads back to
  // exactly "The".
  if (segment.back != segment.english) line += " ⇐ " + segment.back;
  return line;
}

std::vector<std::string> described(const RuleStore& store, const std::string& english) {
  std::vector<std::string> lines;
  for (const ExplainedSegment& segment : store.explain(english)) lines.push_back(describe(segment));
  return lines;
}

struct Row {
  const char* name;
  std::string english;
  std::vector<std::string> segments;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Without it a failing parameter would be printed in the library's generic form instead of by
// name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BaseLexicon : public testing::TestWithParam<Row> {};

TEST_P(BaseLexicon, Segments) {
  // Built at the first row and shared by the others, which is sound because the rows only ask it
  // for explanations.
  static const auto store = make_store();
  EXPECT_EQ(described(*store, GetParam().english), GetParam().segments);
}

// Drift lands on the last place of a paragraph that takes it. In "The stone 4x4" that is the text
// 4x4 and not stone; in "The first power. 42!" it is power, as 42! takes none; with a blank line
// between them, stone and flame get one each. Copied text next to copied text is one segment, so
// ". 42!" is not cut at the space.
INSTANTIATE_TEST_SUITE_P(
    Rows, BaseLexicon,
    testing::Values(
        Row{"lexicon_and_drift",
            "The first power.",
            {"lexicon(the) The → Te", "text   →  ", "lexicon(first) first → primum", "text   →  ",
             "lexicon(power) power → potencee· +drift ⇐ potencee·", "text . → ."}},
        Row{"stress",
            "The invocation is known.",
            {"lexicon(the) The → Te", "text   →  ",
             "lexicon(invocation) invocation → :invocation +stress ⇐ :invocation", "text   →  ",
             "lexicon(is) is → es", "text   →  ", "lexicon(known) known → gnoost· +drift ⇐ gnoost·",
             "text . → ."}},
        Row{"drift_behind_the_stress",
            "The spellbook.",
            {"lexicon(the) The → Te", "text   →  ",
             "lexicon(spellbook) spellbook → :spellboook· +stress +drift ⇐ :spellboook·",
             "text . → ."}},
        Row{"mutation_with_its_steps",
            "Dragon",
            {"mutation(reorder 1, vowel drift, digraph marks) Dragon → Dnougr’ar ⇐ Dnougr’ar"}},
        Row{"text_copied_and_merged", "42! (", {"text 42! ( → 42! ("}},
        Row{"drift_in_a_separator_token",
            "The stone 4x4",
            {"lexicon(the) The → Te", "text   →  ", "lexicon(stone) stone → petra", "text   →  ",
             "text 4x4 → 4xa·4 +drift ⇐ 4xa·4"}},
        Row{"drift_in_an_earlier_sentence",
            "The first power. 42!",
            {"lexicon(the) The → Te", "text   →  ", "lexicon(first) first → primum", "text   →  ",
             "lexicon(power) power → potencee· +drift ⇐ potencee·", "text . 42! → . 42!"}},
        Row{"drift_per_paragraph",
            "The stone\n\nThe flame",
            {"lexicon(the) The → Te", "text   →  ",
             "lexicon(stone) stone → petraa· +drift ⇐ petraa·", "text \n\n → \n\n",
             "lexicon(the) The → Te", "text   →  ",
             "lexicon(flame) flame → flammaa· +drift ⇐ flammaa·"}},
        Row{"empty_text_has_no_segment", "", {}}));

// ordered_json turns a braced list of pairs that begin with strings into an object and keeps the
// pairs in the order given. Two of the phrases reach across a sentence end and a paragraph break,
// which shows that a phrase is matched before the text is cut there.
json remembered_overrides() {
  return json{{"phrases",
               {{"The Old Ones", "Eld Onis"},
                {"the stone. the flame", "petra flamma"},
                {"Sky\n\nSea", "caelum mare"}}},
              {"words", {{"and", "et"}, {"Dragon", "Drakon"}}}};
}
// "Gibberish" has a capital so that the rows can tell the key as written in the file from the word
// as met in the text.
json common_overrides() {
  return json{{"words", {{"law", "lex"}, {"truth", "veritas"}, {"Gibberish", "galm"}}}};
}

class Overrides : public testing::TestWithParam<Row> {};

TEST_P(Overrides, Segments) {
  static const auto store = make_store(remembered_overrides(), common_overrides());
  EXPECT_EQ(described(*store, GetParam().english), GetParam().segments);
}

// Words from the override tables and phrases pass the drift on: in "Some gibberish." it goes back
// to Some, and in "Whispers of the old ones." to of. The bind marks surround the remembered value,
// giving ~et~, and stay around the word on the way back. A phrase need not lead back to its own
// English: Eld Onis gives Old Ones, without the article.
INSTANTIATE_TEST_SUITE_P(
    Rows, Overrides,
    testing::Values(
        Row{"bind_and_common_words",
            "Law and power.",
            {"common(law) Law → Lex", "text   →  ", "remembered(and) and → ~et~ +bind ⇐ ~and~",
             "text   →  ", "lexicon(power) power → potencee· +drift ⇐ potencee·", "text . → ."}},
        Row{"remembered_word_key_as_written",
            "dragon",
            {"remembered(Dragon) dragon → Drakon ⇐ Dragon"}},
        Row{"common_word_not_stressed",
            "Some gibberish.",
            {"lexicon(some) Some → Aliiq· +drift ⇐ Aliiq·", "text   →  ",
             "common(Gibberish) gibberish → galm", "text . → ."}},
        Row{"phrase_key_as_written",
            "Whispers of the old ones.",
            {"lexicon(whispers) Whispers → Whisthroughs", "text   →  ",
             "lexicon(of) of → aa· +drift ⇐ aa·", "text   →  ",
             "phrase(The Old Ones) the old ones → Eld Onis ⇐ Old Ones", "text . → ."}},
        Row{"phrase_across_sentences",
            "The stone. The flame. Power",
            {"phrase(the stone. the flame) The stone. The flame → petra flamma ⇐ stone flame",
             "text .  → . ", "lexicon(power) Power → Potencee· +drift ⇐ Potencee·"}},
        Row{"phrase_across_paragraphs",
            "sky\n\nsea",
            {"phrase(Sky\n\nSea) sky\n\nsea → caelum mare ⇐ caelum mare"}}));

TEST(ExplainWord, NamesTheStepsThatChangedTheWord) {
  const auto store = make_store();
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> rows = {
      {"cat", {"reverse", "vowel drift", "apostrophe"}},
      {"dog", {"reverse"}},
      {"wolf", {"reorder 1", "apostrophe"}},
      {"shortchange",
       {"reorder 1", "reorder 2", "half rotation", "vowel drift", "digraph marks",
        "apostrophes trimmed"}},
      {"I", {}},
      {"日本", {}},
  };
  for (const auto& [word, steps] : rows) {
    const WordOrigin origin = store->_explain_word(word);
    EXPECT_EQ(origin.layer, WordLayer::mutation) << word;
    // Copied into a vector of the same type as the expected steps, so that GoogleTest can compare
    // the two and print both.
    EXPECT_EQ(
        std::vector<std::string_view>(origin.steps.names().begin(), origin.steps.names().end()),
        steps)
        << word;
    // None of these words is in the lexicon, so the full translation must end in the same mutation
    // that is explained here.
    EXPECT_EQ(store->_mutate_word(word), store->_translate_word_forward(word).out) << word;
  }
  // The lookup ignores case, and the key comes back as the lexicon writes it.
  EXPECT_EQ(store->_explain_word("Power").layer, WordLayer::lexicon);
  EXPECT_EQ(store->_explain_word("Power").key, "power");
}

// Random texts from pieces that meet every rule of the rendering: words of each layer in
// each letter case, "and" between abstract words, long words, phrases and their pieces,
// sentence ends, line breaks, apostrophes, digits, letters outside ASCII and placeholders
// written out.
std::string random_text(std::mt19937& random) {
  // The pieces are joined with nothing between them, so "old" and "ones" may form one new word,
  // while "the", a space, "old", a space and "ones" may form a phrase by chance. The space is
  // listed three times to be drawn more often than the others.
  static const std::vector<std::string> pieces = {"the",
                                                  "The",
                                                  "THE",
                                                  "power",
                                                  "Power",
                                                  "law",
                                                  "and",
                                                  "AND",
                                                  "truth",
                                                  "chaos",
                                                  "order",
                                                  "dragon",
                                                  "Cat",
                                                  "sky",
                                                  "sea",
                                                  "stone",
                                                  "flame",
                                                  "old",
                                                  "ones",
                                                  "Old",
                                                  "invocation",
                                                  "spellbook",
                                                  "Thunderstorm",
                                                  "gibberish",
                                                  "known",
                                                  "even",
                                                  "gods",
                                                  "Straße",
                                                  "æther",
                                                  "日本",
                                                  "ñandú",
                                                  "x",
                                                  "I",
                                                  " ",
                                                  " ",
                                                  " ",
                                                  ", ",
                                                  ". ",
                                                  ".",
                                                  "!",
                                                  "?",
                                                  "?! ",
                                                  "...",
                                                  "\n",
                                                  "\n\n",
                                                  "\n\n\n",
                                                  "\n \n",
                                                  "'",
                                                  "’",
                                                  "“",
                                                  "”",
                                                  "(",
                                                  ")",
                                                  "4x4",
                                                  "42",
                                                  "_",
                                                  "x_y",
                                                  "§§0§§",
                                                  "§",
                                                  "😀",
                                                  "\t",
                                                  "the old ones",
                                                  "the stone. the flame",
                                                  "sky\n\nsea",
                                                  "ones!",
                                                  "5",
                                                  "0"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Both ends are included, so a text has 0 to 24 pieces and about one in 25 is empty.
  std::uniform_int_distribution<int> length(0, 24);
  std::string text;
  for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
  return text;
}

// Takes valid UTF-8 only, because the joined English is compared with the text itself and invalid
// bytes would come back replaced. The ASSERT macros return from this function alone, so callers
// must look at HasFatalFailure to stop their loop.
void expect_invariants(const RuleStore& store, const std::string& text) {
  std::string english, roman, glyphs;
  for (const ExplainedSegment& segment : store.explain(text)) {
    english += segment.english;
    roman += segment.roman;
    // Converting each segment by itself and joining the results must equal converting the whole
    // Roman text. This fails if a segment ends in the middle of something that the runes write as
    // one unit.
    glyphs += roman_to_runes_block(segment.roman);
    // The way back is that of the segment's own Roman text, translated without its neighbours.
    ASSERT_EQ(segment.back, store.to_english(segment.roman)) << text;
  }
  const std::string expected_roman = store.to_vyrnak(text);
  ASSERT_EQ(english, text);
  ASSERT_EQ(roman, expected_roman) << text;
  ASSERT_EQ(glyphs, roman_to_runes_block(expected_roman)) << text;
}

TEST(ExplainInvariants, HoldOnRandomTextsWithoutOverrideFiles) {
  const auto store = make_store();
  std::mt19937 random(20261221);
  for (int k = 0; k < 100'000; ++k) {
    expect_invariants(*store, random_text(random));
    if (HasFatalFailure()) return;
  }
}

TEST(ExplainInvariants, HoldOnRandomTextsWithOverrideFiles) {
  // The additions aim at the edges of the matching: a phrase that ends in a mark, phrases that are
  // a lone digit, like the one inside the piece "§§0§§", and "old", which is also the middle of
  // "the old ones".
  json remembered = remembered_overrides();
  remembered["phrases"]["ones!"] = "X";
  remembered["phrases"]["5"] = "quinque";
  remembered["phrases"]["0"] = "";
  remembered["phrases"]["old"] = "Eld";
  // An empty key has no text to match. It is here to show that such an entry does not set the
  // explanation apart from to_vyrnak.
  remembered["phrases"][""] = "never";
  // An empty value gives a segment with English but no Roman text, which must still be there for
  // the English to join up.
  remembered["words"]["the"] = "";
  // A value that is more than one plain word, with a hyphen, a space and an apostrophe in it.
  remembered["words"]["sea"] = "x-y ’z";
  json common = common_overrides();
  common["words"]["stone"] = "lith";
  const auto store = make_store(remembered, common);
  std::mt19937 random(17);
  for (int k = 0; k < 100'000; ++k) {
    expect_invariants(*store, random_text(random));
    if (HasFatalFailure()) return;
  }
}

// Each invalid byte becomes one U+FFFD, so the three bytes after stone give three of them. The
// joined English is then longer than the input, and offsets into it are not offsets into the
// original bytes.
TEST(ExplainInvariants, InvalidUtf8IsExplainedAsTheTextRendered) {
  const auto store = make_store();
  const std::string text = "The \xFF stone\xFE\xFD\xFE.";
  std::string english, roman;
  for (const ExplainedSegment& segment : store->explain(text)) {
    english += segment.english;
    roman += segment.roman;
  }
  EXPECT_EQ(english, "The \uFFFD stone\uFFFD\uFFFD\uFFFD.");
  EXPECT_EQ(roman, store->to_vyrnak(text));
}

// Each paragraph explained alone gives the words and phrases of the whole explanation in
// its place, and its Roman text starts after as many of the Roman text's line feeds as
// explained_paragraphs says.
void expect_paragraphs_explain_alone(const RuleStore& store, const std::string& text) {
  // Works only for texts that have paragraphs to give; those without a result are tested
  // separately below.
  const auto paragraphs = store.explained_paragraphs(text);
  ASSERT_TRUE(paragraphs) << text;
  // The whole explanation's words with their English and Roman offsets.
  struct Placed {
    // Both offsets count bytes from the start of the whole text, so a word explained alone must be
    // found at the same place, not just with the same content.
    std::size_t english, roman;
    std::string line;
    bool operator==(const Placed&) const = default;
  };
  std::vector<Placed> whole;
  std::string roman;
  std::size_t english_at = 0;
  // Text segments are not recorded, because cutting the text at a break also cuts them. Their
  // lengths still count, or the offsets of the words after them would be too small.
  for (const ExplainedSegment& segment : store.explain(text)) {
    if (segment.source != SegmentSource::text)
      whole.push_back({english_at, roman.size(), describe(segment)});
    english_at += segment.english.size();
    roman += segment.roman;
  }
  std::vector<Placed> alone;
  std::size_t next_begin = 0;
  std::size_t line_feeds = 0;
  for (const ExplainedParagraph& paragraph : *paragraphs) {
    // Paragraphs come in order and do not overlap. They may leave gaps, which are the breaks
    // between them.
    ASSERT_GE(paragraph.begin, next_begin) << text;
    ASSERT_LE(paragraph.begin, paragraph.end) << text;
    next_begin = paragraph.end;
    // The Roman text of the paragraph begins after its line feeds before.
    std::size_t roman_begin = 0;
    // Steps over the counted line feeds: with 2 before the paragraph, roman_begin ends up just
    // behind the second one, and with 0 it stays at the start. The check for npos must come before
    // the increment, which would wrap it round to 0.
    for (std::size_t k = 0; k < paragraph.line_feeds_before; ++k) {
      roman_begin = roman.find('\n', roman_begin);
      ASSERT_NE(roman_begin, std::string::npos) << text;
      ++roman_begin;
    }
    // A new paragraph needs at least two more line feeds than were counted up to the end of the
    // last. The exception for 0 lets the first one begin at the start of the text; the paragraph
    // after it also goes through it when nothing has been counted yet.
    ASSERT_GE(paragraph.line_feeds_before, line_feeds + (line_feeds == 0 ? 0 : 2)) << text;
    std::string own_roman;
    // Starts at the paragraph's place in the whole text, since the segments below count from its
    // own beginning.
    english_at = paragraph.begin;
    for (const ExplainedSegment& segment :
         store.explain(text.substr(paragraph.begin, paragraph.end - paragraph.begin))) {
      if (segment.source != SegmentSource::text)
        alone.push_back({english_at, roman_begin + own_roman.size(), describe(segment)});
      english_at += segment.english.size();
      own_roman += segment.roman;
    }
    // The paragraph rendered alone must equal the stretch at its place in the whole, text segments
    // included, which the list of words does not cover.
    EXPECT_EQ(roman.substr(roman_begin, own_roman.size()), own_roman) << text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(own_roman.begin(), own_roman.end(), '\n')),
              paragraph.line_feeds)
        << text;
    line_feeds = paragraph.line_feeds_before + paragraph.line_feeds;
  }
  // Line feeds after the last word must be counted too, so even for a text of nothing but "\n\n"
  // the paragraphs have to account for both.
  EXPECT_EQ(static_cast<std::size_t>(std::count(roman.begin(), roman.end(), '\n')), line_feeds)
      << text;
  ASSERT_EQ(alone, whole) << text;
}

json paragraph_overrides() {
  json remembered = remembered_overrides();
  // Phrases that hold line feeds, begin or end at one, or stand at a break's edge.
  remembered["phrases"]["sea\n"] = "mare";
  remembered["phrases"]["\nthe"] = "illud";
  // This phrase swallows a whole break, so the paragraphs on its two sides cannot be explained
  // apart.
  remembered["phrases"]["power\n\n\nthe"] = "vis";
  remembered["phrases"]["ones!"] = "X";
  remembered["phrases"]["5"] = "quinque";
  remembered["phrases"]["0"] = "";
  remembered["phrases"]["the old"] = "Eld";
  remembered["words"]["the"] = "";
  json common = common_overrides();
  common["words"]["stone"] = "lith";
  // The caller takes the two files by index: remembered at 0, common at 1.
  return json::array({remembered, common});
}

TEST(ExplainedParagraphs, EachExplainsAloneAsWithinTheWholeText) {
  const json overrides = paragraph_overrides();
  const auto plain = make_store();
  const auto store = make_store(overrides[0], overrides[1]);
  for (const std::string text :
       {"", "\n\n", "The stone\n\nThe flame", "The stone.\n\n\nThe first power. 42!\n \n\nsky",
        "The sky\n\nsea is old", "power\n\n\nthe stone\n\nsea\n\nthe sea", "sea\n\n\nthe old ones",
        "5\n\n0 5\n\n\n\n0", "The old ones!\n\nones!a\n\nthe stone. the flame", "\n\nthe\n\n"}) {
    expect_paragraphs_explain_alone(*plain, text);
    expect_paragraphs_explain_alone(*store, text);
  }
  std::mt19937 random(29);
  for (int k = 0; k < 20'000; ++k) {
    // The blank line in the middle gives each text at least one possible break, which the random
    // pieces alone would not.
    const std::string text = random_text(random) + "\n\n" + random_text(random);
    expect_paragraphs_explain_alone(*store, text);
    if (HasFatalFailure()) return;
  }
}

// "The stone" is bytes 0 to 9. The phrase sky\n\nsea joins its two sides, so the next paragraph
// runs from 11 to 26. Its Roman text, caelum mare, has no line feed, hence the 0 at the end.
// Before X the Roman text has the two line feeds of each remaining break, which makes 4, although
// the English has six.
TEST(ExplainedParagraphs, PhrasesAcrossABreakJoinItsParagraphs) {
  const auto store = make_store(remembered_overrides());
  const auto paragraphs = store->explained_paragraphs("The stone\n\nsky\n\nsea is old\n\nX");
  ASSERT_TRUE(paragraphs);
  EXPECT_EQ(*paragraphs,
            (std::vector<ExplainedParagraph>{{0, 9, 0, 0}, {11, 26, 2, 0}, {28, 29, 4, 0}}));
}

TEST(ExplainedParagraphs, NoneWhereTheRomanLineFeedsAreNotAllTheText) {
  json remembered = remembered_overrides();
  // A value with a break of its own would put one into the Roman text that the English does not
  // have, and counting line feeds would lead to the wrong place. No result is given then, also for
  // a carriage return or U+2029.
  for (const char* const value : {"flamma\n\nignis", "flamma\rignis", "flamma\u2029ignis"}) {
    remembered["words"]["flame"] = value;
    EXPECT_FALSE(make_store(remembered)->explained_paragraphs("The stone\n\nThe flame"));
  }
  const auto store = make_store();
  EXPECT_FALSE(store->explained_paragraphs("The stone\r\n\r\nThe flame"));
  EXPECT_FALSE(store->explained_paragraphs("The \xFF stone"));
  // The same text without such a value has paragraphs, so the refusals above come from the value,
  // the carriage returns and the invalid byte.
  EXPECT_TRUE(store->explained_paragraphs("The stone\n\nThe flame"));
}

// The facade's form: normalised line breaks, and the glyphs of english_to_both.
TEST(ExplainToVyrnak, MatchesEnglishToBothOnRandomTexts) {
  std::mt19937 random(5);
  for (int k = 0; k < 2'000; ++k) {
    std::string text = random_text(random);
    // Every third text ends with both a CR LF pair and a lone CR. The joined English is therefore
    // compared with both.english, whose line breaks are normalised, and not with the text.
    if (k % 3 == 0) text += "\r\nThe stone\rpower\r\n";
    const TranslationResult both = english_to_both(text);
    std::string english, roman, glyphs;
    for (const ExplainedSegment& segment : explain_to_vyrnak(text)) {
      english += segment.english;
      roman += segment.roman;
      glyphs += segment.glyphs;
    }
    ASSERT_EQ(english, both.english) << text;
    ASSERT_EQ(roman, both.roman) << text;
    ASSERT_EQ(glyphs, both.glyphs) << text;
  }
}

// Above the size that english_to_both cuts into pieces for several threads, the
// explanation, rendered in one pass, still joins to its texts.
TEST(ExplainToVyrnak, MatchesEnglishToBothRenderedInPieces) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < (std::size_t{3} << 19)) text += random_text(random) + ". ";
  // The loop has filled the text to at least 3 << 19 = 1,572,864 bytes.
  const TranslationResult both = english_to_both(text, nullptr, 4);
  std::string english, roman, glyphs;
  explain_to_vyrnak_each(text, [&](ExplainedSegment& segment) {
    english += segment.english;
    roman += segment.roman;
    glyphs += segment.glyphs;
  });
  ASSERT_EQ(english, both.english);
  ASSERT_EQ(roman, both.roman);
  ASSERT_EQ(glyphs, both.glyphs);
}

// A long text's explanation drops the Roman text it has handed on, paragraph by paragraph;
// what a segment still needs stays, also when the text without words before it runs over
// several paragraphs and many kilobytes.
TEST(ExplainToVyrnak, LongTextsJoinToTheirTextsWhileTheRomanTextIsDroppedOnTheWay) {
  // Adds whole pieces until the size is reached, so a letter of several bytes is not cut and the
  // text may be a little longer than asked. The piece must not be empty, or the loop would not
  // end.
  const auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
  };
  const std::string words = repeated("The stone and the flame. Old ones!\n\n", 200'000);
  const std::string wordless = repeated("42, 5 -- (0)...\n\n\t§ 😀\n\n", 150'000);
  // The wordless stretch stands between words, where it has to be held across many breaks, and at
  // the very start, where no word comes before it.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"paragraphs ending in words", words},
      {"words, then text without words over many paragraphs", words + wordless + words},
      {"text without words first", wordless + words + "42"},
      {"one long paragraph", repeated("the dragon, the sky. ", 300'000)},
  };
  for (const auto& [name, text] : cases) {
    const TranslationResult both = english_to_both(text, nullptr, 1);
    std::string english, roman, glyphs;
    // Appending copies the characters during the visit, so nothing here depends on a view that has
    // outlived its call.
    explain_to_vyrnak_views(text, [&](const ExplainedSegmentView& segment) {
      english += segment.english;
      roman += segment.roman;
      glyphs += segment.glyphs;
    });
    EXPECT_EQ(english, both.english) << name;
    EXPECT_EQ(roman, both.roman) << name;
    EXPECT_EQ(glyphs, both.glyphs) << name;
  }
}

// The glyphs come from a memo of words kept per thread: it must follow the store that
// explains (a word's value changes its glyphs), and serve calls without glyphs and with
// them alike.
TEST(ExplainToVyrnak, GlyphsFollowTheStoreAndTheCall) {
  const std::string text = "The zorblaxian stone and the dragon. Zorblaxian STONE!";
  const auto plain = make_store();
  const auto remembered = make_store(json{{"words", {{"stone", "lapis"}, {"zorblaxian", "qet"}}}});
  // Going back to each store after the other has run would show glyphs left in the memo from the
  // wrong one.
  for (const RuleStore* store : {plain.get(), remembered.get(), plain.get(), remembered.get()}) {
    // The call without glyphs comes first, so that words it has already met must still get their
    // glyphs in the second.
    for (const bool glyphs : {false, true}) {
      std::string roman, joined;
      store->explain_each(
          text,
          [&](ExplainedSegment& segment) {
            roman += segment.roman;
            joined += segment.glyphs;
          },
          glyphs);
      ASSERT_EQ(roman, store->to_vyrnak(text));
      ASSERT_EQ(joined, glyphs ? roman_to_runes_block(roman) : "") << roman;
    }
  }
}

// A visitor may take a segment's texts or change them: the next segments are whole all
// the same, though the explanation keeps the room of its segments from one to the next.
TEST(ExplainToVyrnak, SegmentsStayWholeWhateverTheVisitorDoesWithThem) {
  // Repeated words make neighbouring segments alike, so room kept from an earlier segment could
  // pass for the right content unless it is written anew.
  const std::string text =
      "The stone the stone the stone, the stone.\n\nA flame a flame a flame; a flame!";
  const TranslationResult both = english_to_both(text);
  using Visit = void (*)(ExplainedSegment&);
  // Lambdas that capture nothing convert to plain function pointers, which lets three different
  // ones share one array.
  const std::pair<const char*, Visit> visitors[] = {
      {"leaves", [](ExplainedSegment&) {}},
      {"takes",
       [](ExplainedSegment& segment) {
         // Moving out leaves the strings valid but with unspecified content, and taken is
         // destroyed when the visitor returns.
         const ExplainedSegment taken = std::move(segment);
         (void)taken;
       }},
      {"changes",
       [](ExplainedSegment& segment) {
         // Only the first byte is overwritten, so the lengths stay the same and a stale text would
         // differ by its #. Empty strings are passed over because they have no first character to
         // write.
         for (std::string* field :
              {&segment.english, &segment.roman, &segment.glyphs, &segment.key, &segment.back})
           if (!field->empty()) (*field)[0] = '#';
       }},
  };
  for (const auto& [name, visit] : visitors) {
    std::vector<std::string> lines;
    std::string english, roman, glyphs;
    explain_to_vyrnak_each(text, [&](ExplainedSegment& segment) {
      // The texts are recorded before visit is called, since it may empty or spoil the segment.
      lines.push_back(describe(segment) + " " + segment.glyphs);
      english += segment.english;
      roman += segment.roman;
      glyphs += segment.glyphs;
      visit(segment);
    });
    EXPECT_EQ(english, both.english) << name;
    EXPECT_EQ(roman, both.roman) << name;
    EXPECT_EQ(glyphs, both.glyphs) << name;
    std::vector<std::string> expected;
    for (const ExplainedSegment& segment : explain_to_vyrnak(text))
      expected.push_back(describe(segment) + " " + segment.glyphs);
    EXPECT_EQ(lines, expected) << name;
  }
}

// The segments as views, each copied at its visit, against the kept ones, where the held
// pieces' texts move: a sentence of more distinct words than the word memo holds, words too
// long for it, and a later sentence that finds their texts still held.
TEST(ExplainedViews, AgreeWithKeptSegmentsWhereTheWordMemoEmptiesMidSentence) {
  const auto store = make_store(remembered_overrides(), common_overrides());
  std::string text = "The power and the stone";
  // Spells k + 1 in base 26 with the lowest digit first: k = 0 gives b, and k = 25 gives ab.
  // Different numbers give different words, and no mark stands between them, so they all belong to
  // one sentence.
  for (std::size_t k = 0; k < 140'000; ++k) {
    text += ' ';
    for (std::size_t n = k + 1; n > 0; n /= 26) text += static_cast<char>('a' + n % 26);
    // Happens seven times, at k = 7, 20,007 and so on to 120,007, and brings back the known words
    // together with one of 300 letters.
    if (k % 20'000 == 7) text += " power and " + std::string(300, 'q');
  }
  text += ". The flame and " + std::string(400, 'z') + " is old! " + std::string(270, 'k') + ".";

  std::vector<ExplainedSegment> viewed;
  store->explain_views(
      text,
      [&viewed](const ExplainedSegmentView& view) {
        // The values follow the order of the fields in ExplainedSegment. The strings are built
        // here, during the visit, because a view does not own its text.
        viewed.push_back({std::string(view.english), std::string(view.roman),
                          std::string(view.glyphs), view.source, std::string(view.key), view.steps,
                          view.marks, std::string(view.back)});
      },
      true);
  std::vector<ExplainedSegment> kept;
  store->explain_each(
      text, [&kept](ExplainedSegment& segment) { kept.push_back(std::move(segment)); }, true);

  // Stops the test before viewed is indexed with positions of the other list.
  ASSERT_EQ(viewed.size(), kept.size());
  std::string roman;
  std::string glyphs;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const ExplainedSegment& segment = kept[k];
    ASSERT_EQ(describe(viewed[k]), describe(segment)) << k;
    // Compared apart because describe does not write the glyphs.
    ASSERT_EQ(viewed[k].glyphs, segment.glyphs) << k;
    // A word's texts were held longest: they must still be its own.
    if (segment.source != SegmentSource::text && segment.source != SegmentSource::phrase) {
      ASSERT_EQ(segment.back, store->to_english(segment.roman)) << k;
      // The same string serves each round, so roman_to_runes_into must replace what it holds and
      // not append to it.
      roman_to_runes_into(glyphs, segment.roman, nullptr);
      ASSERT_EQ(segment.glyphs, glyphs) << k;
    }
    roman += segment.roman;
  }
  EXPECT_EQ(roman, store->to_vyrnak(text));
}

// Stressed words by the tens of thousands, each met twice, and one too long to be
// remembered: every marked segment carries the way back and the glyphs of its own text.
TEST(ExplainedViews, MarkedSegmentsCarryTheTextsOfTheirOwnWrittenText) {
  const auto store = make_store();
  std::string sentences;
  // Makes 20,000 different words from one stem and the suffix in base 26. Each closes its own
  // sentence, and the text below repeats the whole list after a blank line.
  for (std::size_t k = 0; k < 20'000; ++k) {
    sentences += "The stonewall";
    for (std::size_t n = k + 1; n > 0; n /= 26) sentences += static_cast<char>('a' + n % 26);
    sentences += ". ";
  }
  const std::string text = sentences + "\n\n" + sentences + "The " + std::string(70, 'r') + "s.";

  std::size_t marked = 0;
  std::vector<std::string> written;
  std::string glyphs;
  store->explain_views(
      text,
      [&](const ExplainedSegmentView& segment) {
        if (segment.marks.empty()) return;
        ++marked;
        written.emplace_back(segment.roman);
        // A failed ASSERT leaves the lambda and not the test, so later segments are still visited
        // and may report failures of their own.
        ASSERT_EQ(segment.back, store->to_english(segment.roman)) << marked;
        roman_to_runes_into(glyphs, segment.roman, nullptr);
        ASSERT_EQ(segment.glyphs, glyphs) << marked;
      },
      true);
  // Two rounds of 20,000 sentences and the closing one, with at least one marked segment in each.
  EXPECT_GE(marked, 40'001u);
  // Confirms that the word of 70 r's and an s was marked as well, so the long case was really met.
  EXPECT_GT(std::max_element(
                written.begin(), written.end(),
                [](const std::string& a, const std::string& b) { return a.size() < b.size(); })
                ->size(),
            64u);
  // unique drops equal neighbours only, so the list has to be sorted first; what is left is the
  // number of different marked texts.
  std::sort(written.begin(), written.end());
  EXPECT_GT(std::unique(written.begin(), written.end()) - written.begin(), 16'384);
}

}  // namespace
}  // namespace vyrnak
