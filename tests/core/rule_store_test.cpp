/*
 * Checks how a rule store translates words both ways and how the two optional JSON dictionaries,
 * remembered words and common words, override its built-in tables. The tests of translation and
 * parsing give the dictionaries as texts in memory through a small chained builder. The tests of
 * reading put real files, a FIFO, a link and a folder into a temporary directory that goes with
 * the test. Each store gets its input at construction, after which the tests look at its tables,
 * its forward words and its English renderings. The tokenizer, the normaliser and the default
 * paths are checked on their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;

// The two override files of one test, as texts in memory; a file not given is missing.
class OverrideFiles {
 public:
  // Returns the builder itself, so both texts can be chained before store() in one expression.
  OverrideFiles& remembered(const std::string& bytes) {
    remembered_ = bytes;
    return *this;
  }
  OverrideFiles& common(const std::string& bytes) {
    common_ = bytes;
    return *this;
  }

  // An unset member reaches from_texts as nullopt, a missing file, while a set but empty text is a
  // file of zero bytes. BrokenFilesContributeNothing uses the second, MissingFilesGiveEmptyTables
  // the first.
  RuleStore store() const {
    return RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_, common_);
  }

 private:
  std::optional<std::string> remembered_;
  std::optional<std::string> common_;
};

TEST(Lexicon, HoldsItsEntriesInOrder) {
  EXPECT_EQ(VYRNAK_LEXICON.size(), 119u);
  EXPECT_EQ(ENGLISH_RESTORE.size(), 114u);
  EXPECT_EQ(VYRNAK_LEXICON.entries().front(), (OrderedTable::Entry{"there", "tere"}));
  EXPECT_EQ(VYRNAK_LEXICON.entries()[3].first, "old");  // a repeated key keeps its first place
  EXPECT_EQ(VYRNAK_LEXICON.entries()[67].first, "fragment\u2014by");
  EXPECT_EQ(VYRNAK_LEXICON.entries()[68].first, "fragment-\u2014");
  EXPECT_EQ(VYRNAK_LEXICON.entries().back(), (OrderedTable::Entry{"thull", "kil"}));
  // The result of find is dereferenced without a check, so the keys looked up here must stay in
  // the table.
  EXPECT_EQ(*VYRNAK_LEXICON.find("even"), "e'in");
  EXPECT_EQ(*VYRNAK_LEXICON.find("gods"), "\u00e6ons");
  struct Shared {
    const char* roman;
    const char* english;
  };
  for (const auto& s : {Shared{"ur", "or"}, Shared{"a", "a"}, Shared{"lhar", "tongue"},
                        Shared{"na", "no"}, Shared{"fragment par", "fragment-\u2014"},
                        Shared{"eld-vanis", "long-gone"}, Shared{"tacta.", "touched."}})
    EXPECT_EQ(*ENGLISH_RESTORE.find(s.roman), s.english) << s.roman;
}

TEST(ForwardWord, GivesAllFourValues) {
  // Without overrides the words come from the built-in rules alone. The third value counts
  // letters, not bytes: "Straße" gives 6 although its UTF-8 form has seven bytes. The fourth is
  // the lower-case English word.
  const RuleStore store = OverrideFiles().store();
  EXPECT_EQ(store._translate_word_forward("The"), (WordTranslation{"Te", false, 3, "the"}));
  EXPECT_EQ(store._translate_word_forward("Power"), (WordTranslation{"Potence", true, 5, "power"}));
  EXPECT_EQ(store._translate_word_forward("Straße"),
            (WordTranslation{"S’aeeart", false, 6, "straße"}));
  struct Case {
    const char* in;
    const char* out;
  };
  // A word all in capitals gives capitals and a leading capital gives a leading capital, but other
  // mixtures such as "tHE" fall back to lower case. "language" and "tongue" share one value, so
  // the way back can give just one of them: ToEnglish expects "tongue".
  const Case cases[] = {
      {"THE", "TE"},           {"tHE", "te"},        {"Even", "E'in"},   {"cat", "t’arc"},
      {"Dragon", "Dnougr’ar"}, {"language", "lhar"}, {"tongue", "lhar"}, {"Gods", "Æons"},
      {"SWORD", "SWORD"},      {"Vyrnak", "Vyrnak"}, {"long", "longa"},  {"gone", "g’eano"},
      {"touched", "tacta"},
  };
  for (const auto& c : cases) EXPECT_EQ(store._translate_word_forward(c.in).out, c.out) << c.in;
}

// Remembered values around the lengths where the word memo stops copying them: the first
// use and the repeated ones give the same word, in every case form, for two stores in turn
// and after a third store came and went.
TEST(ForwardWord, LongRememberedValuesComeBackWholeAndRepeated) {
  // The pairs 1024/1025 and 65536/65537 lie on either side of a limit, so an error by one at
  // either shows.
  for (const std::size_t length : {1024u, 1025u, 3000u, 65536u, 65537u, 200000u}) {
    std::string value, other;
    // Both values are plain ASCII letters and need no escaping in the JSON. The step of 7 has no
    // common factor with 10, so the second still runs through all ten letters, and the two differ
    // from their first letter on.
    for (std::size_t i = 0; i < length; ++i) {
      value.push_back("kaldorinve"[i % 10]);
      other.push_back("vumetharis"[(i * 7) % 10]);
    }
    const RuleStore first =
        OverrideFiles().remembered(R"({"words": {"and": ")" + value + R"("}})").store();
    // The key is written "And" here and "and" in the first store, yet both must answer the same
    // tokens, as keys are matched in lower case.
    const RuleStore second =
        OverrideFiles().remembered(R"({"words": {"And": ")" + other + R"("}})").store();
    const auto check = [&](const RuleStore& store, const std::string& expected) {
      // The first round meets each token new for this store, the later two repeat it. The expected
      // case form comes from _preserve_caps itself, so what is tested is that the right value
      // comes back whole, not the rule for capitals.
      for (int round = 0; round < 3; ++round)
        for (const char* token : {"and", "And", "AND", "aNd"}) {
          const RuleStore::SharedWord word = store.shared_word(token);
          EXPECT_EQ(word.out, _preserve_caps(token, expected)) << length << " " << token;
          EXPECT_EQ(word.eng_low, "and") << length << " " << token;
          EXPECT_EQ(word.alpha_len, 3u);
          EXPECT_TRUE(word.stress_exempt);
        }
    };
    // The stores take turns on the same four tokens, so a word remembered for one store and handed
    // to another would give the wrong value.
    check(first, value);
    check(second, other);
    {
      // The inner block destroys this store before the first is asked again. An "et" left over
      // from it would fail the check that follows.
      const RuleStore passing = OverrideFiles().remembered(R"({"words": {"and": "et"}})").store();
      check(passing, "et");
    }
    check(first, value);
    // The second sentence is the first with its three "and" tokens taken out, which leaves two
    // spaces at each gap. At length 1024 the values add 2 * 1024 bytes in lower case and 1024 in
    // capitals to the size of that remainder.
    const std::string roman = first.to_vyrnak("Stone and stone AND stone and stone.");
    EXPECT_EQ(roman.size(), 2 * value.size() + _preserve_caps("AND", value).size() +
                                first.to_vyrnak("Stone  stone  stone  stone.").size())
        << length;
  }
}

TEST(ToEnglish, TranslatesWordTokensAndCopiesTheRest) {
  const RuleStore store = OverrideFiles().store();
  struct Case {
    const char* roman;
    const char* english;
  };
  // Case is carried back as on the way forward, also for a letter beyond ASCII: "ÆONS" gives
  // "GODS" and "Æons" gives "Gods". Spaces and the full stop come through unchanged.
  const Case cases[] = {
      {"Te lhar es etm.", "The tongue is it."},
      {"Ur", "Or"},
      {"NA", "NO"},
      {"na", "no"},
      {"a", "a"},
      {"Lhar", "Tongue"},
      {"æons", "gods"},
      {"ÆONS", "GODS"},
      {"Æons", "Gods"},
      {"e'in", "e'in"},  // neither piece is in a table
      {"te2", "te2"},    // a token with a digit is not a word token
      {"tacta.", "touched."},
      {"", ""},
      {"Vyrnak", "Vyrnak"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.to_english(c.roman), c.english) << c.roman;
}

TEST(Overrides, MissingFilesGiveEmptyTables) {
  const RuleStore store = OverrideFiles().store();
  EXPECT_TRUE(store._rem_phrases.empty());
  EXPECT_TRUE(store._rem_words.empty());
  EXPECT_TRUE(store._common_words.empty());
  // This set is built from the override values, so with no files it has nothing to hold.
  EXPECT_TRUE(store._protected_value_norm.empty());
}

TEST(Overrides, BrokenFilesContributeNothing) {
  // The text with a NUL needs its explicit length, as a string made from the bare literal would
  // end at the NUL. The 37 bytes are 31 of complete JSON, the NUL and "trail", so it is the bytes
  // after the NUL that spoil the file.
  const std::string broken[] = {
      R"(["words"])",                                       // top level a list
      R"({"words": ["dragon", "drakon"]})",                 // member a list
      "\xEF\xBB\xBF{\"words\": {\"dragon\": \"drakon\"}}",  // byte-order mark
      "{\"words\": {\"dragon\": \"drak\xC0\xAFon\"}}",      // invalid UTF-8
      R"({"words": {"dragon": "drakon")",                   // invalid JSON
      std::string("{\"words\": {\"dragon\": \"drakon\"}}\0trailing",
                  37),                                      // the reader stops at NUL
      std::string(200000, '[') + std::string(200000, ']'),  // deeply nested
      "{\"words\": {\"dragon\": \"drakon\", \"deep\": " + std::string(100000, '[') +
          std::string(100000, ']') + "}}",  // one member nested too deeply spoils the file
      "",
  };
  for (const auto& bytes : broken) {
    // The same bytes serve as both files, so each reader role meets each kind of damage.
    const RuleStore store = OverrideFiles().remembered(bytes).common(bytes).store();
    EXPECT_TRUE(store._rem_words.empty());
    EXPECT_TRUE(store._common_words.empty());
    // This is the built-in result that ForwardWord expects for "Dragon", in lower case; "drakon"
    // here would mean that part of a broken file had been used.
    EXPECT_EQ(store._translate_word_forward("dragon").out, "dnougr’ar");
  }
}

// The numbers are too large or too small for a double, or too long for a 64-bit integer. They are
// valid JSON all the same, so they must cost only their own member and not the file.
TEST(Overrides, NumbersOfAnySizeAreSkippedLikeAnyValueThatIsNotText) {
  const RuleStore store =
      OverrideFiles()
          .remembered(R"({"words": {"big": 1e400, "dragon": "drakon", "tiny": -1e-400,
                                    "long": 123456789012345678901234567890, "sun": "sol"}})")
          .common(R"({"words": {"stone": 1E+999999999999, "rock": "petra"}})")
          .store();
  // The size is asserted, not just expected, because the next lines index into the entries.
  ASSERT_EQ(store._rem_words.size(), 2u);
  EXPECT_EQ(store._rem_words.entries()[0], (OrderedTable::Entry{"dragon", "drakon"}));
  EXPECT_EQ(store._rem_words.entries()[1], (OrderedTable::Entry{"sun", "sol"}));
  ASSERT_EQ(store._common_words.size(), 1u);
  EXPECT_EQ(*store._common_words.find("rock"), "petra");
}

TEST(Overrides, NestingUpToTheLimitStillLoads) {
  // The outer object and the "words" object take two levels, so JSON_MAX_DEPTH - 2 lists inside
  // them reach the limit exactly. The member is then skipped as not being text, and "dragon"
  // beside it loads.
  const std::string deepest =
      std::string(JSON_MAX_DEPTH - 2, '[') + std::string(JSON_MAX_DEPTH - 2, ']');
  const RuleStore store =
      OverrideFiles()
          .remembered("{\"words\": {\"deep\": " + deepest + ", \"dragon\": \"drakon\"}}")
          .store();
  ASSERT_EQ(store._rem_words.size(), 1u);
  EXPECT_EQ(store._translate_word_forward("dragon").out, "drakon");
}

TEST(Overrides, RememberedWordsComeFirstAndCarryCase) {
  const RuleStore store =
      OverrideFiles()
          .remembered(R"({"words": {"Dragon": "Drakon", "Sun": "sol", "power": "vis",
                                    "stone": "saxum", "sun": "ra", "one": 1, "two": "duo",
                                    "first": "twin", "second": "twin"}})")
          .common(R"({"words": {"stone": "lith", "rock": "petra", "gem": "lith"},
                      "phrases": {"ignored": "yes"}})")
          .store();
  EXPECT_EQ(store._translate_word_forward("dragon").out, "Drakon");  // the value's capital stays
  EXPECT_EQ(store._translate_word_forward("DRAGON").out, "DRAKON");
  // The value is stored as "Drakon", but the way back matches it in any case and takes the capital
  // from the token.
  EXPECT_EQ(store.to_english("drakon Drakon"), "dragon Dragon");
  EXPECT_EQ(store._translate_word_forward("Stone").out, "Saxum");  // remembered before common
  EXPECT_EQ(store._translate_word_forward("rock").out, "petra");
  // "petra" is the value of "rock" here, yet the built-in inverse already gives "stone". "lith" is
  // known only from the common words, where "stone" stands before "gem".
  EXPECT_EQ(store.to_english("petra lith"), "stone stone");  // the base inverse comes first
  EXPECT_EQ(store.to_english("twin"), "first");              // the earlier of two equal values
  const auto power = store._translate_word_forward("Power");
  EXPECT_EQ(power.out, "Vis");
  EXPECT_TRUE(power.is_abstract);  // the flag follows the word, not the layer
  // "Sun" then "sun": one entry at the first place with the last value; the number is skipped.
  ASSERT_EQ(store._rem_words.size(), 7u);
  // Nine members leave seven entries: "Sun" and "sun" become one, and "one" is dropped.
  EXPECT_EQ(store._rem_words.entries()[1], (OrderedTable::Entry{"sun", "ra"}));
  EXPECT_FALSE(store._rem_words.contains("one"));
  EXPECT_EQ(*store._rem_words.find("two"), "duo");
  EXPECT_TRUE(store._rem_phrases.empty());  // common words hold no phrases
  // The common value still leads back to "stone", although the remembered "saxum" hides it on the
  // way forward.
  EXPECT_EQ(store._reverse_override_lookup("lith"), "stone");
  EXPECT_EQ(store._reverse_override_lookup("nothing-here"), std::nullopt);
}

TEST(Overrides, CommonWordsAnswerWhenRememberedWordsDoNot) {
  const RuleStore store = OverrideFiles().common(R"({"words": {"stone": "lith"}})").store();
  EXPECT_EQ(store._translate_word_forward("Stone").out, "Lith");
  // "lith" goes back through the common words, "petra" through the built-in inverse.
  EXPECT_EQ(store.to_english("lith petra"), "stone stone");
}

TEST(Overrides, ProtectedValuesAreNormalised) {
  const RuleStore store =
      OverrideFiles()
          .remembered(
              R"({"words": {"a": "T’hea", "b": "日本"}, "phrases": {"the old ones": "Eld Onis"}})")
          .common(R"({"words": {"law": "lex"}})")
          .store();
  // Values of remembered words, remembered phrases and common words share one set. A value without
  // ASCII letters, such as "日本", leaves an empty string in it.
  EXPECT_EQ(store._protected_value_norm,
            (decltype(store._protected_value_norm){"thea", "", "eldonis", "lex"}));
}

TEST(Tokenizer, AlternatesWordAndOtherRuns) {
  // A digit or underscore makes the whole run "5x_" a token that is not a word, while "日本" counts
  // as one. A comma and the space after it stay together.
  const auto tokens = _tokenize("Law, and 5x_ power—日本!");
  std::vector<std::string> texts;
  std::vector<bool> words;
  for (const auto& t : tokens) {
    texts.emplace_back(t.text);
    words.push_back(t.is_word);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Law", ", ", "and", " ", "5x_", " ", "power", "—",
                                             "日本", "!"}));
  EXPECT_EQ(words,
            (std::vector<bool>{true, false, true, false, false, false, true, false, true, false}));
  EXPECT_TRUE(_tokenize("").empty());
  EXPECT_EQ(_tokenize("Straße")[0].code_points, 6u);
}

TEST(Normalise, KeepsOnlyAsciiLettersLowerCased) {
  EXPECT_EQ(_normalize_token_for_compare("T’hea"), "thea");
  EXPECT_EQ(_normalize_token_for_compare("Eld Onis!"), "eldonis");
  EXPECT_EQ(_normalize_token_for_compare("日本 42"), "");
}

// A folder of its own for the files of one test.
class Folder {
 public:
  // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
  // buffer, and path_ is taken from it only after success.
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vyrnak-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // Removing the tree deletes links themselves and not their targets, so a link to /dev/zero is
  // harmless here.
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

TEST(OverrideFiles, OnlyRegularFilesWithinTheLimitAreRead) {
  const Folder folder;
  const std::string words = R"({"words": {"dragon": "drakon"}})";
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a store reads it.
  std::ofstream(folder / "common_words.json", std::ios::binary) << R"({"words": {"a": "b"}})";
  const std::string common = (folder / "common_words.json").string();
  // The good common file goes with every remembered path, which lets the tests see that refusing
  // one file leaves the other in use.
  const auto store = [&](const fs::path& remembered, std::size_t limit = DICTIONARY_MAX_BYTES) {
    return RuleStore(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered.string(), common, limit);
  };

  std::ofstream(folder / "plain.json", std::ios::binary) << words;
  EXPECT_EQ(store(folder / "plain.json")._rem_words.size(), 1u);
  EXPECT_EQ(store(folder / "plain.json", words.size())._rem_words.size(), 1u);  // at the limit
  // Beyond it the file counts as unreadable; the other file still loads.
  const RuleStore over = store(folder / "plain.json", words.size() - 1);
  EXPECT_TRUE(over._rem_words.empty());
  // The limit holds for both files: it is 30 bytes here, one below the 31 of the remembered file,
  // and the common file with its 21 still fits.
  EXPECT_EQ(over._common_words.size(), 1u);

  // A FIFO without a writer would block the start for ever, /dev/zero would fill memory.
  ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "zero.json");
  fs::create_directory(folder / "folder.json");
  // Each of these must be refused without waiting or reading on, with the same outcome as a
  // missing file.
  for (const char* name : {"fifo.json", "zero.json", "folder.json", "missing.json"}) {
    const RuleStore refused = store(folder / name);
    EXPECT_TRUE(refused._rem_words.empty() && refused._rem_phrases.empty()) << name;
    EXPECT_EQ(refused._common_words.size(), 1u) << name;
  }
}

TEST(SafeDir, IsTheFolderVyrnakBesideTheExecutable) {
  // The link /proc/self/exe is Linux's own record of the running program, so the expected folder
  // does not depend on the working directory.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(fs::path(_safe_dir()), exe.parent_path() / "vyrnak");
  // Without paths the constructor takes the default ones. Only the paths are compared, so files
  // that happen to lie there do not affect the result.
  const RuleStore store(VYRNAK_LEXICON, ENGLISH_RESTORE);
  EXPECT_EQ(fs::path(store.remembered_path),
            exe.parent_path() / "vyrnak" / "remembered_words.json");
  EXPECT_EQ(fs::path(store.common_path), exe.parent_path() / "vyrnak" / "common_words.json");
}

}  // namespace
}  // namespace vyrnak
