// The history file between real processes: a writer killed with SIGKILL over and over, a
// reader (vyrnak-cli --history) beside a writer, and the exports read back by Python's csv.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/program_run.h"
#include "history_fixture.h"
#include "vyrnak/history.h"

// Checks what the history file holds when other processes write to it or read it. Writer spawns
// the writer tool, which prints each record's number once that record is kept, so a test can
// compare the printed numbers with the rows in the file. HistoryProcessTest runs a copy of the
// command line in the test's own folder and captures its output. The export tests need no second
// process to write: they pass ready-made records to the exporter and compare its bytes, or the
// rows that Python reads from them, with the expected text.
extern char** environ;

namespace vyrnak::test {
namespace {

using history::HistoryStore;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A running history_writer_tool whose standard output is read line by line.
struct Writer {
  pid_t pid = 0;
  std::FILE* out = nullptr;
  // Kept between calls, so a call that reads no further line returns the earlier number rather
  // than 0.
  int last_ = 0;

  // Starts the tool with its standard output on a pipe. The parent closes its own write end after
  // the spawn; while it stayed open, read_lines would block after the child's death instead of
  // seeing the end of the pipe.
  Writer(const std::filesystem::path& file, int count) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string tool = VYRNAK_HISTORY_WRITER_TOOL, path = file.string(), n = std::to_string(count);
    char* argv[] = {tool.data(), path.data(), n.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out = ::fdopen(pipe_fds[0], "r");
  }
  // The number of the last record it said it kept, after at least `lines` lines (or its end).
  int read_lines(int lines) {
    int last = last_;
    char line[64];
    for (int seen = 0; seen < lines && std::fgets(line, sizeof line, out) != nullptr; ++seen)
      last = std::atoi(line);
    return last_ = last;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(out);
    return status;
  }
};

class HistoryProcessTest : public HistoryFolder {
 protected:
  std::filesystem::path cli() const { return folder_ / "vyrnak-cli"; }
  void copy_cli() { std::filesystem::copy_file(VYRNAK_CLI_PATH, cli()); }
  Finished run_cli(const std::vector<std::string>& args) const {
    return run_and_wait(cli(), args, {.out = folder_ / "out.txt", .err = folder_ / "err.txt"});
  }
};

TEST_F(HistoryProcessTest, AKilledWriterLosesAtMostTheRecordInFlight) {
  int kept = 0;
  for (int round = 0; round < 25; ++round) {
    Writer writer(file(), 1'000'000);
    // Killed after a varying number of records, at any point of the next one.
    writer.read_lines(1 + round % 7);
    ::kill(writer.pid, SIGKILL);
    // What it reported before it died, the lines still in the pipe included.
    const int said = writer.read_lines(1'000'000);
    const int status = writer.wait();
    // Proves that the kill hit a running writer, not one that had stopped by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto store = HistoryStore::open(file());
    ASSERT_EQ(store->opened(), HistoryStore::Opened::ready) << store->warning();
    const std::size_t count = store->count();
    // Every record it reported is there; at most the one it was writing is there too.
    EXPECT_GE(count, std::size_t(kept + said)) << "round " << round;
    // Each writer counts from 1 again, so with 10 records kept before and 6 reported now the file
    // must hold 16 or 17.
    EXPECT_LE(count, std::size_t(kept + said + 1)) << "round " << round;
    EXPECT_GT(said, 0);
    // Takes the real count, since an unreported record may be in it; kept + said could be one
    // short in the next round.
    kept = static_cast<int>(count);
  }
}

TEST_F(HistoryProcessTest, TheCommandLineReadsWhileTheWindowWrites) {
  copy_cli();
  HistoryStore::open(file());  // the file exists before the first read
  // Nobody reads the pipe during the loop. The 400 lines come to 1492 bytes (9 of 2 bytes, 90 of 3
  // and 301 of 4), which the pipe's buffer holds, so the writer does not block on it.
  Writer writer(file(), 400);
  std::size_t last_lines = 0;
  int reads = 0;
  for (bool writing = true; writing; ++reads) {
    // Asked before the read: WNOHANG gives 0 while the child runs, so once it has exited one more
    // read follows, and that one must see all 400 records.
    writing = ::waitpid(writer.pid, nullptr, WNOHANG) == 0;
    const Finished read = run_cli({"--history", "--format", "jsonl"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_THAT(read.err, IsEmpty());
    const std::size_t lines = std::size_t(std::count(read.out.begin(), read.out.end(), '\n'));
    EXPECT_GE(lines, last_lines);
    last_lines = lines;
    if (!writing) break;
  }
  writer.read_lines(400);
  // waitpid in the loop has already reaped the child, so only the stream is left to close.
  std::fclose(writer.out);
  // The last pass leaves the loop before the increment, so this counts only reads begun while the
  // writer was seen running: at least two.
  EXPECT_GT(reads, 1);
  EXPECT_EQ(last_lines, 400u);
}

TEST_F(HistoryProcessTest, TheCommandLineWritesNothingWithoutAHistoryAndNeverChangesOne) {
  copy_cli();
  const Finished none = run_cli({"--history"});
  EXPECT_EQ(none.status, 0);
  EXPECT_THAT(none.out, IsEmpty());
  EXPECT_THAT(none.err, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  {
    // The inner scope closes the store before the bytes are taken, so that the later comparison
    // shows only what the command line does.
    const auto store = HistoryStore::open(file());
    store->add({history::ACTION_BOTH, "dark night",
                "[Vyrnak Roman]\nvel noc\n\n[Vyrnak Glyphs]\nᚹᛖᛚ ᚾᛟᚲ\n", "standard"});
    store->add({history::ACTION_RUNES, "day", "ᛞᚨᚷ", "standard"});
  }
  const std::string before = read_bytes(file());
  const Finished all = run_cli({"--history"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, HasSubstr("time,action,english,vyrnak_roman,vyrnak_glyphs\r\n"));
  EXPECT_THAT(all.out, HasSubstr("\"english_to_runes\",\"day\",\"\",\"ᛞᚨᚷ\"\r\n"));
  const Finished found = run_cli({"--history", "--search", "ᚾᛟᚲ", "--format=jsonl"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 1);
  EXPECT_THAT(found.out, HasSubstr("\"input\":\"dark night\""));
  EXPECT_EQ(run_cli({"--history", "--search", "nothing"}).out, "");
  EXPECT_EQ(read_bytes(file()), before);

  const Finished bad = run_cli({"--history", "--format", "xml"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_THAT(bad.err, HasSubstr("--format needs csv or jsonl"));
}

// Python's csv module reads the file back; the rows it finds, one field a line, as JSON.
std::string python_csv_rows(const std::filesystem::path& csv) {
  const std::string command =
      "python3 -c 'import csv, json, sys\n"
      "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
      "    for row in csv.reader(f, strict=True): print(json.dumps(row, ensure_ascii=False))' " +
      csv.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string rows;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) rows.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0);
  return rows;
}

history::Record record(std::string time, std::string action, std::string input,
                       std::string output) {
  history::Record record;
  record.time = std::move(time);
  record.action = std::move(action);
  record.input = std::move(input);
  record.output = std::move(output);
  return record;
}

TEST_F(HistoryProcessTest, CsvExportReadsBackWithPythonsCsvModule) {
  // The columns follow the language, not the direction: t4 puts its output in the english column
  // and its input in vyrnak_roman. For t3, whose glyph input holds no runes, the input lands in
  // vyrnak_roman as well.
  const std::vector<history::Record> records{
      record("2026-01-02T03:04:05.006Z", history::ACTION_BOTH, "say \"hi\", friend\r\nbye",
             "[Vyrnak Roman]\nvel’noc\n\nzar\n\n[Vyrnak Glyphs]\nᚹᛖᛚ᛫ᚾᛟᚲ\n\nᛉᚨᚱ\n"),
      record("t1", history::ACTION_RUNES, "day", "ᛞᚨᚷ"),
      record("t2", history::ACTION_GLYPHS_TO_ENGLISH, "ᛞᚨᚷ", "day"),
      record("t3", history::ACTION_GLYPHS_TO_ENGLISH, "plain", "plain"),
      record("t4", history::ACTION_ROMAN_TO_ENGLISH, "noc:th", "night")};
  const auto path = folder_ / "cards.csv";
  write_bytes(path, "old");
  std::string error;
  EXPECT_EQ(history::export_records(records, history::ExportFormat::csv, path, &error), 5u)
      << error;
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_EQ(python_csv_rows(path),
            "[\"time\", \"action\", \"english\", \"vyrnak_roman\", \"vyrnak_glyphs\"]\n"
            "[\"2026-01-02T03:04:05.006Z\", \"english_to_both\", \"say \\\"hi\\\", "
            "friend\\r\\nbye\", \"vel’noc\\n\\nzar\", \"ᚹᛖᛚ᛫ᚾᛟᚲ\\n\\nᛉᚨᚱ\"]\n"
            "[\"t1\", \"english_to_runes\", \"day\", \"\", \"ᛞᚨᚷ\"]\n"
            "[\"t2\", \"glyphs_to_english\", \"day\", \"\", \"ᛞᚨᚷ\"]\n"
            "[\"t3\", \"glyphs_to_english\", \"plain\", \"plain\", \"\"]\n"
            "[\"t4\", \"roman_to_english\", \"night\", \"noc:th\", \"\"]\n");

  // A folder that cannot take the file leaves what was there.
  EXPECT_FALSE(history::export_records(records, history::ExportFormat::jsonl,
                                       folder_ / "missing" / "x.jsonl", &error));
  EXPECT_THAT(error, HasSubstr("cannot write"));
}

TEST_F(HistoryProcessTest, JsonLinesExportHoldsEveryField) {
  // The quote and the line break must come out escaped, as a raw line break would split the record
  // over two lines.
  history::Record kept = record("t", history::ACTION_BOTH, "a\"\n", "ᚨ");
  kept.rune_style = "standard";
  kept.input_cut = true;
  kept.pinned = true;
  std::ostringstream out;
  history::write_records({kept}, history::ExportFormat::jsonl, out);
  EXPECT_EQ(out.str(),
            "{\"time\":\"t\",\"action\":\"english_to_both\",\"input\":\"a\\\"\\n\",\"output\":"
            "\"ᚨ\",\"rune_style\":\"standard\",\"input_cut\":true,\"output_cut\":false,"
            "\"pinned\":true,\"automatic\":false}\n");
}

}  // namespace
}  // namespace vyrnak::test
