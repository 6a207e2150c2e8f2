// vyrnak-cli --check through run() and run_check(), on real files in a temporary folder.
#include "vyrnak/cli/check_command.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vyrnak/cli/run.h"
#include "vyrnak/version.h"

namespace vyrnak::cli {
namespace {

namespace fs = std::filesystem;

// Runs the check inside the test process and compares its exit status, its findings on the output
// stream and its summary or complaints on the error stream. Each fixture test writes small JSON
// files into a folder of its own, then goes through run() with a full argument list or through
// run_check() with a chosen folder for the default files. Both ways end in the same triple of
// status and texts. The expected texts hold exact line and column numbers, so changing a JSON
// sample, even by a space, can change the expectation.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class CheckCommand : public testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // X characters.
    char pattern[] = "/tmp/vyrnak-check-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "vyrnak");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the path in the form the tests pass on and expect at the start of a finding. Missing
  // parent folders are made, so "a/common_words.json" works at once.
  std::string file(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the content is on disk before a check reads it.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Through run(), as the program starts it; the default files are those beside the test.
  static Outcome run_args(std::vector<std::string> args) {
    // Empty, so anything that read standard input would meet its end at once.
    std::istringstream in;
    std::ostringstream out, err;
    const int status = run(args, in, out, err);
    return {status, out.str(), err.str()};
  }

  // The check with the default files in this test's folder.
  Outcome check_defaults(std::vector<std::string> args) {
    std::ostringstream out, err;
    // The last argument replaces the program's own data folder; config.json is looked for in its
    // parent, here dir_.
    const int status = run_check(args, out, err, (dir_ / "vyrnak").string());
    return {status, out.str(), err.str()};
  }

  fs::path dir_;
};

const std::string CLEAN_REMEMBERED = "{\"phrases\": {\"the old ones\": \"Eld Onis\"}}";
// The finding is expected at 1:12, the opening quote of "old ones": {"words": takes columns 1 to
// 9, then come a space and the inner brace.
const std::string WARNED_COMMON = "{\"words\": {\"old ones\": \"x\"}}";
// The comma before the closing brace is not valid JSON. The brace stands in column 28, where the
// error is reported.
const std::string BROKEN_CONFIG = "{\"maker_host\": \"https://x\",}";

TEST_F(CheckCommand, CleanFilesGiveZeroAndASummary) {
  const auto r = file("vyrnak/remembered_words.json", CLEAN_REMEMBERED);
  const auto c = file("vyrnak/common_words.json", "{\"words\": {}}");
  const auto k = file("config.json", "{}");
  const Outcome outcome = run_args({"--check", r, c, k});
  EXPECT_EQ(outcome.status, EXIT_OK);
  // The output stream carries findings only, so it is empty for clean files; the summary goes to
  // the error stream.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vyrnak-cli: checked 3 files: 0 errors, 0 warnings\n");
}

TEST_F(CheckCommand, WarningsGiveZeroUnlessStrict) {
  const auto c = file("common_words.json", WARNED_COMMON);
  const std::string finding = c +
                              ":1:12: warning: the word \"old ones\" can never match: it holds a "
                              "space, and a word is a run of letters\n";
  const Outcome plain = run_args({"--check", c});
  EXPECT_EQ(plain.status, EXIT_OK);
  EXPECT_EQ(plain.out, finding);
  EXPECT_EQ(plain.err, "vyrnak-cli: checked 1 file: 0 errors, 1 warning\n");
  // --strict changes the status but not the finding. The file stands first here to show that
  // options may follow it.
  const Outcome strict = run_args({c, "--strict", "--check"});
  EXPECT_EQ(strict.status, EXIT_DATA);
  EXPECT_EQ(strict.out, finding);
}

TEST_F(CheckCommand, AnErrorGives65AndEveryFileIsStillChecked) {
  const auto k = file("config.json", BROKEN_CONFIG);
  const auto c = file("common_words.json", WARNED_COMMON);
  const Outcome outcome = run_args({"--check", k, c});
  EXPECT_EQ(outcome.status, EXIT_DATA);
  ASSERT_NE(outcome.out.find('\n'), std::string::npos);
  const std::string first = outcome.out.substr(0, outcome.out.find('\n'));
  // Only the start and the end of the line are compared, which leaves the wording of the parser's
  // message in between open.
  EXPECT_TRUE(first.starts_with(k + ":1:28: error: ")) << first;
  EXPECT_TRUE(first.ends_with("; the whole file is ignored")) << first;
  // The second file's warning shows that the broken first file did not end the run.
  EXPECT_NE(outcome.out.find(c + ":1:12: warning: "), std::string::npos);
  EXPECT_EQ(outcome.err, "vyrnak-cli: checked 2 files: 1 error, 1 warning\n");
}

TEST_F(CheckCommand, ANamedFileThatCannotBeReadGives66) {
  const auto c = file("common_words.json", WARNED_COMMON);
  const std::string missing = (dir_ / "gone" / "config.json").string();
  // The trailing slash leaves an empty file name, so no kind can be told from it. That one
  // argument turns the whole run into a usage error, although c could be checked.
  const Outcome outcome = run_args({"--check", missing, c, (dir_ / "vyrnak").string() + "/"});
  // A folder name has no kind: bad usage, before anything is read.
  EXPECT_EQ(outcome.status, EXIT_USAGE);
  const Outcome read = run_args({"--check", missing, c});
  EXPECT_EQ(read.status, EXIT_NO_INPUT);
  EXPECT_NE(read.out.find(c + ":1:12: warning: "), std::string::npos);
  // The missing file is counted apart from the checked ones: two are named, one is checked and one
  // is not readable.
  EXPECT_EQ(read.err, "vyrnak-cli: cannot read '" + missing +
                          "': No such file or directory\n"
                          "vyrnak-cli: checked 1 file: 0 errors, 1 warning; 1 file not readable\n");
  // This folder has a name the check knows, so it passes the test of names and fails only when it
  // is to be read.
  fs::create_directory(dir_ / "remembered_words.json");
  const Outcome folder = run_args({"--check", (dir_ / "remembered_words.json").string()});
  EXPECT_EQ(folder.status, EXIT_NO_INPUT);
}

// A FIFO would block the check for ever and a link to /dev/zero would fill memory: neither is
// read, and each is a file the program ignores.
TEST_F(CheckCommand, AFileThatIsNoRegularFileOrTooLargeIsAnError) {
  ASSERT_EQ(::mkfifo((dir_ / "vyrnak" / "remembered_words.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "vyrnak" / "common_words.json");
  const std::string config = file("config.json", "{\"maker_host\": \"https://x\"}");
  std::ostringstream out, err;
  // The arguments are empty because run_check() is called directly. The final 10 is the limit that
  // config.json meets below: its 27 bytes are too many.
  const int status = run_check({}, out, err, (dir_ / "vyrnak").string(), {1024, 10});
  EXPECT_EQ(status, EXIT_DATA);
  const std::string vyrnak = (dir_ / "vyrnak").string();
  // Findings come in the order remembered words, common words, config. A finding about a file as a
  // whole is placed at 1:1.
  EXPECT_EQ(out.str(), vyrnak +
                           "/remembered_words.json:1:1: error: it is not a regular file; the "
                           "whole file is ignored\n" +
                           vyrnak +
                           "/common_words.json:1:1: error: it is not a regular file; the "
                           "whole file is ignored\n" +
                           config +
                           ":1:1: error: the file is larger than 10 bytes; the whole "
                           "file is ignored\n");
  EXPECT_EQ(err.str(), "vyrnak-cli: checked 3 files: 3 errors, 0 warnings\n");
}

TEST_F(CheckCommand, DefaultFilesBesideTheProgram) {
  // "Stone" and "stone" differ in case on purpose: hiding is decided without regard to case. The
  // finding stands at the common word and names the place of the remembered one.
  file("vyrnak/remembered_words.json", "{\"words\": {\"Stone\": \"petra\"}}");
  file("vyrnak/common_words.json", "{\"words\": {\"stone\": \"lith\"}}");
  file("config.json", "{\"manifest_ur\": \"https://x\"}");
  const Outcome outcome = check_defaults({"--check"});
  EXPECT_EQ(outcome.status, EXIT_OK);
  const std::string r = (dir_ / "vyrnak" / "remembered_words.json").string();
  const std::string c = (dir_ / "vyrnak" / "common_words.json").string();
  const std::string k = (dir_ / "config.json").string();
  EXPECT_EQ(outcome.out, c +
                             ":1:12: warning: the common word \"stone\" is hidden by the "
                             "remembered word \"Stone\" (" +
                             r + ":1:12); the common one is never used on the way into Vyrnak\n" +
                             k +
                             ":1:2: warning: unknown key \"manifest_ur\" is ignored; did you "
                             "mean \"manifest_url\"?\n");
  EXPECT_EQ(outcome.err, "vyrnak-cli: checked 3 files: 0 errors, 2 warnings\n");
}

TEST_F(CheckCommand, MissingDefaultFilesAreNoFinding) {
  // Even --strict gives zero here: a default file that is absent is neither an error nor a
  // warning, unlike a missing file that was named.
  const Outcome none = check_defaults({"--check", "--strict"});
  EXPECT_EQ(none.status, EXIT_OK);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "vyrnak-cli: nothing to check: no remembered_words.json or "
            "common_words.json in '" +
                (dir_ / "vyrnak").string() + "' and no config.json beside it\n");
  file("vyrnak/common_words.json", "{\"words\": {\"a\": \"b\"}}");
  const Outcome one = check_defaults({"--check"});
  EXPECT_EQ(one.status, EXIT_OK);
  // The two absent files are passed over without a word and are not counted.
  EXPECT_EQ(one.err, "vyrnak-cli: checked 1 file: 0 errors, 0 warnings\n");
}

TEST_F(CheckCommand, HidingOnlyWithinOneFolder) {
  const auto r = file("a/remembered_words.json", "{\"words\": {\"stone\": \"petra\"}}");
  const auto c = file("b/common_words.json", "{\"words\": {\"stone\": \"lith\"}}");
  const auto same = file("a/common_words.json", "{\"words\": {\"stone\": \"lith\"}}");
  // The same word is in both files, but a remembered word hides a common one only if their files
  // share a folder.
  const Outcome apart = run_args({"--check", r, c});
  EXPECT_EQ(apart.out, "");
  // The common file may come first; the remembered one of its folder still hides.
  const Outcome together = run_args({"--check", same, r});
  EXPECT_NE(together.out.find(same + ":1:12: warning: the common word \"stone\" is hidden"),
            std::string::npos)
      << together.out;
}

TEST_F(CheckCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    // Only the first line is compared, so more text may follow it.
    std::string err;  // first line
  };
  const auto k = file("config.json", "{}");
  for (const Case& c : std::vector<Case>{
           {{"--check", (dir_ / "notes.json").string()},
            "vyrnak-cli: cannot tell what '" + (dir_ / "notes.json").string() +
                "' holds: --check knows remembered_words.json, common_words.json and config.json "
                "by their names"},
           {{"--check", "-"},
            "vyrnak-cli: --check reads files, not standard input: it tells a file's kind by its "
            "name"},
           {{"--check", "--glyphs", k},
            "vyrnak-cli: --check goes only with --strict and FILE arguments, not with '--glyphs'"},
           {{"--strict", k}, "vyrnak-cli: --strict goes with --check"},
       }) {
    const Outcome outcome = run_args(c.args);
    EXPECT_EQ(outcome.status, EXIT_USAGE) << c.err;
    EXPECT_EQ(outcome.out, "");
    // If there is no line break, find() gives npos and substr() takes the whole text, so the
    // comparison still works.
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.err);
  }
}

// Works on argument lists alone and so needs no folder. After "--" the word --check is a file
// name, and --help or --version wins whether it stands before or after.
TEST(WantsCheck, OnlyAmongTheOptionsAndWithoutHelpOrVersion) {
  EXPECT_TRUE(wants_check(std::vector<std::string>{"--check"}));
  EXPECT_TRUE(wants_check(std::vector<std::string>{"x", "--check"}));
  EXPECT_FALSE(wants_check(std::vector<std::string>{"--", "--check"}));
  EXPECT_FALSE(wants_check(std::vector<std::string>{"--check", "--help"}));
  EXPECT_FALSE(wants_check(std::vector<std::string>{"--version", "--check"}));
  EXPECT_FALSE(wants_check(std::vector<std::string>{"--strict"}));
}

TEST_F(CheckCommand, HelpAndVersionWinOverCheck) {
  const Outcome help = run_args({"--check", "--strict", "--help"});
  EXPECT_EQ(help.status, EXIT_OK);
  EXPECT_NE(help.out.find("--check [--strict] [FILE]..."), std::string::npos);
  const Outcome version = run_args({"--version", "--check"});
  EXPECT_EQ(version.status, EXIT_OK);
  // The exact match also shows that no check added anything to the output.
  EXPECT_EQ(version.out, std::string(VERSION) + "\n");
}

// "--" ends the options but not the check, and the kind comes from the last part of the path,
// whatever folder it is in.
TEST_F(CheckCommand, AFileWithDoubleDashBeforeIt) {
  const auto c = file("sub/common_words.json", WARNED_COMMON);
  const Outcome outcome = run_args({"--check", "--", c});
  EXPECT_EQ(outcome.status, EXIT_OK);
  EXPECT_NE(outcome.out.find(c + ":1:12: warning: "), std::string::npos);
}

}  // namespace
}  // namespace vyrnak::cli
