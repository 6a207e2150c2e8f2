// vyrnak-cli's behaviour through run(), with string streams and real files.
#include "vyrnak/cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vyrnak/cli/fd_stream.h"
#include "vyrnak/translator.h"
#include "vyrnak/version.h"

namespace vyrnak::cli {
namespace {

namespace fs = std::filesystem;

// What one call of run() leaves behind: the status it returned and the full text of both output
// streams, copied out so that a test can look at them after the streams are gone.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls run() in this process with string streams in place of the three standard streams. The
// status is taken in a statement of its own, so both texts are read after run() has returned and
// hold everything it wrote.
Outcome run_with(std::vector<std::string> args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = run(args, in, out, err);
  return {status, out.str(), err.str()};
}

// The block for "The first power.": two sections under their headings, an empty line between them
// and one line feed at the end. Several rows share it, since --jobs must not change it. An input
// that ends in a line feed gives another text, because that line feed stays inside the Roman
// section.
const std::string FIRST_POWER_BLOCK =
    "[Vyrnak Roman]\nTe primum potencee·.\n\n[Vyrnak Glyphs]\nᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.\n";

// One row of the table below: args and input go into run(), and the other fields are what must
// come out. An empty err stands for a run that prints no diagnostic.
struct Behaviour {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;  // the first line of standard error, when there is one
};

// Rows print as their names in test listings.
void PrintTo(const Behaviour& row, std::ostream* os) { *os << row.name; }

// Holds no state of its own; it ties the row type to the TEST_P body, which gtest then runs once
// for each row.
class Behaviours : public testing::TestWithParam<Behaviour> {};

// Standard output is compared whole, so a stray or lost line feed fails the row. Of standard error
// just the first line counts, because a usage error goes on with the hint about --help, which has
// a test of its own.
TEST_P(Behaviours, StatusOutputAndDiagnostic) {
  const Behaviour& row = GetParam();
  const Outcome outcome = run_with(row.args, row.input);
  EXPECT_EQ(outcome.status, row.status);
  EXPECT_EQ(outcome.out, row.out);
  // Without a line feed find() gives npos, and substr(0, npos) is the whole text, so an empty
  // standard error compares equal to "".
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), row.err);
}

// Starts with a line feed because it is appended directly to the message of a usage error.
const std::string TRY_HELP = "\nTry 'vyrnak-cli --help' for more information.";

// Offsets in the UTF-8 rows count bytes from 0 and point at the start of the bad sequence: the
// rune before the surrogate takes three bytes, so the fault is at byte 3, and "abc" with a cut
// rune after it also gives 3. The --jobs rows fix the range by value, not by length: "04096" and a
// long run of zeros before a 2 pass, while "0004097" and "00000" fail and are quoted as typed. The
// lambda makes test names from the name field, so names must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, Behaviours,
    testing::Values(
        Behaviour{"empty_input_gives_one_line_feed", {}, "", EXIT_OK, "\n", ""},
        Behaviour{"english_to_both_block", {}, "The first power.", EXIT_OK, FIRST_POWER_BLOCK, ""},
        Behaviour{
            "final_line_feed_stays_in_the_roman_section",
            {},
            "The first power.\r\n",
            EXIT_OK,
            "[Vyrnak Roman]\nTe primum potencee·.\n\n\n[Vyrnak Glyphs]\nᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.\n",
            ""},
        Behaviour{"glyphs_alone_as_they_are",
                  {"--glyphs"},
                  "The first power.",
                  EXIT_OK,
                  "ᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.",
                  ""},
        Behaviour{"glyphs_keep_the_final_line_feed",
                  {"--glyphs"},
                  "The first power.\n",
                  EXIT_OK,
                  "ᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.\n",
                  ""},
        Behaviour{"from_roman", {"--from-roman"}, "Clame\r\n", EXIT_OK, "Claim\n", ""},
        Behaviour{"to_english_detects_runes", {"--to-english"}, "ᚲᛚᚨᛗᛖ", EXIT_OK, "klame", ""},
        Behaviour{"to_english_without_runes_gives_the_input",
                  {"--to-english"},
                  "clame",
                  EXIT_OK,
                  "clame",
                  ""},
        Behaviour{"mode_glyphs_reads_latin_as_roman",
                  {"--to-english", "--mode", "glyphs"},
                  "clame",
                  EXIT_OK,
                  "claim",
                  ""},
        Behaviour{"mode_in_capitals_with_equals",
                  {"--mode=GLYPHS", "--to-english"},
                  "clame",
                  EXIT_OK,
                  "claim",
                  ""},
        Behaviour{"mode_english_ignores_runes",
                  {"--to-english", "--mode", "english"},
                  "ᚨ",
                  EXIT_OK,
                  "ᚨ",
                  ""},
        Behaviour{"version", {"--version"}, "", EXIT_OK, std::string(VERSION) + "\n", ""},
        Behaviour{"unknown_option",
                  {"--runes"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: unknown option '--runes'"},
        Behaviour{
            "single_dash_option", {"-x"}, "", EXIT_USAGE, "", "vyrnak-cli: unknown option '-x'"},
        Behaviour{"two_actions",
                  {"--glyphs", "--from-roman"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --glyphs, --to-english, --from-roman and --explain exclude one "
                  "another"},
        Behaviour{"explain_with_another_action",
                  {"--explain", "--glyphs"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --glyphs, --to-english, --from-roman and --explain exclude one "
                  "another"},
        Behaviour{"explain_empty_input_writes_nothing", {"--explain"}, "", EXIT_OK, "", ""},
        Behaviour{"explain_invalid_utf8",
                  {"--explain"},
                  "ab\xFF",
                  EXIT_DATA,
                  "",
                  "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 2"},
        Behaviour{"mode_without_value",
                  {"--to-english", "--mode"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --mode needs a value: auto, english or glyphs"},
        Behaviour{"unknown_mode",
                  {"--to-english", "--mode", " english"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: unknown mode ' english' (auto, english or glyphs)"},
        Behaviour{"mode_without_to_english",
                  {"--mode", "auto"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --mode goes with --to-english"},
        Behaviour{"jobs_one", {"--jobs", "1"}, "The first power.", EXIT_OK, FIRST_POWER_BLOCK, ""},
        Behaviour{"jobs_with_equals",
                  {"--jobs=16", "--glyphs"},
                  "The first power.\n",
                  EXIT_OK,
                  "ᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.\n",
                  ""},
        Behaviour{"jobs_zero",
                  {"--jobs", "0"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads from 1 to 4096, not '0'"},
        Behaviour{"jobs_with_leading_zeros",
                  {"--jobs", "00000000000000000000002"},
                  "The first power.",
                  EXIT_OK,
                  FIRST_POWER_BLOCK,
                  ""},
        Behaviour{"jobs_with_one_leading_zero",
                  {"--jobs=04096"},
                  "The first power.",
                  EXIT_OK,
                  FIRST_POWER_BLOCK,
                  ""},
        Behaviour{"jobs_all_zeros",
                  {"--jobs", "00000"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads from 1 to 4096, not '00000'"},
        Behaviour{"jobs_too_many_after_zeros",
                  {"--jobs", "0004097"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads from 1 to 4096, not '0004097'"},
        Behaviour{"jobs_too_many_to_count",
                  {"--jobs", "99999999999999999999999"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads from 1 to 4096, not "
                  "'99999999999999999999999'"},
        Behaviour{"jobs_not_a_number",
                  {"--jobs=+2"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads from 1 to 4096, not '+2'"},
        Behaviour{"check_with_jobs",
                  {"--check", "--jobs", "2"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --check goes only with --strict and FILE arguments, not with "
                  "'--jobs'"},
        Behaviour{"jobs_without_value",
                  {"--jobs"},
                  "",
                  EXIT_USAGE,
                  "",
                  "vyrnak-cli: --jobs needs a number of threads, 1 or more"},
        Behaviour{"overlong_form",
                  {},
                  "ab\xC0\xAF",
                  EXIT_DATA,
                  "",
                  "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 2"},
        Behaviour{"surrogate",
                  {"--to-english"},
                  "ᚨ\xED\xA0\x80",
                  EXIT_DATA,
                  "",
                  "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 3"},
        Behaviour{"truncated_sequence",
                  {"--glyphs"},
                  "abc\xE1\x9A",
                  EXIT_DATA,
                  "",
                  "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 3"},
        Behaviour{"stray_continuation_byte",
                  {"--from-roman"},
                  "\x80",
                  EXIT_DATA,
                  "",
                  "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 0"}),
    [](const testing::TestParamInfo<Behaviour>& info) { return std::string(info.param.name); });

// The rows above compare the first line alone; here the whole of standard error is fixed, with the
// hint on the second line and the line feed that ends it.
TEST(Cli, UsageErrorsPointToHelp) {
  const Outcome outcome = run_with({"--bogus"}, "");
  EXPECT_EQ(outcome.err, "vyrnak-cli: unknown option '--bogus'" + TRY_HELP + "\n");
}

// Help counts as a success: it goes to standard output, with status EXIT_OK and an empty standard
// error. The input "not read" is there to show that help needs nothing from it.
TEST(Cli, HelpNamesEveryOptionAndTheExitStatuses) {
  const Outcome outcome = run_with({"--help"}, "not read");
  EXPECT_EQ(outcome.status, EXIT_OK);
  EXPECT_TRUE(outcome.out.starts_with("Usage: vyrnak-cli [OPTION]... [FILE]...\n"));
  // A plain substring search, so a word may stand anywhere in the text. The word is streamed into
  // the assertion, since otherwise a failure in the loop would not say which one is missing.
  for (const char* word :
       {"--glyphs", "--to-english", "--mode", "--from-roman", "--explain", "--jobs", "--check",
        "--strict", "--help", "--version", "64", "65", "66", "74"})
    EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
  EXPECT_EQ(outcome.err, "");
}

// The expected text comes from the library itself, so this test holds the command to
// output_block() and english_to_both() and stays true when the translation of a word changes. The
// empty line in the input makes two paragraphs.
TEST(Cli, DefaultIsTheBlockOfEnglishToBoth) {
  const std::string input = "The stone\n\nThe flame\n";
  EXPECT_EQ(run_with({}, input).out, output_block(english_to_both(input)));
}

// The output must not depend on the number of threads. Seven does not divide the work evenly in
// general, and the input is at least 1 MiB, so that there is something to share out.
TEST(Cli, ManyThreadsWriteWhatOneWrites) {
  std::string input;
  // The counter k makes the sentences differ ("stone0", "stone1"), so parts put together in the
  // wrong order would show. A paragraph ends when k is 0, 3, 6 and so on; the other rounds end in
  // "! " and run on in the same paragraph.
  for (int k = 0; input.size() < (1 << 20); ++k)
    input += "The invocation of law and power is known. The stone" + std::to_string(k) +
             (k % 3 == 0 ? ".\n\n" : "! ");
  // Both runs differ in nothing but the value of --jobs. The action is streamed into the assertion
  // to tell which one failed.
  for (const char* action : {"--glyphs", "--from-roman", "--explain"}) {
    const std::vector<std::string> one{action, "--jobs", "1"};
    const std::vector<std::string> many{action, "--jobs", "7"};
    EXPECT_EQ(run_with(many, input).out, run_with(one, input).out) << action;
  }
  // The default action has no option to put into the loop, so its output is compared with the
  // library's result, called here with 1 as its last argument.
  EXPECT_EQ(run_with({"--jobs", "7"}, input).out, output_block(english_to_both(input, nullptr, 1)));
}

// Gives a test a folder of its own under the system's temporary folder, made before the test body
// and removed after it. Tests write their inputs there with file() and hand run() real paths.
class CliFiles : public testing::Test {
 protected:
  // The test's name in the path keeps the folders of different tests apart, even when they run at
  // the same time in separate processes. The seed is the same for the tests of one pass.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vyrnak-cli-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes content into the test's folder and returns the path as a string, ready to be an
  // argument. Binary mode keeps line feeds and invalid UTF-8 bytes as given. The stream is a
  // temporary, destroyed at the end of its statement, so the file is flushed and closed before the
  // path is handed out.
  std::string file(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Set in SetUp, so it is valid in test bodies and in file(), and removed with its contents in
  // TearDown.
  fs::path dir_;
};

// The two contents are translated as one text, "Te lhar" and then "es etm.", in the order of the
// arguments. Nothing of "not read" shows up in the output.
TEST_F(CliFiles, FilesAreReadInOrderInPlaceOfStandardInput) {
  const std::string first = file("first.txt", "Te lhar\n");
  const std::string second = file("second.txt", "es etm.\n");
  const Outcome outcome = run_with({"--from-roman", first, second}, "not read");
  EXPECT_EQ(outcome.status, EXIT_OK);
  EXPECT_EQ(outcome.out, "The tongue\nis it.\n");
}

// The joined input is "Te ", "lhar " from standard input, then "Te " again: "-" is read at its
// place among the files, "--" ends the options and is no file itself, and the same path may be
// given twice.
TEST_F(CliFiles, DashReadsStandardInputAmongFiles) {
  const std::string first = file("first.txt", "Te ");
  const Outcome outcome = run_with({"--from-roman", first, "-", "--", first}, "lhar ");
  EXPECT_EQ(outcome.out, "The tongue The ");
}

// The readable file comes first, and still the output is empty: a failure on a later file must
// leave nothing written for the earlier ones. The message carries the path and the system's text
// for the error.
TEST_F(CliFiles, AnUnreadableFileGives66AndNoOutput) {
  const std::string present = file("present.txt", "clame");
  const std::string missing = (dir_ / "missing.txt").string();
  Outcome outcome = run_with({present, missing}, "");
  EXPECT_EQ(outcome.status, EXIT_NO_INPUT);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vyrnak-cli: cannot read '" + missing + "': No such file or directory\n");

  outcome = run_with({"--glyphs", dir_.string()}, "");  // a folder opens but cannot be read
  EXPECT_EQ(outcome.status, EXIT_NO_INPUT);
  EXPECT_EQ(outcome.err, "vyrnak-cli: cannot read '" + dir_.string() + "': Is a directory\n");
}

// The offset is counted within the named file, not in the joined input: two runes of three bytes
// each come before the fault, so it is byte 6. Counting the six bytes of good.txt too would give
// 12.
TEST_F(CliFiles, InvalidUtf8NamesTheFileAndTheOffsetInIt) {
  const std::string good = file("good.txt", "clame\n");
  const std::string bad = file("bad.txt", "ᚨᛒ\xF4\x90\x80\x80");  // above U+10FFFF
  const Outcome outcome = run_with({"--to-english", good, bad}, "");
  EXPECT_EQ(outcome.status, EXIT_DATA);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vyrnak-cli: '" + bad + "' is not valid UTF-8: bad sequence at byte 6\n");
}

// Standard input that is a large file already read partway, as after `(head -c N; vyrnak-cli)`:
// the rest is read from where it was, in parts, and the file is left at its end.
TEST_F(CliFiles, ALargeStandardInputIsReadFromWhereItStands) {
  std::string content;
  // The number at the start of each line makes the lines differ, so a part that is skipped, read
  // twice or out of order changes the output. The loop stops once the text reaches 6 MiB.
  for (int i = 0; content.size() < (std::size_t{6} << 20); ++i)
    content += std::to_string(i) + " Te lhar es etm.\n";
  const std::string path = file("large.txt", content);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Falls inside a line: the one numbered 53 starts at byte 997, so byte 1001 is the "e" of its
  // "Te". Reading has to start exactly there, not at a line or a block boundary.
  constexpr off_t kAlreadyRead = 1001;
  ASSERT_EQ(::lseek(fd, kAlreadyRead, SEEK_SET), kAlreadyRead);
  // The stream below just points at this buffer, and the buffer reads from fd, so both must
  // outlive the call of run(). The test closes fd itself, after it has asked for the position.
  FdReadBuf buffer(fd);
  std::istream in(&buffer);
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> args{"--from-roman"};
  EXPECT_EQ(run(args, in, out, err), EXIT_OK);
  // EXPECT_TRUE on the comparison, not EXPECT_EQ, so a failure does not print two texts of several
  // megabytes.
  EXPECT_TRUE(out.str() == run_with({"--from-roman"}, content.substr(kAlreadyRead)).out);
  // lseek by 0 from the current place returns the position without moving it. It counts from the
  // start of the file, so the expected value is the full size and includes the 1001 bytes passed
  // over.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
  ::close(fd);
}

// Validity is judged over the joined bytes: E1 9A and A8 are each invalid alone, yet together they
// are the rune U+16A8.
TEST_F(CliFiles, FilesJoinLikeOneStream) {
  // A rune whose bytes are cut between two files is read whole, as from cat.
  const std::string first = file("first.txt", "ab\xE1\x9A");
  const std::string second = file("second.txt", "\xA8");
  Outcome outcome = run_with({"--from-roman", first, second}, "");
  EXPECT_EQ(outcome.status, EXIT_OK);
  EXPECT_EQ(outcome.out, "abᚨ");

  // A sequence that the next file does not complete is bad where it starts.
  const std::string third = file("third.txt", "x");
  outcome = run_with({"--from-roman", first, third}, "");
  EXPECT_EQ(outcome.status, EXIT_DATA);
  EXPECT_EQ(outcome.err,
            "vyrnak-cli: '" + first + "' is not valid UTF-8: bad sequence at byte 2\n");
}

// A stream buffer that fails every write, setting errno as a failed write(2) would.
class FailingBuf : public std::streambuf {
 public:
  // Takes the errno value that the failed writes are to leave, so one class serves both the closed
  // pipe and the full disk.
  explicit FailingBuf(int error) : error_(error) {}

 protected:
  // No put area is ever set, so a single character always comes here. Returning eof makes the
  // ostream set badbit.
  int_type overflow(int_type) override {
    errno = error_;
    return traits_type::eof();
  }
  // Text written in bulk comes here. Reporting 0 characters written, fewer than asked, counts as a
  // failure for the ostream, just as eof does above.
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = error_;
    return 0;
  }

 private:
  int error_;
};

// A stream buffer whose reads fail as FdReadBuf's do: by throwing.
class BrokenInputBuf : public std::streambuf {
 protected:
  // errno is set before the throw, because the message that the last test expects names the cause:
  // "Input/output error" is the system's text for EIO.
  int_type underflow() override {
    errno = EIO;
    throw std::ios_base::failure("read failed");
  }
};

// EPIPE means that the reader has gone, as when head has read enough. The status still tells of
// the failure, but standard error stays empty.
TEST(Cli, AClosedPipeEndsQuietlyWith74) {
  FailingBuf failing(EPIPE);
  std::ostream out(&failing);
  std::istringstream in("The first power.");
  std::ostringstream err;
  const std::vector<std::string> none;
  EXPECT_EQ(run(none, in, out, err), EXIT_IO);
  EXPECT_EQ(err.str(), "");
}

// The counterpart of the closed pipe: the same status, but for ENOSPC the message must name the
// cause, taken from the errno that FailingBuf set.
TEST(Cli, AnyOtherWriteErrorIsNamed) {
  FailingBuf failing(ENOSPC);
  std::ostream out(&failing);
  std::istringstream in("clame");
  std::ostringstream err;
  const std::vector<std::string> args{"--from-roman"};
  EXPECT_EQ(run(args, in, out, err), EXIT_IO);
  EXPECT_EQ(err.str(), "vyrnak-cli: cannot write standard output: No space left on device\n");
}

// A failed read must not pass for the end of the input: an empty input gives a line feed and
// EXIT_OK, while here the output stays empty and the status is that of an unreadable file.
TEST(Cli, AStandardInputThatCannotBeReadGives66) {
  BrokenInputBuf broken;
  std::istream in(&broken);
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> none;
  EXPECT_EQ(run(none, in, out, err), EXIT_NO_INPUT);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "vyrnak-cli: cannot read standard input: Input/output error\n");
}

}  // namespace
}  // namespace vyrnak::cli
