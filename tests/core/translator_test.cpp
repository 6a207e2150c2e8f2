/*
 * Runs text through the translation functions and compares the roman, glyphs and english fields
 * they fill. Fixed expectations sit in two row tables, one for the functions themselves and one
 * for the printed block. Most other tests compare results with each other, for instance CRLF input
 * with LF input, or one function with another. OPERATIONS gives six functions one signature, so
 * that a property can be checked on them in a single loop. The last test has threads race for the
 * rule store and expects one object.
 */
#include "vyrnak/translator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vyrnak {
namespace {

using Operation = TranslationResult (*)(std::string_view, const Options*);

// Operation has no place for the mode argument, and a function pointer does not carry default
// arguments. This wrapper lets the default mode fill in, so detection can stand in the table
// beside the others.
TranslationResult detect(std::string_view text, const Options* options) {
  return detect_and_to_english(text, options);
}

// Calls through these pointers must pass the options explicitly, nullptr included, because the
// pointer type drops default arguments. The string serves only to name the function in a failure
// message.
const std::vector<std::pair<const char*, Operation>> OPERATIONS = {
    {"english_to_both", english_to_both},
    {"glyphs_to_english", glyphs_to_english},
    {"roman_to_english", roman_to_english},
    {"translate_to_vyrnak_with_chant", translate_to_vyrnak_with_chant},
    {"translate_to_vyrnak", translate_to_vyrnak},
    {"detect_and_to_english", detect},
};

struct FacadeRow {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Operation operation;
  std::string input;
  TranslationResult expected;
};

// Rows print as their names in test listings.
void PrintTo(const FacadeRow& row, std::ostream* os) { *os << row.name; }

// Only the TEST_P cases use this fixture. They are registered as Rows/Facade, apart from the plain
// TEST cases of the suite Facade, which matters when filtering by name.
class Facade : public testing::TestWithParam<FacadeRow> {};

TEST_P(Facade, FillsTheThreeFields) {
  const FacadeRow& row = GetParam();
  const TranslationResult result = row.operation(row.input, nullptr);
  EXPECT_EQ(result.roman, row.expected.roman);
  EXPECT_EQ(result.glyphs, row.expected.glyphs);
  EXPECT_EQ(result.english, row.expected.english);
}

// The expected values stand in the order roman, glyphs, english. One rune serves both c and k:
// "clame" is written ᚲᛚᚨᛗᛖ, which reads back as "klame", finds no entry and passes through as it
// is. Letter case is lost in runes too, so "Clame" gives the same glyphs. For ill-formed input, C0
// AF yields two U+FFFD since C0 can begin no sequence, while E1 9A, a cut-off but possible
// beginning, yields one.
INSTANTIATE_TEST_SUITE_P(
    Rows, Facade,
    testing::Values(
        FacadeRow{
            "roman_word_back_to_english", roman_to_english, "clame", {"clame", "ᚲᛚᚨᛗᛖ", "claim"}},
        FacadeRow{
            "roman_keeps_letter_case", roman_to_english, "Clame", {"Clame", "ᚲᛚᚨᛗᛖ", "Claim"}},
        FacadeRow{"runes_give_k_for_c_and_pass_unknown_words",
                  glyphs_to_english,
                  "ᚲᛚᚨᛗᛖ",
                  {"klame", "ᚲᛚᚨᛗᛖ", "klame"}},
        FacadeRow{"roman_sentence",
                  roman_to_english,
                  "Te lhar es etm.",
                  {"Te lhar es etm.", "ᛏᛖ ᛚᚺᚨᚱ ᛖᛊ ᛖᛏᛗ.", "The tongue is it."}},
        FacadeRow{"english_sentence",
                  english_to_both,
                  "The first power.",
                  {"Te primum potencee·.", "ᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.", "The first power."}},
        FacadeRow{"english_empty", english_to_both, "", {"", "", ""}},
        FacadeRow{"glyphs_empty", glyphs_to_english, "", {"", "", ""}},
        FacadeRow{"roman_empty", roman_to_english, "", {"", "", ""}},
        FacadeRow{"ill_formed_bytes_become_replacement_characters",
                  english_to_both,
                  "\xC0\xAF",
                  {"\uFFFD\uFFFD", "\uFFFD\uFFFD", "\uFFFD\uFFFD"}},
        FacadeRow{"truncated_sequence_in_glyph_text",
                  glyphs_to_english,
                  "\xE1\x9A",
                  {"\uFFFD", "\uFFFD", "\uFFFD"}}),
    [](const testing::TestParamInfo<FacadeRow>& info) { return std::string(info.param.name); });

// The inputs include mixed line breaks and an ill-formed byte inside a word, so the text-only
// function must normalise and repair just as the full one does.
TEST(Facade, RomanToEnglishTextIsTheEnglishFieldAlone) {
  for (const std::string text : {"clame", "Te lhar es etm.\r\nClame", "", "cla\xFFme"})
    EXPECT_EQ(roman_to_english_text(text), roman_to_english(text).english) << text;
}

// The result holds either an offset or the checked text, and std::get throws if it holds the
// other. The offset is that of the sequence's first byte: the truncated E1 9A gives 0, not 2 where
// the text runs out.
TEST(ValidUtf8, CheckGivesTheOffsetOfTheFirstBadSequence) {
  EXPECT_EQ(std::get<std::size_t>(ValidUtf8::check("ab\xC0\xAF")), 2u);
  EXPECT_EQ(std::get<std::size_t>(ValidUtf8::check("\xE1\x9A")), 0u);
  EXPECT_EQ(std::get<ValidUtf8>(ValidUtf8::check("ᚨ b")).text(), "ᚨ b");
}

TEST(ValidUtf8, CheckedTextGivesTheResultsOfPlainText) {
  const auto valid = [](const std::string& text) {
    // The auto return type drops the reference that std::get gives into the temporary result, so
    // the caller receives a value of its own. Ill-formed text would throw here.
    return std::get<ValidUtf8>(ValidUtf8::check(text));
  };
  for (const std::string text : {"The first power.\r\n", "ᚲᛚᚨᛗᛖ\rclame", "Te lhar es etm.", ""}) {
    EXPECT_EQ(english_to_both(valid(text)), english_to_both(text)) << text;
    EXPECT_EQ(translate_to_vyrnak(valid(text)), translate_to_vyrnak(text)) << text;
    EXPECT_EQ(roman_to_english_text(valid(text)), roman_to_english_text(text)) << text;
    for (const char* mode : {"auto", "ENGLISH", "glyphs", " english", ""}) {
      EXPECT_EQ(detect_and_to_english(valid(text), nullptr, mode),
                detect_and_to_english(text, nullptr, mode))
          << text << " " << mode;
      EXPECT_EQ(detect_and_to_english_text(valid(text), mode),
                detect_and_to_english(text, nullptr, mode).english)
          << text << " " << mode;
    }
  }
}

// CR LF must be matched as a pair before a lone CR: in CR CR LF the first CR becomes one LF and
// the remaining pair another, giving two, not three. The Unicode breaks U+0085, U+2028 and U+2029
// stay as they are.
TEST(NormaliseNewlines, TurnsCrLfAndCrIntoLfAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\n\rb", "a\n\nb"},    // LF then CR: two line breaks
      {"a\r\r\nb", "a\n\nb"},  // CR CR LF: two line breaks
      {"\r\n\r\n\r", "\n\n\n"},
      {" a \r", " a \n"},  // no trimming
      {"a\u0085b\u2028c\u2029", "a\u0085b\u2028c\u2029"},
      {"", ""},
  };
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(_normalise_newlines(input), expected) << testing::PrintToString(input);
    // Normalised text holds no CR, so a second pass must find nothing to change.
    EXPECT_EQ(_normalise_newlines(expected), expected) << "not idempotent";
  }
}

TEST(Facade, CrLfAndCrGiveTheResultOfLf) {
  const std::string lf = "The stone\n\nThe flame\nclame ᚨ\n";
  const std::string crlf = "The stone\r\n\r\nThe flame\r\nclame ᚨ\r\n";
  const std::string cr = "The stone\r\rThe flame\rclame ᚨ\r";
  for (const auto& [name, operation] : OPERATIONS) {
    const TranslationResult expected = operation(lf, nullptr);
    EXPECT_EQ(operation(crlf, nullptr), expected) << name;
    EXPECT_EQ(operation(cr, nullptr), expected) << name;
    // The other two results are expected to equal this one, so the check speaks for the CRLF and
    // CR inputs as well.
    EXPECT_EQ(expected.roman.find('\r'), std::string::npos) << name;
  }
}

TEST(Facade, OptionsChangeNoResult) {
  const Options none;
  const Options standard{{"rune_style", "standard"}};
  const Options other{{"rune_style", "younger futhark"}};
  // Mixes English, Roman and runes, so that operations reading different scripts have something to
  // translate.
  const std::string text = "The first power. Te lhar es etm. ᚲᛚᚨᛗᛖ";
  for (const auto& [name, operation] : OPERATIONS) {
    const TranslationResult plain = operation(text, nullptr);
    for (const Options* options : {&none, &standard, &other})
      EXPECT_EQ(operation(text, options), plain) << name;
  }
}

TEST(Facade, BothButtonsGiveTheResultOfEnglishToBoth) {
  const Options standard{{"rune_style", "standard"}};
  for (const std::string text : {"The first power.", "", "Invocation, invocation\n\nclame"}) {
    const TranslationResult expected = english_to_both(text);
    EXPECT_EQ(translate_to_vyrnak_with_chant(text), expected);
    EXPECT_EQ(translate_to_vyrnak(text), expected);
    EXPECT_EQ(translate_to_vyrnak_with_chant(text, &standard), expected);
    EXPECT_EQ(translate_to_vyrnak(text, &standard), expected);
  }
}

// kDetect is not a third kind of result: the test resolves it to one of the other two by looking
// at the text.
enum class Way { kEnglish, kGlyphs, kDetect };

TEST(DetectAndToEnglish, ModeIsLowerCasedNeverTrimmed) {
  const std::vector<std::pair<std::string, Way>> modes = {
      {"english", Way::kEnglish}, {"ENGLISH", Way::kEnglish}, {"English", Way::kEnglish},
      {"glyphs", Way::kGlyphs},   {"GLYPHS", Way::kGlyphs},   {"Glyphs", Way::kGlyphs},
      {"", Way::kDetect},         {"auto", Way::kDetect},     {"AUTO", Way::kDetect},
      {"roman", Way::kDetect},    {" english", Way::kDetect}, {"glyphs\n", Way::kDetect},
  };
  for (const std::string text : {"ᚲᛚᚨᛗᛖ and clame", "clame and the stone"}) {
    const TranslationResult english_way = english_to_both(text);
    const TranslationResult glyph_way = glyphs_to_english(text);
    // Enough only because one text begins with this rune and the other has no runes. A new text
    // with runes further in would need a real search here.
    const bool has_runes = text.starts_with("ᚲ");
    for (const auto& [mode, way] : modes) {
      // For example, "glyphs\n" is not trimmed to "glyphs", so it means detection: the text with
      // runes then expects the glyph way, and "clame and the stone" the English way.
      const TranslationResult& expected = way == Way::kEnglish  ? english_way
                                          : way == Way::kGlyphs ? glyph_way
                                          : has_runes           ? glyph_way
                                                                : english_way;
      EXPECT_EQ(detect_and_to_english(text, nullptr, mode), expected)
          << "mode " << testing::PrintToString(mode) << ", text " << text;
    }
  }
}

TEST(DetectAndToEnglish, AnyCodePointOfTheRunicBlockChoosesTheGlyphWay) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"clame \u16A0", true},   // first code point of the block
      {"clame \u16FF", true},   // last, unassigned
      {"clame \u16A6", true},   // a rune outside the rune table
      {"clame \u169F", false},  // just before the block
      {"clame \u1700", false},  // just after it
      {"clame", false},
  };
  for (const auto& [text, glyph_way] : rows) {
    const TranslationResult result = detect_and_to_english(text);
    EXPECT_EQ(result, glyph_way ? glyphs_to_english(text) : english_to_both(text)) << text;
  }
  // Latin letters pass the rune layer unchanged on the glyph way.
  EXPECT_EQ(detect_and_to_english("clame \u16A6").roman, "clame \u16A6");
  // Roman text without runes comes back in the English field unchanged.
  EXPECT_EQ(detect_and_to_english("Te lhar\r\n").english, "Te lhar\n");
}

// The glyph way copies Latin letters into the glyphs field, line breaks normalised, whereas
// roman_to_english writes runes there for the same sentence.
TEST(DetectAndToEnglish, GlyphModeOnLatinTextTranslatesItBack) {
  const TranslationResult result = detect_and_to_english("Te lhar\r\nes etm.", nullptr, "glyphs");
  EXPECT_EQ(result.roman, "Te lhar\nes etm.");
  EXPECT_EQ(result.glyphs, "Te lhar\nes etm.");
  EXPECT_EQ(result.english, "The tongue\nis it.");
}

struct BlockRow {
  const char* name;
  std::string roman;
  std::string glyphs;
  std::string block;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlockRow.
void PrintTo(const BlockRow& row, std::ostream* os) { *os << row.name; }

class OutputBlock : public testing::TestWithParam<BlockRow> {};

TEST_P(OutputBlock, HeadingsSectionsAndTrim) {
  const BlockRow& row = GetParam();
  // The English text is filled in to show that it does not leak into the block.
  const TranslationResult result{row.roman, row.glyphs, "english is not shown"};
  EXPECT_EQ(output_block(result), row.block);
  std::ostringstream written;
  write_output_block(result, written);
  EXPECT_EQ(written.str(), row.block);
}

// A section appears when its field is non-empty, even if blank: "\t" still prints its heading.
// Sections are joined by an empty line, then the end of the whole block is trimmed and one line
// feed added. So "ab\n" in the Roman section keeps its line feed, while a blank glyph section is
// trimmed away up to its heading.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutputBlock,
    testing::Values(BlockRow{"both", "A", "ᚨ", "[Vyrnak Roman]\nA\n\n[Vyrnak Glyphs]\nᚨ\n"},
                    BlockRow{"neither", "", "", "\n"},
                    BlockRow{"trailing_line_feeds_stay_inside", "ab\n", "ᚨᛒ\n",
                             "[Vyrnak Roman]\nab\n\n\n[Vyrnak Glyphs]\nᚨᛒ\n"},
                    BlockRow{"leading_blanks_stay", "  ab", "  ᚨᛒ",
                             "[Vyrnak Roman]\n  ab\n\n[Vyrnak Glyphs]\n  ᚨᛒ\n"},
                    BlockRow{"control_1f_trimmed_only_at_the_end", "ab \x1F", "ᚨᛒ \x1F",
                             "[Vyrnak Roman]\nab \x1F\n\n[Vyrnak Glyphs]\nᚨᛒ\n"},
                    BlockRow{"roman_only", "A \n", "", "[Vyrnak Roman]\nA\n"},
                    BlockRow{"glyphs_only", "", "ᚨ\u3000", "[Vyrnak Glyphs]\nᚨ\n"},
                    BlockRow{"blank_last_section_loses_its_line_too", "A", " \n\u00A0",
                             "[Vyrnak Roman]\nA\n\n[Vyrnak Glyphs]\n"},
                    BlockRow{"blank_roman_alone", "\t", "", "[Vyrnak Roman]\n"}),
    [](const testing::TestParamInfo<BlockRow>& info) { return std::string(info.param.name); });

TEST(TranslateMain, EmptyInputGivesOneLineFeed) {
  std::istringstream in("");
  std::ostringstream out;
  translate_main(in, out);
  EXPECT_EQ(out.str(), "\n");
}

TEST(TranslateMain, WritesTheBlockOfEnglishToBoth) {
  const std::string input = "The first power.\r\n\r\nThe stone\xFF\n";
  std::istringstream in(input);
  std::ostringstream out;
  translate_main(in, out);
  EXPECT_EQ(out.str(), output_block(english_to_both(input)));
  // A literal beginning guards against both sides of the comparison above being wrong alike. It
  // also shows the two CR LF pairs arriving as two line feeds.
  EXPECT_TRUE(out.str().starts_with("[Vyrnak Roman]\nTe primum potencee·.\n\n"));
}

TEST(Store, IsBuiltOnceWhenManyThreadsAskFirst) {
  // Each test runs in a process of its own, so these threads race for the first use.
  constexpr int kThreads = 8;
  // Sized before the threads start, so that no element moves while they run. Each thread writes
  // only the slot of its own index, which needs no lock.
  std::vector<const RuleStore*> stores(kThreads);
  std::vector<TranslationResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i, &stores, &results] {
      stores[i] = &_store();
      results[i] = english_to_both("The first power. Te lhar es etm.");
    });
  // Joining makes the threads' writes visible here, so the slots may be read only after this loop.
  for (std::thread& thread : threads) thread.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(stores[i], stores[0]);
    EXPECT_EQ(results[i], results[0]);
  }
}

}  // namespace
}  // namespace vyrnak
