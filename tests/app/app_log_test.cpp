// The log "vyrnak-ui": record format, set-up, appending, rotation at the exact boundary,
// records that cannot be written or cannot be written whole, and several processes writing
// one log at once.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks format_record and the exception descriptions on their own, then drives AppLog through its
// calls and judges it by the bytes left on disk. AppLogTest gives each test a temporary folder of
// its own, and the parameterized suites and FullDisk build on it. Rotation tests pass a small
// limit to setup() and steer record sizes with message_of_record_size(), which measures
// format_record itself, so the boundaries follow the format. The Linux parts use flock, a mounted
// tmpfs and spawned writer processes; tests that need the right to mount or to set the immutable
// flag skip themselves without it.
extern char** environ;
#endif

#include <gtest/gtest.h>

#include "app_log.h"
#include "test_files.h"

namespace vyrnak::app {
namespace {

// Sets or clears the immutable flag, which makes a file impossible to move, as another program
// holding it open does on Windows. False where the system or the process cannot.
bool set_immovable(const QString& path, bool on) {
#ifdef __linux__
  // Read-only is enough for the flag calls, and it is needed for clearing: a file that is already
  // immutable cannot be opened for writing.
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Starts from the flags just read, so that the file's other attributes survive the change.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Setting this flag takes a privilege that ordinary processes lack, and not every file system
    // has it. Either refusal comes back as false, which lets the caller skip its test.
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
#else
  (void)path;
  (void)on;
  return false;
#endif
}

using test::read_all;

using test::write_all;

// The size that the log's record for message will have.
qint64 record_size(const QString& message) {
  // The time of day does not matter, because the stamp has a fixed width. The level does:
  // "[ERROR]" is one byte longer than "[INFO]", so the result holds for INFO records alone.
  return format_record(QDateTime::currentDateTime(), LogLevel::info, QStringLiteral("vyrnak-ui"),
                       message, {}, platform_line_end())
      .size();
}

// A message whose INFO record has exactly `bytes` bytes.
QString message_of_record_size(qint64 bytes, QChar fill = QLatin1Char('x')) {
  // An empty message leaves just the stamp, level, name and line end: 24 + 7 + 11 + 1 = 43 bytes
  // with "\n". A record of 100 bytes therefore gets 57 fill characters. The fill must be one byte
  // in UTF-8, and bytes must not be below the overhead, or the record comes out with another size.
  const qint64 overhead = record_size(QString());
  return QString(static_cast<qsizetype>(bytes - overhead), fill);
}

TEST(FormatRecord, OneLineRecordIsExactlyTheDocumentedForm) {
  const QDateTime when(QDate(2025, 3, 4), QTime(17, 21, 9, 532));
  EXPECT_EQ(format_record(when, LogLevel::info, "vyrnak-ui",
                          "No update_manifest_url configured; skipping update check.", {}, "\n"),
            QByteArray("2025-03-04 17:21:09,532 [INFO] vyrnak-ui: No update_manifest_url "
                       "configured; skipping update check.\n"));
}

// The 6 ms must come out as ",006", padded to three digits. The "\n" inside the description turns
// into the given line end too, so the record does not mix two kinds.
TEST(FormatRecord, ErrorDescriptionFollowsOnTheNextLinesWithThePlatformLineEnd) {
  const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5, 6));
  EXPECT_EQ(format_record(when, LogLevel::error, "vyrnak-ui", "Both failed",
                          "std::runtime_error: boom\nsecond line", "\r\n"),
            QByteArray("2025-01-02 03:04:05,006 [ERROR] vyrnak-ui: Both failed\r\n"
                       "std::runtime_error: boom\r\nsecond line\r\n"));
}

TEST(FormatRecord, EveryLevelHasItsWord) {
  const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5, 6));
  const struct {
    LogLevel level;
    const char* expected;
  } rows[] = {{LogLevel::debug, "[DEBUG]"},
              {LogLevel::info, "[INFO]"},
              {LogLevel::warning, "[WARNING]"},
              {LogLevel::error, "[ERROR]"},
              {LogLevel::critical, "[CRITICAL]"}};
  for (const auto& row : rows)
    EXPECT_TRUE(format_record(when, row.level, "n", "m", {}, "\n").contains(row.expected))
        << row.expected;
}

TEST(FormatRecord, MessageIsWrittenAsUtf8) {
  const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5, 6));
  // The rune U+16A0 is three bytes in UTF-8, E1 9A A0. The space after \xA0 also ends the hex
  // escape, which would otherwise take in any hex digits that follow.
  EXPECT_TRUE(format_record(when, LogLevel::info, "vyrnak-ui", QStringLiteral("ᚠ night"), {}, "\n")
                  .endsWith("vyrnak-ui: \xE1\x9A\xA0 night\n"));
}

// Lives in the unnamed namespace, so its expected description carries the full qualified name with
// "(anonymous namespace)" in it. That shows the description names the thrown type itself and not
// its base std::runtime_error.
struct CustomFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(DescribeException, GivesTheKindAndTheMessage) {
  EXPECT_EQ(describe_exception(std::runtime_error("boom")), "std::runtime_error: boom");
  EXPECT_EQ(describe_exception(CustomFailure("bad")),
            "vyrnak::app::(anonymous namespace)::CustomFailure: bad");
  try {
    // An int has no what() and no std::exception base, so the description has to fall back to a
    // general text. Just its start is checked.
    throw 42;
  } catch (...) {
    EXPECT_TRUE(describe_current_exception().startsWith("unknown error"));
  }
  try {
    throw std::out_of_range("far");
  } catch (...) {
    // describe_current_exception() takes no argument and works on the exception being handled, so
    // it has to be called inside the catch block.
    EXPECT_EQ(describe_current_exception(), "std::out_of_range: far");
  }
}

class AppLogTest : public testing::Test {
 protected:
  // The fixture does not create this folder. Tests rely on that: setup() has to make it, and one
  // test puts a plain file in its place.
  QString log_dir() const { return dir_.filePath("LOG"); }
  QString log_path() const { return dir_.filePath("LOG/app.log"); }
  // Backup 1 is the newest and higher numbers are older: a rotation moves app.log to app.log.1 and
  // what was there to app.log.2.
  QString backup(int n) const { return log_path() + '.' + QString::number(n); }

  // Removed with its content when the fixture is destroyed, after the AppLog objects local to a
  // test body are gone.
  QTemporaryDir dir_;
};

TEST_F(AppLogTest, SetupCreatesTheFolderWithItsParentsAndAnEmptyFile) {
  AppLog log;
  const QString nested = dir_.filePath("a/b/LOG");
  ASSERT_TRUE(log.setup(nested));
  EXPECT_TRUE(QFileInfo(nested + "/app.log").isFile());
  EXPECT_EQ(QFileInfo(nested + "/app.log").size(), 0);
  EXPECT_EQ(log.path(), nested + "/app.log");
}

TEST_F(AppLogTest, RecordsOfEveryLevelAreWrittenInTheRecordForm) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir()));
  log.debug("d");
  log.info("i");
  log.warning("w");
  log.error("Both failed", describe_exception(std::runtime_error("boom")));
  log.log(LogLevel::critical, "c");
  const QStringList lines = QString::fromUtf8(read_all(log_path())).split('\n');
  // Five calls give six lines, because the error's description takes one of its own. The seventh
  // piece is the empty one after the last line end, so the description is lines[4] and the
  // critical record lines[5].
  ASSERT_EQ(lines.size(), 7) << lines.join('|').toStdString();
  const QString stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
  const char* expected[] = {R"(\[DEBUG\] vyrnak-ui: d)", R"(\[INFO\] vyrnak-ui: i)",
                            R"(\[WARNING\] vyrnak-ui: w)", R"(\[ERROR\] vyrnak-ui: Both failed)"};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(QRegularExpression("^" + stamp + expected[i] + "$").match(lines[i]).hasMatch())
        << lines[i].toStdString();
  EXPECT_EQ(lines[4], "std::runtime_error: boom");
  EXPECT_TRUE(
      QRegularExpression("^" + stamp + R"(\[CRITICAL\] vyrnak-ui: c$)").match(lines[5]).hasMatch());
  EXPECT_EQ(lines[6], "");
}

TEST_F(AppLogTest, SettingUpTwiceWritesEachRecordOnce) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir()));
  ASSERT_TRUE(log.setup(log_dir()));
  // The call reports success although it changes nothing, so a caller cannot tell from the result
  // that its folder was ignored. The checks below show that no file appears there.
  ASSERT_TRUE(log.setup(dir_.filePath("OTHER")));  // the first destination stays the only one
  log.info("once");
  EXPECT_EQ(read_all(log_path()).count("once"), 1);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("OTHER/app.log")));
}

TEST_F(AppLogTest, ALaterRunAppendsToTheRecordsOfEarlierRuns) {
  {
    // The inner block ends this AppLog before the second one is set up, as the end of a process
    // would.
    AppLog first_run;
    ASSERT_TRUE(first_run.setup(log_dir()));
    first_run.info("first run");
  }
  AppLog second_run;
  ASSERT_TRUE(second_run.setup(log_dir()));
  second_run.info("second run");
  const QByteArray content = read_all(log_path());
  EXPECT_TRUE(content.contains("first run"));
  EXPECT_LT(content.indexOf("first run"), content.indexOf("second run"));
}

#ifdef __linux__
// Another process that keeps the log's lock (stuck, or a user's own flock) holds up the first
// record for the wait at most and the next ones not at all; every record is still written,
// and once the lock is free again it is taken again.
TEST_F(AppLogTest, ALockHeldByAnotherIsWaitedForABoundedTimeOnly) {
  AppLog log;
  // With 30 ms the first info() call below comes back soon even though the holder does not let go
  // in the meantime.
  log.set_lock_wait(std::chrono::milliseconds(30));
  ASSERT_TRUE(log.setup(log_dir()));
  const QByteArray lock_path = QFile::encodeName(log_path() + ".lock");
  // Opened without O_CREAT, so this also requires that setup() has already made the lock file. A
  // flock belongs to the open file and not to the process, which is why this descriptor competes
  // with the log's own inside one process.
  const int holder = ::open(lock_path.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  log.info("while held, waited for");
  log.info("while held, not waited for");
  ::close(holder);  // lets go
  log.info("free again");
  const int checker = ::open(lock_path.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(checker, 0);
  // LOCK_NB makes this fail at once, instead of hanging the test, if the log still held the lock
  // after its last record.
  EXPECT_EQ(::flock(checker, LOCK_EX | LOCK_NB), 0);  // the log let go of it too
  ::close(checker);
  const QString text = QString::fromUtf8(read_all(log_path()));
  EXPECT_TRUE(text.contains("while held, waited for\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("while held, not waited for\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("free again\n")) << text.toStdString();
}
#endif

TEST_F(AppLogTest, WithoutDestinationNothingIsWritten) {
  AppLog log;
  log.info("nowhere");  // must not fail
  EXPECT_FALSE(log.has_destination());
}

TEST_F(AppLogTest, SetupFailsWhenTheFolderCannotBeMade) {
  write_all(dir_.filePath("LOG"), "a file where the folder should be");
  AppLog log;
  QString error;
  EXPECT_FALSE(log.setup(log_dir(), &error));
  EXPECT_TRUE(error.contains("log folder")) << error.toStdString();
  EXPECT_FALSE(log.has_destination());
}

TEST_F(AppLogTest, SetupFailsWhenTheFileCannotBeOpened) {
  // mkpath also creates the LOG folder above it, so the folder step succeeds and it is opening the
  // file that fails. The error must then name app.log.
  ASSERT_TRUE(QDir().mkpath(log_path()));  // a folder named app.log
  AppLog log;
  QString error;
  EXPECT_FALSE(log.setup(log_dir(), &error));
  EXPECT_TRUE(error.contains("app.log")) << error.toStdString();
}

// Rotation happens when the file is not empty and its size plus the new record would reach
// the limit.
struct BoundaryCase {
  const char* name;
  qint64 first_record;
  qint64 second_record;
  bool rotates;
};

class RotationBoundary : public AppLogTest, public testing::WithParamInterface<BoundaryCase> {};

TEST_P(RotationBoundary, RotatesExactlyWhenTheLimitWouldBeReached) {
  constexpr qint64 limit = 200;
  const BoundaryCase& row = GetParam();
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, limit));
  const QString first = message_of_record_size(row.first_record, 'a');
  const QString second = message_of_record_size(row.second_record, 'b');
  // Written to an empty file, so it must stay in place whatever its size, even at 500 bytes
  // against a limit of 200. The decision under test falls on the second record.
  log.info(first);
  log.info(second);
  if (row.rotates) {
    // Exact sizes on both sides show that the old content moved as a whole and that the new file
    // starts with the second record.
    EXPECT_EQ(read_all(backup(1)).size(), row.first_record);
    EXPECT_EQ(read_all(log_path()).size(), row.second_record);
    EXPECT_TRUE(read_all(log_path()).contains(second.toUtf8()));
  } else {
    EXPECT_FALSE(QFileInfo::exists(backup(1)));
    EXPECT_EQ(read_all(log_path()).size(), row.first_record + row.second_record);
  }
}

// The first two rows pin the comparison: 100 + 99 = 199 stays in one file, while 100 + 100 = 200
// already rotates. In the last two the first record reaches the limit alone, so the next one
// rotates however small it is.
INSTANTIATE_TEST_SUITE_P(
    AppLog, RotationBoundary,
    testing::Values(BoundaryCase{"one_byte_below_the_limit", 100, 99, false},
                    BoundaryCase{"exactly_at_the_limit", 100, 100, true},
                    BoundaryCase{"beyond_the_limit", 150, 100, true},
                    BoundaryCase{"first_record_alone_at_the_limit_is_kept_whole", 200, 60, true},
                    BoundaryCase{"oversized_record_in_an_empty_file", 500, 60, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLogTest, RecordSizeCountsUtf8Bytes) {
  constexpr qint64 limit = 200;
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, limit));
  log.info(message_of_record_size(100));
  // 100 + overhead + 3 bytes per rune: reaches the limit although the characters would not.
  const qint64 overhead = record_size(QString());
  // With an overhead of 43 this is 57 / 3 + 1 = 20 runes, so 43 + 60 = 103 bytes. Together with
  // the first record that makes 203, past the limit of 200, whereas counting characters would give
  // 100 + 63 = 163 and no rotation.
  log.info(QString(static_cast<qsizetype>((100 - overhead) / 3 + 1), QChar(0x16A0)));
  EXPECT_TRUE(QFileInfo::exists(backup(1)));
}

TEST_F(AppLogTest, AnEmptyLogIsNeverRotated) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, 10));
  log.info(message_of_record_size(300));
  EXPECT_FALSE(QFileInfo::exists(backup(1)));
  EXPECT_EQ(read_all(log_path()).size(), 300);
}

TEST_F(AppLogTest, NeverASixthBackupAndTheOldestIsReplaced) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, 100));
  // Each record is 40 characters plus the overhead of 43, so 83 bytes. Two of them pass the limit
  // of 100, and every record after the first rotates: 11 rotations for 12 records. app.log ends
  // with record 12, backups 1 to 5 with records 11 to 7, and records 1 to 6 are gone.
  for (int i = 1; i <= 12; ++i) log.info(QStringLiteral("record %1 ").arg(i, 2) + QString(30, 'x'));
  EXPECT_TRUE(read_all(log_path()).contains("record 12"));
  for (int n = 1; n <= 5; ++n)
    EXPECT_TRUE(read_all(backup(n)).contains(QStringLiteral("record %1").arg(12 - n, 2).toUtf8()))
        << "backup " << n;
  EXPECT_FALSE(QFileInfo::exists(backup(6)));
  // The full listing also catches leftovers under names that the checks above do not look for. The
  // lock file stays beside the log.
  EXPECT_EQ(QDir(log_dir()).entryList(QDir::Files, QDir::Name),
            QStringList({"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.4", "app.log.5",
                         "app.log.lock"}));
}

TEST_F(AppLogTest, ARecordThatCannotBeWrittenIsDroppedAndTheNextOneTriesAgain) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir()));
  // Takes the file away behind the log's back. A log that went on writing through a handle to the
  // removed file would lose "written" as well, so it has to find the file by its path again.
  ASSERT_TRUE(QFile::remove(log_path()));
  ASSERT_TRUE(QDir().mkpath(log_path()));  // app.log cannot be opened as a file
  log.info("dropped");
  ASSERT_TRUE(QDir(log_path()).removeRecursively());
  log.info("written");
  const QByteArray content = read_all(log_path());
  EXPECT_FALSE(content.contains("dropped"));
  EXPECT_TRUE(content.contains("written"));
}

TEST_F(AppLogTest, AFailedRotationDropsTheRecordAndKeepsTheLog) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, 100));
  log.info(message_of_record_size(80));
  // Backup 5 is a non-empty folder: backup 4 cannot take its place.
  ASSERT_TRUE(QDir().mkpath(backup(4)));
  ASSERT_TRUE(QDir().mkpath(backup(5) + "/inside"));
  // 80 + 80 passes the limit of 100, so this record needs a rotation, which the two folders block.
  // Adding it to the old file instead would break the limit, so it is dropped and app.log keeps
  // its 80 bytes.
  log.info(message_of_record_size(80, 'y'));
  EXPECT_EQ(read_all(log_path()).size(), 80);
  EXPECT_FALSE(read_all(log_path()).contains("yyyyy"));
  ASSERT_TRUE(QDir(backup(5)).removeRecursively());
  ASSERT_TRUE(QDir(backup(4)).removeRecursively());
  // With the folders gone the same AppLog rotates again without a new setup(). The 80 bytes in
  // backup 1 are the first record, kept through the failed attempt.
  log.info(message_of_record_size(80, 'z'));
  EXPECT_TRUE(read_all(log_path()).contains("zzzzz"));
  EXPECT_EQ(read_all(backup(1)).size(), 80);
}

TEST_F(AppLogTest, ALogThatCannotMoveFailsItsRotationWithEveryBackupInPlace) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir(), nullptr, 100));
  // Six records of 80 bytes under a limit of 100 make five rotations: app.log holds 'f', backup 1
  // holds 'e', and so on to 'a' in backup 5. Each file is full and differs from the others, so any
  // shift shows.
  for (char fill = 'a'; fill <= 'f'; ++fill) log.info(message_of_record_size(80, QChar(fill)));
  QByteArray before[6];
  for (int n = 0; n <= 5; ++n) before[n] = read_all(n == 0 ? log_path() : backup(n));
  ASSERT_EQ(before[5].size(), 80);
  if (!set_immovable(log_path(), true)) GTEST_SKIP() << "files cannot be made immovable here";
  // If the backups were shifted before the log turned out to be stuck, each attempt would push one
  // more of them off the end. Three attempts make such a loss plain.
  for (int attempt = 0; attempt < 3; ++attempt) log.info(message_of_record_size(80, 'x'));
  // Must come before any check that could end the test: an immutable file cannot be deleted, so
  // the temporary folder could not be cleaned up.
  ASSERT_TRUE(set_immovable(log_path(), false));
  for (int n = 0; n <= 5; ++n)
    EXPECT_EQ(read_all(n == 0 ? log_path() : backup(n)), before[n]) << "file " << n;
  log.info(message_of_record_size(80, 'z'));  // the next record rotates as usual
  EXPECT_TRUE(read_all(log_path()).contains("zzzzz"));
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(read_all(backup(n)), before[n - 1]) << "backup " << n;
}

// The start of every record's first line: "2025-03-04 17:21:09,532 ".
const QString STAMP = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )");

// A record that the disk takes only in part is cut off again: the file ends with the last
// whole record, and the next record, once there is room, starts a line of its own.
struct TornCase {
  const char* name;
  qsizetype (*kept)(const QByteArray& record);  // bytes the disk takes; 0: it refuses all
};

// Stands in for a full disk by replacing the log's write step, so it needs no special rights.
// FullDisk does the same with a real one.
class TornRecord : public AppLogTest, public testing::WithParamInterface<TornCase> {};

TEST_P(TornRecord, IsCutOffAndTheNextRecordStartsItsOwnLine) {
  AppLog log;
  ASSERT_TRUE(log.setup(log_dir()));
  log.info("before");
  const QByteArray good = read_all(log_path());
  // Stays -1 if the writer is never called, which tells a record that was not attempted from one
  // that was refused with 0.
  qsizetype kept = -1;
  log.set_writer([&kept](QFile& file, const QByteArray& bytes) -> qint64 {
    kept = GetParam().kept(bytes);
    // Follows the result of QFile::write: -1 for a failure, otherwise the number of bytes taken,
    // which here is less than was asked for.
    return kept == 0 ? -1 : file.write(bytes.left(kept));
  });
  // A record of three lines. When the first is taken whole, the file ends in a line end and looks
  // intact, so the log must go by the byte count and not by how the file ends.
  log.error("torn", "std::runtime_error: no space left\nsecond line");
  ASSERT_GE(kept, 0) << "the record was not written at all";
  EXPECT_EQ(read_all(log_path()), good);
  // An empty writer brings back the normal writing. The one before it holds a reference to the
  // local variable kept.
  log.set_writer({});
  log.info("after");
  const QByteArray content = read_all(log_path());
  ASSERT_TRUE(content.startsWith(good));
  const QString rest = QString::fromUtf8(content.mid(good.size()));
  EXPECT_TRUE(
      QRegularExpression("^" + STAMP + R"(\[INFO\] vyrnak-ui: after\n$)").match(rest).hasMatch())
      << rest.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    AppLog, TornRecord,
    testing::Values(
        TornCase{"nothing", [](const QByteArray&) -> qsizetype { return 0; }},
        TornCase{"one_byte", [](const QByteArray&) -> qsizetype { return 1; }},
        TornCase{"all_but_the_line_end",
                 [](const QByteArray& record) -> qsizetype { return record.size() - 1; }},
        TornCase{"the_first_of_its_three_lines",
                 [](const QByteArray& record) -> qsizetype { return record.indexOf('\n') + 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef __linux__
// A real file system of 64 KiB, mounted for the test where the process may mount one.
class FullDisk : public AppLogTest {
 protected:
  void SetUp() override {
    disk_ = dir_.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk_));
    // Mounting needs a privilege, so a refusal skips the test. A tmpfs of 64 KiB has room for 16
    // pages of 4 KiB.
    if (::mount("tmpfs", QFile::encodeName(disk_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64k") != 0)
      GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    // Runs after a skipped SetUp() too, hence the flag. The mount has to go before dir_ is
    // destroyed, because a mount point cannot be removed; MNT_DETACH lets it go even while a file
    // on it is still open.
    if (mounted_) ::umount2(QFile::encodeName(disk_).constData(), MNT_DETACH);
  }

  QString disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ARecordThatDoesNotFitLeavesNoPartOfItself) {
  AppLog log;
  ASSERT_TRUE(log.setup(disk_ + "/LOG"));
  const QString path = disk_ + "/LOG/app.log";
  // Takes four of the 16 pages and leaves the log about 48 KiB. At 2,996 bytes for a record with a
  // one-digit number, that is room for around 16.
  write_all(disk_ + "/spare", QByteArray(16384, 's'));  // the room freed at the end
  // Records of about 3,000 bytes straddle the 4 KiB pages: the one that finds the disk full
  // has part of itself taken, up to the end of the last page.
  int fitted = 0;
  int refused = 0;
  // The bound of 64 ends the loop if the disk does not fill up; that many records are far more
  // than 64 KiB. Three refusals in a row show that a failed write leaves the log able to try
  // again.
  while (refused < 3 && fitted < 64) {
    const qint64 before = QFileInfo(path).size();
    // The number goes up only when a record fits, so a refused one is tried again under the same
    // number and the lines in the file count 0, 1, 2 without gaps.
    log.info(QStringLiteral("#%1 ").arg(fitted) + QString(2950, 'x'));
    // A part left behind would also make the file grow and be counted as fitted. The line checks
    // at the end then fail on it.
    if (QFileInfo(path).size() > before)
      ++fitted;
    else
      ++refused;
  }
  ASSERT_EQ(refused, 3) << "the disk did not fill up";
  ASSERT_GT(fitted, 0);
  ASSERT_TRUE(QFile::remove(disk_ + "/spare"));
  log.info("after");

  const QList<QByteArray> lines = read_all(path).split('\n');
  ASSERT_EQ(lines.size(), fitted + 2);  // and an empty piece after the last line end
  for (int i = 0; i < fitted; ++i)
    EXPECT_TRUE(QRegularExpression("^" + STAMP +
                                   QStringLiteral(R"(\[INFO\] vyrnak-ui: #%1 x{2950}$)").arg(i))
                    .match(QString::fromUtf8(lines[i]))
                    .hasMatch())
        << "line " << i << ": " << lines[i].left(80).toStdString();
  EXPECT_TRUE(QRegularExpression("^" + STAMP + R"(\[INFO\] vyrnak-ui: after$)")
                  .match(QString::fromUtf8(lines[fitted]))
                  .hasMatch())
      << lines[fitted].left(80).toStdString();
  EXPECT_EQ(lines.back(), "");
}

// Several processes writing one log at once, each through its own AppLog (log_writer): every
// record is kept, whole and in its writer's order, across however many rotations.
struct ConcurrentCase {
  const char* name;
  int writers;
  int records;  // each
  qint64 max_bytes;
  int backups;  // enough to hold every record
  int record_bytes;
};

class ConcurrentWriters : public AppLogTest, public testing::WithParamInterface<ConcurrentCase> {};

TEST_P(ConcurrentWriters, KeepEveryRecordWholeAndInOrder) {
  const ConcurrentCase& row = GetParam();
  // Every writer waits for the end of its standard input: closing the pipe starts them at once.
  int gate[2];
  // Without O_CLOEXEC each writer would inherit the write end of the pipe, and its standard input
  // would not end when the test closes its own copy. The copy that dup2 puts on descriptor 0 does
  // not carry the flag.
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, gate[0], 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < row.writers; ++w) {
    std::vector<std::string> args = {VYRNAK_LOG_WRITER,
                                     QFile::encodeName(log_dir()).toStdString(),
                                     std::to_string(w),
                                     std::to_string(row.records),
                                     std::to_string(row.max_bytes),
                                     std::to_string(row.backups),
                                     std::to_string(row.record_bytes)};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged and alive until
    // posix_spawn returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, VYRNAK_LOG_WRITER, &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << VYRNAK_LOG_WRITER;
      // Leaves the loop but not the test, so the gate is still closed and the writers already
      // started can finish and be waited for. The count is asserted after that.
      break;
    }
    writers.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  ASSERT_EQ(static_cast<int>(writers.size()), row.writers);

  // Nothing but app.log, its numbered backups and the lock file.
  const QRegularExpression log_file_name(R"(^app\.log(\.lock|\.([1-9]\d*))?$)");
  for (const QString& name : QDir(log_dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    const auto m = log_file_name.match(name);
    // Capture 2 is the backup number, empty for app.log and the lock file. A number above the
    // configured count means that a rotation kept too many.
    EXPECT_TRUE(m.hasMatch() && (m.captured(2).isEmpty() || m.captured(2).toInt() <= row.backups))
        << name.toStdString();
  }

  // Oldest first: from the last backup to app.log, each writer's records follow each other.
  const QRegularExpression first_line("^" + STAMP +
                                      R"(\[(INFO|ERROR)\] vyrnak-ui: (w(\d+):(\d+):)x*$)");
  // For each writer, the number of the record due next. It carries over from file to file, since a
  // writer's records may be split by a rotation at any point.
  std::vector<int> next(static_cast<std::size_t>(row.writers), 0);
  for (int n = row.backups; n >= 0; --n) {
    const QString path = n == 0 ? log_path() : backup(n);
    // Fewer rotations than backups leave the high numbers unused, so a missing file is no error
    // here. A record lost with it would break the numbering below.
    if (!QFileInfo::exists(path)) continue;
    const QByteArray content = read_all(path);
    ASSERT_TRUE(content.endsWith('\n')) << "file " << n << " ends in a cut record";
    // Drops the last line end first, so the split yields no empty piece at the end that would fail
    // as a record.
    const QList<QByteArray> lines = content.left(content.size() - 1).split('\n');
    int records = 0;
    for (qsizetype i = 0; i < lines.size(); ++records) {
      const auto m = first_line.match(QString::fromLatin1(lines[i]));
      ASSERT_TRUE(m.hasMatch()) << "file " << n << ", line " << i << ": "
                                << lines[i].left(100).toStdString();
      // The configured size covers the first line with its line end, which the split took away.
      // The description lines of an error record come on top of it.
      ASSERT_EQ(lines[i].size() + 1, row.record_bytes) << lines[i].toStdString();
      const int w = m.captured(3).toInt();
      const int k = m.captured(4).toInt();
      ASSERT_LT(w, row.writers);
      // One comparison finds a lost record (k too high), one written twice (k too low) and two in
      // the wrong order. The ASSERT_LT before it keeps w inside the vector.
      ASSERT_EQ(k, next[static_cast<std::size_t>(w)])
          << "writer " << w << ": record " << k << " where " << next[static_cast<std::size_t>(w)]
          << " was due, in file " << n;
      ++next[static_cast<std::size_t>(w)];
      // Records 6, 13, 20 and so on are errors with a description of two lines. They show whether
      // another writer can get in between the lines of one record.
      const bool error_record = k % 7 == 6;
      ASSERT_EQ(m.captured(1), error_record ? "ERROR" : "INFO");
      ++i;
      if (!error_record) continue;
      // i already points at the first description line, so both must still be in this file: a
      // rotation may not split a record.
      ASSERT_LT(i + 1, lines.size());
      const QByteArray id = m.captured(2).toLatin1();
      ASSERT_EQ(lines[i], id + "d1");
      ASSERT_EQ(lines[i + 1], id + "d2");
      i += 2;
    }
    // A file must stay below the limit unless it holds a single record, which may be larger than
    // the limit by itself, as in the third case.
    EXPECT_TRUE(content.size() < row.max_bytes || records == 1)
        << "file " << n << ": " << content.size() << " bytes in " << records << " records";
  }
  // The check in the loop cannot notice records missing at a writer's end, because nothing follows
  // them. The final count does.
  for (int w = 0; w < row.writers; ++w)
    EXPECT_EQ(next[static_cast<std::size_t>(w)], row.records) << "writer " << w;
}

// At 150 bytes, a limit of 7,500 lets 49 plain records share a file, since the fiftieth would
// reach it exactly. The 8,000 records of that case then need somewhat more than 160 files, within
// the 201 that 200 backups and app.log give.
INSTANTIATE_TEST_SUITE_P(
    AppLog, ConcurrentWriters,
    testing::Values(ConcurrentCase{"ten_writers_at_the_usual_limit", 10, 3000, 1'000'000, 5, 150},
                    ConcurrentCase{"eight_writers_rotating_every_fifty_records", 8, 1000, 7'500,
                                   200, 150},
                    ConcurrentCase{"records_each_larger_than_the_limit", 4, 60, 100, 250, 150}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace vyrnak::app
