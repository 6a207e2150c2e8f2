// The history store on real files: what is kept, how it is found, bounds, clearing, damage.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "row_name.h"
#include "vyrnak/history.h"

namespace vyrnak::test {
namespace {

using history::HistoryStore;
using history::NewRecord;
using history::Record;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Exercises the history store against real SQLite files in a folder of each test's own. A test
// opens a store, often with limits small enough to reach quickly, adds records through the
// builders below and compares the listed inputs, newest first. Search, merging and damage run from
// tables of cases, each on a new file. Where the store's own view is not enough, tests read the
// raw bytes or open a second SQLite connection. Several tests depend on a store being closed, by
// reset, by scope or as a temporary, before the file is looked at or opened again.
std::vector<std::string> inputs_of(const std::vector<Record>& records) {
  std::vector<std::string> inputs;
  for (const Record& record : records) inputs.push_back(record.input);
  return inputs;
}

// Leaves automatic and time_ms at their defaults; tests that depend on either set it afterwards.
NewRecord manual(std::string input, std::string output = "out",
                 std::string action = history::ACTION_BOTH) {
  return NewRecord{std::move(action), std::move(input), std::move(output), "standard"};
}

// Changes the file behind the store's back through a connection of its own. sqlite3_open creates a
// missing file, which the foreign cases rely on to start from nothing.
void run_sql(const std::filesystem::path& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

using HistoryStoreTest = HistoryFolder;

TEST_F(HistoryStoreTest, KeepsEachFieldAndListsNewestFirst) {
  const auto store = HistoryStore::open(file());
  ASSERT_TRUE(store->usable()) << store->warning();
  EXPECT_EQ(store->opened(), HistoryStore::Opened::ready);
  // Trailing line breaks, a curly apostrophe and runes: the text must come back byte for byte,
  // neither trimmed nor converted.
  NewRecord first = manual("night\n\n", "[Vyrnak Roman]\nnoc’th\n\n[Vyrnak Glyphs]\nᚾᛟᚲ\n");
  first.rune_style = "typed style";
  first.time_ms = 1'766'298'091'123;  // 2025-12-21T06:21:31.123Z
  ASSERT_TRUE(store->add(first));
  ASSERT_TRUE(store->add(manual("second", "ᛊ", history::ACTION_RUNES)));
  const auto records = store->list();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].input, "second");
  EXPECT_EQ(records[0].action, history::ACTION_RUNES);
  EXPECT_EQ(records[1].input, first.input);
  EXPECT_EQ(records[1].output, first.output);
  EXPECT_EQ(records[1].rune_style, "typed style");
  EXPECT_EQ(records[1].time, "2025-12-21T06:21:31.123Z");
  EXPECT_FALSE(records[1].pinned || records[1].automatic || records[1].input_cut);
  // Opened again, the file holds the same.
  EXPECT_EQ(inputs_of(HistoryStore::open(file())->list()), inputs_of(records));
}

struct SearchCase {
  std::string name;
  std::string words;
  std::vector<std::string> found;  // inputs, newest first
};

class HistorySearchTest : public HistoryFolder, public ::testing::WithParamInterface<SearchCase> {};

// Every word must occur somewhere in the record, input or output, in any order, and only the last
// one may be a prefix: swo finds sword, while swo fire finds nothing because swo then has to be a
// whole word.
TEST_P(HistorySearchTest, FindsWordsOnEitherSide) {
  const auto store = HistoryStore::open(file());
  // Runic letters are letters to the index; the rune punctuation ᛫ ᛬ ᛭ separates words.
  ASSERT_TRUE(store->add(manual("The dark Night",
                                "[Vyrnak Roman]\nnoc’thar vel·\n\n[Vyrnak "
                                "Glyphs]\nᚾᛟᚲ᛫ᚦᚨᚱ ᚹᛖᛚ\n")));
  ASSERT_TRUE(store->add(manual("ᚠᛖᚺ᛬ᛗᚢᚱ", "fire sword", history::ACTION_GLYPHS_TO_ENGLISH)));
  ASSERT_TRUE(
      store->add(manual("zar:kul ~bind~", "stone \"quoted\" 3", history::ACTION_ROMAN_TO_ENGLISH)));
  EXPECT_EQ(inputs_of(store->list(GetParam().words)), GetParam().found);
}

// NOT night is a search for two plain words, and no record holds the word not. A blank search
// lists everything, whereas a lone rune separator, which also leaves no word to look for, finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistorySearchTest,
    ::testing::Values(SearchCase{"EnglishAnyCase", "night", {"The dark Night"}},
                      SearchCase{"EnglishOutput", "SWORD", {"ᚠᛖᚺ᛬ᛗᚢᚱ"}},
                      SearchCase{"EveryWordMustMatch", "dark fire", {}},
                      SearchCase{"TwoWordsAnywhere", "night dark", {"The dark Night"}},
                      SearchCase{"LastWordAsPrefix", "swo", {"ᚠᛖᚺ᛬ᛗᚢᚱ"}},
                      SearchCase{"EarlierWordWhole", "swo fire", {}},
                      SearchCase{"RomanBesideApostrophe", "thar", {"The dark Night"}},
                      SearchCase{"RomanWithApostrophe", "noc’thar", {"The dark Night"}},
                      SearchCase{"RomanBesideMarks", "kul", {"zar:kul ~bind~"}},
                      SearchCase{"RomanMarkedWord", "~bind~", {"zar:kul ~bind~"}},
                      SearchCase{"RunicWordInOutput", "ᚹᛖᛚ", {"The dark Night"}},
                      SearchCase{"RunicWordAfterSeparator", "ᚦᚨᚱ", {"The dark Night"}},
                      SearchCase{"RunicWordBeforeSeparator", "ᚠᛖᚺ", {"ᚠᛖᚺ᛬ᛗᚢᚱ"}},
                      SearchCase{"RunicPrefix", "ᛗᚢ", {"ᚠᛖᚺ᛬ᛗᚢᚱ"}},
                      SearchCase{"RunicPunctuationAlone", "᛫", {}},
                      SearchCase{"QuotesAndDigits", "\"quoted\" 3", {"zar:kul ~bind~"}},
                      SearchCase{"QueryOperatorsAreWords", "NOT night", {}},
                      SearchCase{"Blank", "  ", {"zar:kul ~bind~", "ᚠᛖᚺ᛬ᛗᚢᚱ", "The dark Night"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HistoryStoreTest, PinnedRecordsOutliveTheCountBoundAndClear) {
  history::Limits limits;
  limits.max_unpinned = 3;
  const auto store = HistoryStore::open(file(), limits);
  ASSERT_TRUE(store->add(manual("a")));
  ASSERT_TRUE(store->add(manual("b")));
  ASSERT_TRUE(store->set_pinned(store->list().front().id, true));  // b
  // The unpinned records are then a, c, d, e and f, two more than the bound of 3, so a and c go.
  // The pinned b is older than c but stays and does not count.
  for (const char* input : {"c", "d", "e", "f"}) ASSERT_TRUE(store->add(manual(input)));
  EXPECT_THAT(inputs_of(store->list()), ElementsAre("f", "e", "d", "b"));
  ASSERT_TRUE(store->remove(store->list().front().id));
  EXPECT_THAT(inputs_of(store->list()), ElementsAre("e", "d", "b"));

  ASSERT_TRUE(store->clear(false));
  const auto left = store->list();
  ASSERT_THAT(inputs_of(left), ElementsAre("b"));
  EXPECT_TRUE(left[0].pinned);
  EXPECT_THAT(inputs_of(store->list("b")), ElementsAre("b"));  // the index was built again
  // Unpinning and pinning again leaves b pinned, so the next clear has to remove a pinned record.
  ASSERT_TRUE(store->set_pinned(left[0].id, false));
  ASSERT_TRUE(store->set_pinned(left[0].id, true));
  ASSERT_TRUE(store->clear(true));
  EXPECT_THAT(store->list(), IsEmpty());
}

TEST_F(HistoryStoreTest, TheFileBoundRemovesTheOldestUnpinnedFirst) {
  history::Limits limits;
  limits.max_file_bytes = 600 << 10;
  auto store = HistoryStore::open(file(), limits);
  // Grows to 40,968 bytes, 3,414 times the 12-byte piece, so the 41 records come to about 1.6 MiB
  // of input, well over the 600 KiB bound.
  std::string big;
  while (big.size() < (40 << 10)) big += "lorem ipsum ";
  ASSERT_TRUE(store->add(manual("pinned " + big)));
  ASSERT_TRUE(store->set_pinned(store->list().front().id, true));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->add(manual("r" + std::to_string(i) + " " + big)));
  const auto records = store->list();
  // The pinned record and at least two others, so that the loop below has several to check.
  ASSERT_GE(records.size(), 3u);
  EXPECT_LT(records.size(), 41u);
  EXPECT_EQ(records.front().input, "r39 " + big);  // the newest stays
  EXPECT_EQ(records.back().input, "pinned " + big);
  // The records left are the newest ones, without a gap.
  for (std::size_t i = 0; i + 1 < records.size(); ++i)
    EXPECT_EQ(records[i].input, "r" + std::to_string(39 - int(i)) + " " + big);
  // The size is read with the store closed, when this connection has no more writes to make.
  store.reset();
  // Freed pages went back: the file itself stays within the bound (plus the page being written).
  EXPECT_LE(std::filesystem::file_size(file()), std::uintmax_t(limits.max_file_bytes) + (64 << 10));
}

TEST_F(HistoryStoreTest, TextsOverTheBoundKeepTheirStartOnACharacterBoundary) {
  history::Limits limits;
  // A text of up to 12 bytes stays whole; a longer one is cut to at most 8. Five runes are 15
  // bytes, so they are cut, and two whole runes, 6 bytes, remain.
  limits.whole_text_bytes = 12;
  limits.cut_text_bytes = 8;
  const auto store = HistoryStore::open(file(), limits);
  // "ᚠ" takes 3 bytes: eight bytes end inside the third rune.
  ASSERT_TRUE(store->add(manual("ᚠᚠᚠᚠᚠ", "exactly 12 b")));
  const Record record = store->list().front();
  EXPECT_EQ(record.input, "ᚠᚠ");
  EXPECT_TRUE(record.input_cut);
  EXPECT_EQ(record.output, "exactly 12 b");
  EXPECT_FALSE(record.output_cut);
}

struct MergeCase {
  std::string name;
  std::vector<NewRecord> runs;
  std::vector<std::string> kept;  // inputs, newest first
};

// Fixed times counted from one base keep the gaps between runs exact, whatever the clock says.
NewRecord automatic(std::string input, std::int64_t at_ms,
                    std::string action = history::ACTION_BOTH) {
  NewRecord record = manual(std::move(input), "o", std::move(action));
  record.automatic = true;
  record.time_ms = 1'000'000 + at_ms;
  return record;
}

NewRecord manual_at(std::string input, std::int64_t at_ms) {
  NewRecord record = manual(std::move(input));
  record.time_ms = 1'000'000 + at_ms;
  return record;
}

class HistoryMergeTest : public HistoryFolder, public ::testing::WithParamInterface<MergeCase> {};

// The cases expect a run to take the place of the newest record when both are automatic, share an
// action, lie less than five seconds apart, and one input begins with the other.
TEST_P(HistoryMergeTest, AutomaticRunsOnOneGrowingTextMakeOneRecord) {
  const auto store = HistoryStore::open(file());
  for (const NewRecord& run : GetParam().runs) ASSERT_TRUE(store->add(run));
  EXPECT_EQ(inputs_of(store->list()), GetParam().kept);
}

// The gap is measured from the run before, not from the first: 0, 4999 and 9998 ms merge into one
// record although they span almost ten seconds, while a gap of exactly 5000 ms starts a new one. A
// button run in between also ends the merging, even with the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMergeTest,
    ::testing::Values(
        MergeCase{"Growing",
                  {automatic("n", 0), automatic("ni", 1000), automatic("night", 4900)},
                  {"night"}},
        MergeCase{"EachWithinFiveSeconds",
                  {automatic("n", 0), automatic("ni", 4999), automatic("nig", 9998)},
                  {"nig"}},
        MergeCase{"FiveSecondsApart", {automatic("n", 0), automatic("ni", 5000)}, {"ni", "n"}},
        MergeCase{"EditedAtItsEnd",
                  {automatic("nigt", 0), automatic("nig", 500), automatic("nigh", 900)},
                  {"nigh"}},
        MergeCase{"AnotherText", {automatic("night", 0), automatic("day", 100)}, {"day", "night"}},
        MergeCase{"AnotherAction",
                  {automatic("n", 0), automatic("ni", 100, history::ACTION_RUNES)},
                  {"ni", "n"}},
        MergeCase{"AfterAButton",
                  {automatic("n", 0), manual_at("n", 50), automatic("ni", 100)},
                  {"ni", "n", "n"}},
        MergeCase{"ButtonsNeverMerge", {manual_at("n", 0), manual_at("ni", 100)}, {"ni", "n"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HistoryStoreTest, ClearLeavesNoDeletedTextInTheFiles) {
  const auto store = HistoryStore::open(file());
  ASSERT_TRUE(store->add(manual("secretword pinned")));
  ASSERT_TRUE(store->set_pinned(store->list().front().id, true));
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(store->add(manual("zqxforgotten " + std::to_string(i))));
  ASSERT_TRUE(store->clear(false));
  // A missing -wal file reads as an empty string here, so this works whether or not SQLite keeps
  // one at that moment.
  const auto on_disk = [&] {
    std::string bytes = read_bytes(file());
    bytes += read_bytes(file().string() + "-wal");
    return bytes;
  };
  EXPECT_EQ(on_disk().find("zqxforgotten"), std::string::npos);
  // The pinned text must still be found, which shows that the search covers the bytes where texts
  // are stored.
  EXPECT_NE(on_disk().find("secretword"), std::string::npos);
  ASSERT_TRUE(store->clear(true));
  EXPECT_EQ(on_disk().find("secretword"), std::string::npos);
}

// make receives a path where no file exists yet and leaves one there that the store must not take
// for its own history.
struct DamageCase {
  std::string name;
  std::function<void(const std::filesystem::path&)> make;
};

class HistoryDamageTest : public HistoryFolder, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(HistoryDamageTest, IsSetAsideAndANewHistoryStarts) {
  GetParam().make(file());
  // Taken before the store touches the path, to compare with the file that was set aside.
  const std::string before = read_bytes(file());
  auto store = HistoryStore::open(file());
  EXPECT_EQ(store->opened(), HistoryStore::Opened::set_aside);
  ASSERT_TRUE(store->usable());
  std::string message;
  ASSERT_TRUE(store->take_new_warning(message));
  EXPECT_THAT(message, HasSubstr("history.sqlite.bad-"));
  EXPECT_FALSE(store->take_new_warning(message));  // shown once
  EXPECT_TRUE(store->list().empty());
  ASSERT_TRUE(store->add(manual("fresh")));

  // A -wal companion may be set aside too, so it is left out of the count: exactly one main file
  // is expected.
  std::vector<std::filesystem::path> set_aside;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    if (entry.path().filename().string().starts_with("history.sqlite.bad-") &&
        !entry.path().string().ends_with("-wal"))
      set_aside.push_back(entry.path());
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(read_bytes(set_aside[0]), before);  // kept as it was
  // Closed first, so that the second opening judges the new file from disk: it must pass as a
  // history in its own right and not be set aside again.
  store.reset();
  const auto again = HistoryStore::open(file());
  EXPECT_EQ(again->opened(), HistoryStore::Opened::ready);
  EXPECT_THAT(inputs_of(again->list()), ElementsAre("fresh"));
}

// The first cases are not SQLite databases; the later ones are, but with a schema or version that
// does not fit. ForeignApplication sets user_version to 1 and must still be set aside, so that
// number alone does not make a file a history.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryDamageTest,
    ::testing::Values(
        DamageCase{"ZeroBytes", [](const auto& path) { HistoryFolder::write_bytes(path, ""); }},
        DamageCase{"NotSqlite",
                   [](const auto& path) {
                     HistoryFolder::write_bytes(path, std::string(8192, 'x') + "not a database");
                   }},
        DamageCase{"TruncatedHeader",
                   [](const auto& path) { HistoryFolder::write_bytes(path, "SQLite format 3"); }},
        DamageCase{"ForeignSchema",
                   [](const auto& path) { run_sql(path, "CREATE TABLE notes(body TEXT)"); }},
        DamageCase{"NewerSchemaVersion",
                   [](const auto& path) {
                     // The temporary store closes at the end of this statement, before run_sql
                     // opens the file.
                     HistoryStore::open(path)->add(manual("from the future"));
                     run_sql(path, "PRAGMA user_version = 2");
                   }},
        DamageCase{"WrongSchema",
                   [](const auto& path) {
                     HistoryStore::open(path);
                     // Starts from a real history, so what is wrong is the tables and their
                     // columns.
                     run_sql(path,
                             "DROP TABLE records_text; DROP TABLE records;"
                             "CREATE TABLE records(id INTEGER PRIMARY KEY, time TEXT)");
                   }},
        DamageCase{
            "ForeignApplication",
            [](const auto& path) { run_sql(path, "CREATE TABLE t(x); PRAGMA user_version = 1"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(HistoryStoreTest, AFullDiskWarnsOnceAndLosesOnlyTheRecords) {
  history::Limits limits;
  limits.max_page_count = 40;  // the file cannot grow past 160 KiB
  const auto store = HistoryStore::open(file(), limits);
  ASSERT_TRUE(store->usable());
  ASSERT_TRUE(store->add(manual("small")));
  std::string message;
  EXPECT_FALSE(store->take_new_warning(message));
  // 400 KiB of text needs 100 pages of 4 KiB, more than the 40 the whole file may have.
  EXPECT_FALSE(store->add(manual(std::string(400 << 10, 'x'))));
  ASSERT_TRUE(store->take_new_warning(message));
  EXPECT_THAT(message, HasSubstr("Translations keep working"));
  // Another failure of the same kind shows in the return value alone; it raises no second warning.
  EXPECT_FALSE(store->add(manual(std::string(400 << 10, 'y'))));
  EXPECT_FALSE(store->take_new_warning(message));
  EXPECT_THAT(inputs_of(store->list()), ElementsAre("small"));  // nothing half written
}

TEST_F(HistoryStoreTest, AFolderThatCannotHoldTheFileLeavesNoHistoryAndOneWarning) {
  write_bytes(folder_ / "not-a-folder", "x");
  // The parent is a plain file, so nothing can be created below it. open still returns a store
  // that can be called, and add reports false.
  const auto store = HistoryStore::open(folder_ / "not-a-folder" / history::HISTORY_FILE);
  EXPECT_EQ(store->opened(), HistoryStore::Opened::unusable);
  EXPECT_FALSE(store->add(manual("lost")));
  std::string message;
  ASSERT_TRUE(store->take_new_warning(message));
  EXPECT_THAT(message, HasSubstr("Translations keep working"));
  EXPECT_FALSE(store->take_new_warning(message));
}

TEST_F(HistoryStoreTest, AWriterInAnotherConnectionIsWaitedForAndNeverCalledALock) {
  history::Limits limits;
  limits.busy_timeout = std::chrono::milliseconds(50);
  const auto store = HistoryStore::open(file(), limits);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, and holds it
  // until the COMMIT in the thread below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Held past the time-out: this record is lost, with a warning that names no lock.
  EXPECT_FALSE(store->add(manual("while held")));
  std::string message;
  ASSERT_TRUE(store->take_new_warning(message));
  EXPECT_THAT(message, HasSubstr("another program kept the file busy"));
  EXPECT_THAT(message, ::testing::Not(HasSubstr("locked")));
  // Let go within the time-out: the record waits for it and is kept.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // The lock is let go after about 10 ms, so a wait of up to 5 seconds ends long before its
  // time-out, even on a slow machine.
  limits.busy_timeout = std::chrono::milliseconds(5'000);
  const auto patient = HistoryStore::open(file(), limits);
  EXPECT_TRUE(patient->add(manual("after")));
  // The thread uses the other connection, so it must have ended before that is closed.
  release.join();
  sqlite3_close(other);
  EXPECT_THAT(inputs_of(patient->list()), ElementsAre("after"));
}

TEST_F(HistoryStoreTest, ReadOnlyOpeningNeverChangesTheFile) {
  EXPECT_EQ(HistoryStore::open_read_only(file()), nullptr);  // no file: no history
  EXPECT_FALSE(std::filesystem::exists(file()));
  HistoryStore::open(file())->add(manual("kept"));
  const std::string before = read_bytes(file());
  {
    // The scope closes the reader before the bytes are compared, so a change made on closing would
    // show too.
    const auto reader = HistoryStore::open_read_only(file());
    ASSERT_NE(reader, nullptr);
    EXPECT_THAT(inputs_of(reader->list()), ElementsAre("kept"));
    EXPECT_FALSE(reader->add(manual("refused")));
  }
  EXPECT_EQ(read_bytes(file()), before);
  std::string error;
  write_bytes(file(), "junk");
  EXPECT_EQ(HistoryStore::open_read_only(file(), &error), nullptr);
  EXPECT_THAT(error, HasSubstr("history.sqlite"));
  EXPECT_EQ(read_bytes(file()), "junk");  // a reader never sets a file aside
}

TEST_F(HistoryStoreTest, TheWriterThreadKeepsRecordsInOrder) {
  // Atomic because the callback may run on the writer's thread rather than this one.
  std::atomic<int> changes = 0;
  {
    history::HistoryWriter writer(file(), {}, [&] { ++changes; });
    writer.add(manual("one"));
    writer.add(manual(std::string((1 << 20) + 1, 'x')));  // cut before it is queued
    // Pins the right record only if the queue keeps its order: after both adds the last of the
    // list, newest first, is the oldest one, "one".
    writer.post([](HistoryStore& store) { store.set_pinned(store.list().back().id, true); });
    writer.flush();
    // flush returns once the queued work is done: two adds and one posted job, with a change
    // reported for each.
    EXPECT_GE(changes.load(), 3);
  }
  const auto records = HistoryStore::open(file())->list();
  ASSERT_EQ(records.size(), 2u);
  // The text was one byte over 1 MiB, so only its first 64 KiB, 65,536 bytes, are kept.
  EXPECT_EQ(records[0].input.size(), std::size_t(64) << 10);
  EXPECT_TRUE(records[0].input_cut);
  EXPECT_TRUE(records[1].pinned);
}

}  // namespace
}  // namespace vyrnak::test
