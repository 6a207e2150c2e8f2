// Writing a dictionary back, and saving it safely on real files.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyrnak/dictionary.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;

// R edits both phrases and words, while C takes words alone: the last check of the first test
// shows that phrases given with C make write_dictionary throw.
constexpr CheckedKind R = CheckedKind::remembered_words;
constexpr CheckedKind C = CheckedKind::common_words;

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Entries = std::vector<EditedEntry>;

// Keeps the lower form of the key and drops the written one, because an edit may spell the same
// word in another case.
Pairs pairs_of(const std::vector<TableEntry>& table) {
  Pairs pairs;
  for (const TableEntry& entry : table) pairs.emplace_back(entry.lower, entry.value);
  return pairs;
}

struct WriteRow {
  const char* name;
  CheckedKind kind;
  std::string original;
  Entries phrases;
  Entries words;
  std::string written;
};

// An edited value replaces the old one where it stands and a new key goes to the end of its table.
// In other_members_and_values_stay the edits come as moon, sun, star, yet sun stays before moon as
// read and star follows. The entry "a": 5 is no text, so it is left alone.
TEST(WriteDictionary, KeepsWhatItDoesNotUseAndTheOrderAsRead) {
  // Keys meet by their lower form. "Sun" and "SUN" both give sun and the later one counts, so
  // helios goes to "SUN" while "Sun" keeps sol. A text for a word whose value was ignored is added
  // as new: "A": 5 goes, and "a": "x" comes after b. In the broken row the comma before the last
  // brace makes the JSON invalid, so nothing of it is kept.
  const WriteRow rows[] = {
      {"new_file",
       R,
       "",
       {{"The Old Ones", "Eld Onis"}},
       {{"Dragon", "Drakon"}},
       "{\n  \"phrases\": {\n    \"The Old Ones\": \"Eld Onis\"\n  },\n  \"words\": {\n"
       "    \"Dragon\": \"Drakon\"\n  }\n}\n"},
      {"nothing_at_all", C, "", {}, {}, "{}\n"},
      {"other_members_and_values_stay",
       C,
       R"({"version": [1, {"a": null}], "words": {"a": 5, "sun": "sol", "moon": "luna"},
           "note": "x"})",
       {},
       {{"moon", "LUNA"}, {"sun", "ra"}, {"star", "astra"}},
       "{\n  \"version\": [\n    1,\n    {\n      \"a\": null\n    }\n  ],\n  \"words\": {\n"
       "    \"a\": 5,\n    \"sun\": \"ra\",\n    \"moon\": \"LUNA\",\n    \"star\": \"astra\"\n"
       "  },\n  \"note\": \"x\"\n}\n"},
      {"an_entry_no_longer_given_goes",
       C,
       R"({"words": {"a": "b", "c": "d"}})",
       {},
       {{"c", "e"}},
       "{\n  \"words\": {\n    \"c\": \"e\"\n  }\n}\n"},
      {"key_kept_as_written_the_winner_takes_the_value",
       C,
       R"({"words": {"Sun": "sol", "SUN": "ra"}})",
       {},
       {{"sun", "helios"}},
       "{\n  \"words\": {\n    \"Sun\": \"sol\",\n    \"SUN\": \"helios\"\n  }\n}\n"},
      {"a_text_replaces_an_ignored_value_of_its_word",
       C,
       R"({"words": {"A": 5, "b": "c"}})",
       {},
       {{"b", "c"}, {"a", "x"}},
       "{\n  \"words\": {\n    \"b\": \"c\",\n    \"a\": \"x\"\n  }\n}\n"},
      {"a_table_that_is_not_an_object_stays_unless_given",
       R,
       R"({"words": [1], "phrases": {"a b": "c"}})",
       {{"a b", "c"}},
       {},
       "{\n  \"words\": [\n    1\n  ],\n  \"phrases\": {\n    \"a b\": \"c\"\n  }\n}\n"},
      {"common_words_keep_phrases_as_another_member",
       C,
       R"({"phrases": {"a b": "c"}})",
       {},
       {{"x", "y"}},
       "{\n  \"phrases\": {\n    \"a b\": \"c\"\n  },\n  \"words\": {\n    \"x\": \"y\"\n  }\n}\n"},
      {"a_broken_file_starts_afresh",
       C,
       R"({"words": {"a": "b"},})",
       {},
       {{"c", "d"}},
       "{\n  \"words\": {\n    \"c\": \"d\"\n  }\n}\n"},
      {"strings_escaped_as_json_needs",
       C,
       "",
       {},
       {{"q\"b\\", "line\nfeed\ttab\x01"}, {"bad\xFF", "\u2028"}},
       "{\n  \"words\": {\n    \"q\\\"b\\\\\": \"line\\nfeed\\ttab\\u0001\",\n"
       "    \"bad\uFFFD\": \"\u2028\"\n  }\n}\n"},
  };
  for (const WriteRow& row : rows) {
    const std::string written = write_dictionary(row.kind, row.original, row.phrases, row.words);
    EXPECT_EQ(written, row.written) << row.name;
    const FileCheck check = check_text(row.kind, written);
    EXPECT_FALSE(check.ignored) << row.name;
    // Feeding the result back with the same edits must give the same bytes, so a repeated save
    // cannot reorder entries or add them twice.
    EXPECT_EQ(write_dictionary(row.kind, written, row.phrases, row.words), written)
        << row.name << ": a second write changes nothing";
  }
  EXPECT_THROW(write_dictionary(C, "", Entries{{"a b", "c"}}, {}), std::invalid_argument);
}

// Random dictionaries, broken ones among them, and random edits of their tables.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // n must be at least 1: both ends of the distribution are included, and n - 1 for n = 0 wraps to
  // the largest size_t. below(7) gives 0 to 6.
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

const std::vector<std::string> KEYS = {"Sun",
                                       "sun",
                                       "SUN",
                                       "STRASSE",
                                       "stra\u00dfe",
                                       "Stra\u00dfe",
                                       "a b",
                                       "",
                                       "\u0130",
                                       "i\u0307",
                                       "\u039f\u0394\u039f\u03a3",
                                       "\u03bf\u03b4\u03bf\u03c2",
                                       "x1",
                                       "old ones",
                                       "Old Ones",
                                       "q\"\\",
                                       "tab\there",
                                       "\u202Eb"};
const std::vector<std::string> VALUES = {"a", "B", "c d", "", "\n", "\u16A0", "\\u"};
// Pasted in as raw JSON. As an entry's value it is no text for the table to use; in place of a
// whole table "{}" is still an empty one.
const std::vector<std::string> OTHER_VALUES = {"5", "null", "[]", "{}", "[1, {\"x\": []}]"};

std::string json_string(const std::string& s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// Builds up to six entries as text, so that the same key can stand in one object twice.
std::string table_text(Random& random) {
  std::string text = "{";
  const std::size_t n = random.below(7);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    text += json_string(random.pick(KEYS)) + ": " +
            (random.chance(0.8) ? json_string(random.pick(VALUES)) : random.pick(OTHER_VALUES));
  }
  return text + "}";
}

std::string original_text(Random& random) {
  static const std::vector<std::string> members = {"phrases", "words", "Words", "other"};
  std::string text = "{";
  const std::size_t n = random.below(5);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ",\n";
    text += json_string(random.pick(members)) + ": " +
            (random.chance(0.85) ? table_text(random) : random.pick(OTHER_VALUES));
  }
  text += "}";
  // One text in ten gets a stray comma somewhere before its last brace. It can land inside a
  // string and leave the JSON valid, so the test asks check_text whether the file was ignored and
  // does not rely on this choice.
  if (random.chance(0.1)) text.insert(random.below(text.size()), ",");
  return text;
}

// The edited table as it must read back: each entry that stays at its place as read, the new
// ones after them in the order given.
Pairs expected_table(const std::vector<TableEntry>& read, const Entries& edits) {
  // given holds one pair per lower form, at the place of its first edit and with the value of its
  // last: sun=a, moon=b, SUN=c become (sun, c), (moon, b). The map leads from a lower form to its
  // index in given.
  Pairs given;
  std::unordered_map<std::string, std::size_t> at;
  for (const EditedEntry& edit : edits) {
    const std::string lower = text::to_lower(edit.key);
    const auto [found, added] = at.try_emplace(lower, given.size());
    if (added)
      given.emplace_back(lower, edit.value);
    else
      given[found->second].second = edit.value;
  }
  Pairs expected;
  std::vector<bool> placed(given.size(), false);
  for (const TableEntry& entry : read) {
    const auto found = at.find(entry.lower);
    if (found == at.end()) continue;
    expected.push_back(given[found->second]);
    placed[found->second] = true;
  }
  for (std::size_t i = 0; i < given.size(); ++i)
    if (!placed[i]) expected.push_back(given[i]);
  return expected;
}

// Keeps about seven in ten of the entries read, which deletes the others, and adds up to three
// edits whose keys may repeat one already there.
Entries edits_of(Random& random, const std::vector<TableEntry>& read) {
  Entries edits;
  for (const TableEntry& entry : read)
    if (random.chance(0.7))
      edits.push_back({entry.key, random.chance(0.5) ? entry.value : random.pick(VALUES)});
  const std::size_t more = random.below(4);
  for (std::size_t i = 0; i < more; ++i) edits.push_back({random.pick(KEYS), random.pick(VALUES)});
  // The shuffle shows that entries keep their place in the file whatever the order of the edits.
  // It also decides which of two edits of one word comes last and wins. The engine is a separate
  // one, seeded from random, because Random does not give out its own.
  std::shuffle(edits.begin(), edits.end(), std::mt19937(static_cast<unsigned>(random.below(1000))));
  return edits;
}

TEST(WriteDictionary, ReadsBackToTheSameTables) {
  Random random(20261221);
  for (int round = 0; round < 2000; ++round) {
    const CheckedKind kind = random.chance(0.5) ? R : C;
    const std::string original = original_text(random);
    const FileCheck read = check_text(kind, original);
    const Entries phrases = kind == R ? edits_of(random, read.phrases) : Entries{};
    const Entries words = edits_of(random, read.words);
    const std::string written = write_dictionary(kind, original, phrases, words);
    const FileCheck back = check_text(kind, written);
    ASSERT_FALSE(back.ignored) << original << "\n" << written;
    ASSERT_EQ(pairs_of(back.phrases), expected_table(read.phrases, phrases)) << original << "\n"
                                                                             << written;
    ASSERT_EQ(pairs_of(back.words), expected_table(read.words, words)) << original << "\n"
                                                                       << written;
    // Whatever the tables do not use comes back as it was.
    if (!read.ignored) {
      const Json before = parse_json_text(original);
      const Json after = parse_json_text(written);
      for (const JsonMember& member : before.members()) {
        // "phrases" is a table for R alone; for C it must come back equal like other members. So
        // must "Words", since the names are compared exactly.
        const bool table = member.key == "words" || (kind == R && member.key == "phrases");
        if (!table) {
          ASSERT_EQ(*after.find(member.key), member.value) << written;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

std::string contents(const fs::path& path) {
  // Binary mode reads the bytes as stored. A file that cannot be opened gives an empty text, so a
  // missing one fails against a non-empty expectation.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a new folder of its own, so that the names in it show what a save left behind,
// temporary files included.
class Saving : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vyrnak-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The unmount comes first, because a folder in use as a mount point cannot be removed.
    if (mounted_) ::umount((dir_ / "small").c_str());
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The names in folder, sorted.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(Saving, ReplacesTheFileAndKeepsTheOldOneAsBak) {
  const fs::path path = dir_ / "remembered_words.json";
  EXPECT_EQ(save_text_file(path.string(), "{\"words\": {}}\n"), std::nullopt);
  EXPECT_EQ(contents(path), "{\"words\": {}}\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"remembered_words.json"});  // no backup yet

  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // A save keeps just the version before it: "second" moves the JSON text to the backup, then
  // "third" puts "second" there and the JSON text is gone.
  EXPECT_EQ(save_text_file(path.string(), "second"), std::nullopt);
  EXPECT_EQ(save_text_file(path.string(), "third"), std::nullopt);
  EXPECT_EQ(contents(path), "third");
  EXPECT_EQ(contents(dir_ / "remembered_words.json.bak"), "second");
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"remembered_words.json", "remembered_words.json.bak"}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);  // the old file's mode
}

TEST_F(Saving, AFailedSaveLeavesTheOldFileAndSaysWhy) {
  const fs::path path = dir_ / "common_words.json";
  std::ofstream(path, std::ios::binary) << "old";
  struct Case {
    const char* name;
    fs::path path;
    std::string says;
  };
  fs::create_directory(dir_ / "folder.json");
  // The order matters: the folder that blocks the backup is made for the last case, and would
  // upset the list of names expected in the earlier ones.
  const Case cases[] = {
      {"a name that is a folder", dir_ / "folder.json", "Is a directory"},
      {"a folder that does not exist", dir_ / "gone" / "common_words.json",
       "cannot create a temporary file in '" + (dir_ / "gone").string() +
           "': No such file or directory"},
      {"a folder in place of the backup", path,
       "cannot keep the old file as '" + path.string() + ".bak': Is a directory"},
  };
  for (const Case& c : cases) {
    if (c.path == path) fs::create_directory(dir_ / "common_words.json.bak");
    const auto why = save_text_file(c.path.string(), "new");
    ASSERT_TRUE(why.has_value()) << c.name;
    EXPECT_NE(why->find(c.says), std::string::npos) << c.name << ": " << *why;
    EXPECT_EQ(contents(path), "old") << c.name;
    std::vector<std::string> expected = {"common_words.json", "folder.json"};
    if (c.path == path) expected.insert(expected.begin() + 1, "common_words.json.bak");
    EXPECT_EQ(names_in(dir_), expected) << c.name << ": a temporary file was left";
  }

  // A folder the program may not write to; the owner of everything may, so it then says so.
  fs::remove(dir_ / "common_words.json.bak");
  // Listing the folder and opening its files stay possible; creating a file in it does not, unless
  // the user is root.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const auto read_only = save_text_file(path.string(), "new");
  fs::permissions(dir_, fs::perms::owner_all);
  if (::geteuid() != 0) {
    ASSERT_TRUE(read_only.has_value());
    EXPECT_NE(read_only->find("Permission denied"), std::string::npos) << *read_only;
    EXPECT_EQ(contents(path), "old");
  }
}

TEST_F(Saving, AFullDiskLeavesTheOldFileAndNoTemporaryOne) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges that an ordinary run lacks. The test is then skipped with mounted_
  // still false, so TearDown does not try to unmount.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  mounted_ = true;
  const fs::path path = small / "remembered_words.json";
  std::ofstream(path, std::ios::binary) << "old";
  // 200 * 1024 = 204,800 bytes cannot fit into a file system of 64 KiB = 65,536, so the write must
  // run out of room.
  const auto why = save_text_file(path.string(), std::string(200 * 1024, 'x'));
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find("No space left on device"), std::string::npos) << *why;
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(names_in(small), std::vector<std::string>{"remembered_words.json"});
}

}  // namespace
}  // namespace vyrnak
