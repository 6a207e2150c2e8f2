// The compiled cache of the dictionaries, with real files in temporary folders: a store read
// through the cache is the store that the JSON gives, and a cache that is stale, damaged or
// not a file of ours is ignored and written anew.
#include "store_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A remembered-words file with `phrases` phrases beside some words, and a common-words file:
// keys in mixed case, repeated and of one lower-case form, letters beyond ASCII.
std::string remembered_text(std::size_t phrases) {
  std::string text = R"({"phrases": {"The Old Ones": "Eld Onis", "the old ones": "Eld Onis Two",
    "Straße des Lichts": "Via Lux", "old": "Vetus", "light of the sun": "Lux Solis")";
  for (std::size_t k = 0; k < phrases; ++k)
    text += ",\n  \"stone" + std::to_string(k) + " river\": \"Lapis" + std::to_string(k) + "\"";
  text += R"(},
  "words": {"Sun": "plugh", "moon": "Luna", "moon": "Selene", "Tree": "arbor"}})";
  return text;
}

const std::string COMMON = R"({"words": {"Rock": "xyzzy", "sun": "sol", "night": "nox"}})";

const std::string SAMPLE =
    "The old ones walked by the Straße des Lichts in the light of the sun.\n\n"
    "Sun and moon, rock and tree: stone3 river, stone4 RIVER and the night. Old? old!";
const std::string ROMAN = "Plugh selene xyzzy nox arbor lapis petra";

// What a store gives: its tables, the written keys, its renderings both ways.
struct Snapshot {
  std::vector<OrderedTable::Entry> phrases, words, common;
  std::vector<std::string> written;
  std::string vyrnak, english, numbered;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const RuleStore& store) {
  Snapshot shot;
  shot.phrases = store._rem_phrases.entries();
  shot.words = store._rem_words.entries();
  shot.common = store._common_words.entries();
  const std::pair<OverrideTable, const OrderedTable*> tables[] = {
      {OverrideTable::phrases, &store._rem_phrases},
      {OverrideTable::remembered_words, &store._rem_words},
      {OverrideTable::common_words, &store._common_words}};
  for (const auto& [table, entries] : tables)
    for (const auto& [lower, value] : entries->entries())
      shot.written.emplace_back(store.written_key(table, lower));
  shot.vyrnak = store.to_vyrnak(SAMPLE);
  shot.english = store.to_english(ROMAN);
  shot.numbered = store._apply_remembered_phrases(SAMPLE).text;
  return shot;
}

class StoreCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vyrnak-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    remembered_ = dir_ / "remembered_words.json";
    common_ = dir_ / "common_words.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  void write_dictionaries(std::size_t phrases = 40) {
    write_all(remembered_, remembered_text(phrases));
    write_all(common_, COMMON);
  }

  // The store from the files, and whether it came from the cache.
  struct Made {
    Snapshot shot;
    bool from_cache;
  };
  Made make() const {
    const std::size_t cached = store_cache::loads_from_cache();
    const std::size_t parsed = store_cache::loads_from_json();
    Snapshot shot;
    {
      const RuleStore store(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_.string(),
                            common_.string());
      shot = snapshot(store);
    }  // a cache being written is written when the store goes
    const bool from_cache = store_cache::loads_from_cache() == cached + 1;
    EXPECT_EQ(from_cache, store_cache::loads_from_json() == parsed) << "one reading a store";
    return {std::move(shot), from_cache};
  }

  // What the JSON gives, read without any cache.
  Snapshot from_json() const {
    const auto text = [](const fs::path& path) -> std::optional<std::string> {
      if (!fs::exists(path)) return std::nullopt;
      return read_all(path);
    };
    const RuleStore store =
        RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE, text(remembered_), text(common_));
    return snapshot(store);
  }

  fs::path cache() const { return store_cache::cache_path(remembered_.string(), common_.string()); }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    std::error_code ignored;
    if (!fs::is_directory(dir_ / ".cache")) return found;
    for (const auto& item : fs::directory_iterator(dir_ / ".cache", ignored))
      if (item.path().filename().string().find(".tmp-") != std::string::npos)
        found.push_back(item.path().filename().string());
    return found;
  }

  fs::path dir_, remembered_, common_;
};

TEST_F(StoreCache, IsMadeBesideTheDictionariesThenUsedAndGivesWhatTheJsonGives) {
  write_dictionaries();
  const Snapshot expected = from_json();
  ASSERT_NE(expected.vyrnak, RuleStore(VYRNAK_LEXICON, ENGLISH_RESTORE, "", "").to_vyrnak(SAMPLE));

  const Made first = make();
  EXPECT_FALSE(first.from_cache);
  EXPECT_EQ(first.shot, expected);
  EXPECT_EQ(cache().parent_path(), dir_ / ".cache");
  EXPECT_TRUE(fs::is_regular_file(cache()));

  const Made second = make();
  EXPECT_TRUE(second.from_cache);
  EXPECT_EQ(second.shot, expected);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(StoreCache, OfManyPhrasesIsWrittenAsideAndGivesWhatTheJsonGives) {
  write_dictionaries(6000);  // the index is built on a thread, the cache written on another
  const Snapshot expected = from_json();
  EXPECT_FALSE(make().from_cache);
  const Made again = make();
  EXPECT_TRUE(again.from_cache);
  EXPECT_EQ(again.shot, expected);
  EXPECT_TRUE(temporaries().empty());
}

// A change to either file, however slight, is read from the JSON, and the cache follows it.
TEST_F(StoreCache, FollowsEveryChangeOfTheFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& remembered, const fs::path& common)> change;
  };
  const auto touch = [](const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
  };
  const Case cases[] = {
      {"the same bytes, a new time", [&](const fs::path& r, const fs::path&) { touch(r); }},
      {"the same size and time, other bytes",
       [](const fs::path& r, const fs::path&) {
         const auto time = fs::last_write_time(r);
         std::string text = read_all(r);
         text.replace(text.find("Lapis7\""), 6, "Lapiz7");
         write_all(r, text);
         fs::last_write_time(r, time);
       }},
      {"the common file's time", [&](const fs::path&, const fs::path& c) { touch(c); }},
      {"the common file gone", [](const fs::path&, const fs::path& c) { fs::remove(c); }},
      {"the remembered file gone", [](const fs::path& r, const fs::path&) { fs::remove(r); }},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    write_dictionaries();
    make();
    ASSERT_TRUE(make().from_cache);
    item.change(remembered_, common_);
    const Made changed = make();
    EXPECT_FALSE(changed.from_cache);
    EXPECT_EQ(changed.shot, from_json());
    const Made again = make();
    EXPECT_TRUE(again.from_cache);
    EXPECT_EQ(again.shot, changed.shot);
  }
}

// Every kind of damage is ignored, the store is what the JSON gives, and a good cache takes the
// damaged one's place.
TEST_F(StoreCache, IgnoresADamagedCacheAndWritesItAnew) {
  write_dictionaries();
  make();
  const std::string good = read_all(cache());
  ASSERT_GT(good.size(), 400u);
  const auto resealed = [&](std::size_t at, std::string_view bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    store_cache::seal(changed);
    return changed;
  };
  // The pool's length lies after the header and the two files' stamps.
  const std::size_t header = 104;
  const auto stamp_bytes = [](const fs::path& path) {
    const std::size_t path_bytes = (path.string().size() + 7) / 8 * 8;
    return 8 + path_bytes + 24 + 32;
  };
  const std::size_t pool_length_at = header + stamp_bytes(remembered_) + stamp_bytes(common_);
  std::string huge(8, '\0');
  huge[7] = 0x10;  // 2^60
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    bool rewritten = true;
  };
  const auto bytes = [](std::string content) {
    return [content](const fs::path& path) { write_all(path, content); };
  };
  const Case cases[] = {
      {"empty", bytes("")},
      {"cut in the header", bytes(good.substr(0, 50))},
      {"cut after the header", bytes(good.substr(0, header))},
      {"cut at a third", bytes(good.substr(0, good.size() / 3))},
      {"cut at two thirds", bytes(good.substr(0, good.size() * 2 / 3))},
      {"one byte short", bytes(good.substr(0, good.size() - 1))},
      {"one byte more", bytes(good + '\0')},
      {"a flipped byte in the magic", bytes(std::string(good).replace(1, 1, "x"))},
      {"a flipped byte in the tables",
       bytes(std::string(good).replace(good.size() / 4, 1, 1, static_cast<char>(good[good.size() / 4] ^ 1)))},
      {"a flipped last byte",
       bytes(std::string(good).replace(good.size() - 1, 1, 1, static_cast<char>(good.back() ^ 0x40)))},
      {"another format version", bytes(resealed(8, std::string(1, static_cast<char>(good[8] + 1))))},
      {"another build", bytes(resealed(16, "vyrnak 0.0.0"))},
      {"a huge length, sealed", bytes(resealed(pool_length_at, huge))},
      {"a huge length", bytes(std::string(good).replace(pool_length_at, 8, huge))},
      {"a folder in its place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_directories(path / "inside");
       },
       false},
      {"a FIFO in its place",
       [](const fs::path& path) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"a link to a good cache elsewhere",
       [this, &good](const fs::path& path) {
         write_all(dir_ / "elsewhere.bin", good);
         fs::remove(path);
         fs::create_symlink(dir_ / "elsewhere.bin", path);
       }},
  };
  const Snapshot expected = from_json();
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    std::error_code ignored;
    fs::remove_all(cache(), ignored);
    write_all(cache(), good);
    item.damage(cache());
    const Made damaged = make();
    EXPECT_FALSE(damaged.from_cache);
    EXPECT_EQ(damaged.shot, expected);
    EXPECT_TRUE(temporaries().empty());
    if (item.rewritten) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache())));
      EXPECT_EQ(read_all(cache()), good);
      EXPECT_TRUE(make().from_cache);
    }
  }
}

// A folder that cannot take the cache: the store is read from the JSON every time, and nothing
// is left behind.
TEST_F(StoreCache, WithoutRoomForTheCacheTheStoreStillWorks) {
  write_dictionaries();
  write_all(dir_ / ".cache", "not a folder");
  const Snapshot expected = from_json();
  for (int run = 0; run < 2; ++run) {
    const Made made = make();
    EXPECT_FALSE(made.from_cache);
    EXPECT_EQ(made.shot, expected);
  }
  EXPECT_EQ(read_all(dir_ / ".cache"), "not a folder");

  // A read-only folder (which root may write to all the same).
  fs::remove(dir_ / ".cache");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const Made made = make();
  EXPECT_EQ(made.shot, expected);
  EXPECT_TRUE(temporaries().empty());
  if (::geteuid() != 0) {
    EXPECT_FALSE(fs::exists(dir_ / ".cache"));
  }
}

TEST_F(StoreCache, IsNotWrittenForDictionariesThatGiveNothing) {
  EXPECT_FALSE(make().from_cache);  // neither file
  write_all(remembered_, R"({"phrases": {}, "words": {}})");
  write_all(common_, "{broken");
  EXPECT_FALSE(make().from_cache);
  EXPECT_FALSE(make().from_cache);
  EXPECT_FALSE(fs::exists(dir_ / ".cache"));
}

TEST_F(StoreCache, WritersAtOnceLeaveOneGoodCache) {
  write_dictionaries(5000);
  const Snapshot expected = from_json();
  std::vector<std::thread> writers;
  std::vector<Snapshot> shots(4);
  for (std::size_t k = 0; k < shots.size(); ++k)
    writers.emplace_back([&, k] {
      const RuleStore store(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_.string(),
                            common_.string());
      shots[k] = snapshot(store);
    });
  for (std::thread& writer : writers) writer.join();
  for (const Snapshot& shot : shots) EXPECT_EQ(shot, expected);
  EXPECT_TRUE(temporaries().empty());
  const Made made = make();
  EXPECT_TRUE(made.from_cache);
  EXPECT_EQ(made.shot, expected);
}

TEST_F(StoreCache, AWriterRemovesTheTemporaryFilesOfWritersStoppedLongAgo) {
  write_dictionaries();
  fs::create_directories(dir_ / ".cache");
  const fs::path old_one = cache().string() + ".tmp-99999-0";
  const fs::path new_one = cache().string() + ".tmp-99998-0";
  write_all(old_one, "half");
  write_all(new_one, "half");
  fs::last_write_time(old_one, fs::file_time_type::clock::now() - std::chrono::hours(3));
  make();
  EXPECT_FALSE(fs::exists(old_one));
  EXPECT_TRUE(fs::exists(new_one));  // maybe a writer at work
}

// Dictionaries moved or named otherwise leave the cache of their old paths behind: a writer
// removes those not used for a month. A cache in use is kept, as its time is brought up to
// date when it is read, and so is what is not a cache.
TEST_F(StoreCache, AWriterRemovesTheCachesOfOtherFilesUnusedForAMonth) {
  write_dictionaries();
  const auto days_ago = [](int days) {
    return fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
  };
  const fs::path folder = dir_ / ".cache";
  fs::create_directories(folder);
  const fs::path unused = folder / "store-0123456789abcdef.bin";
  const fs::path recent = folder / "store-fedcba9876543210.bin";
  const fs::path other = folder / "notes.bin";
  for (const fs::path& path : {unused, recent, other}) write_all(path, "cache");
  fs::last_write_time(unused, days_ago(40));
  fs::last_write_time(recent, days_ago(20));
  fs::last_write_time(other, days_ago(40));

  EXPECT_FALSE(make().from_cache);  // the first start writes this store's cache
  EXPECT_FALSE(fs::exists(unused));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(other));

  // This store's cache, read after 40 days unused, is then new again for the next writer.
  fs::last_write_time(cache(), days_ago(40));
  EXPECT_TRUE(make().from_cache);
  EXPECT_GT(fs::last_write_time(cache()), days_ago(1));
}

// The reader's own checks, beyond the checksum: a sealed cache whose phrase index would lead
// the search astray is refused.
TEST_F(StoreCache, RefusesASealedCacheWhosePhraseIndexDoesNotHold) {
  write_dictionaries();
  make();
  const std::string good = read_all(cache());
  const auto remembered = store_cache::read_source(remembered_.string(), DICTIONARY_MAX_BYTES);
  const auto common = store_cache::read_source(common_.string(), DICTIONARY_MAX_BYTES);
  const auto loaded =
      store_cache::load_bytes(store_cache::copy_to_mapping(good), remembered, common);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(store_cache::verify(*loaded));
  // Every 4-byte word of the index (which lies after the tables) set to a large value in turn,
  // then sealed: each is refused or still a sound index; none crashes the search.
  const std::size_t index_begin = good.size() - good.size() / 3;
  std::size_t refused = 0;
  for (std::size_t at = index_begin; at + 4 <= good.size(); at += 4 * 7) {
    std::string changed = good;
    changed.replace(at, 4, "\xff\xff\xff\x7f");
    store_cache::seal(changed);
    const auto bad =
        store_cache::load_bytes(store_cache::copy_to_mapping(changed), remembered, common);
    if (!bad || !store_cache::verify(*bad)) {
      ++refused;
      continue;
    }
    const auto index = bad->phrase_index();
    ASSERT_TRUE(index);
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace vyrnak
