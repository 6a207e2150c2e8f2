// Real runs of vyrnak-cli --check: a copy of the program in a temporary folder finds the files
// beside it, as an installed one does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"

#ifndef VYRNAK_CLI_PATH
#error "VYRNAK_CLI_PATH must name the built program"
#endif

namespace {

namespace fs = std::filesystem;

using vyrnak::test::Finished;

// Starts the built program as a process of its own and checks its exit status and both output
// streams. The fixture copies the executable into a temporary folder with an empty vyrnak folder
// beside it, so a test decides which default files exist by writing them there before the run.
// Output is redirected to files outside the program's folder. Statuses are written as plain
// numbers, as a calling shell would see them.
class CheckProgram : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vyrnak-check-program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "program");
    fs::create_directory(dir_ / "program" / "vyrnak");
    fs::copy_file(VYRNAK_CLI_PATH, program());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path program() const { return dir_ / "program" / "vyrnak-cli"; }

  // The parent folder must exist already; this creates the file only.
  void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  Finished run_program(const fs::path& executable, const std::vector<std::string>& args) {
    vyrnak::test::Streams streams;
    // Both names are the same for each run, so a second run in one test uses the same two files
    // again.
    streams.out = dir_ / "stdout";
    streams.err = dir_ / "stderr";
    return vyrnak::test::run_and_wait(executable, args, streams);
  }

  fs::path dir_;
};

TEST_F(CheckProgram, ChecksTheFilesBesideIt) {
  const fs::path vyrnak = dir_ / "program" / "vyrnak";
  write(vyrnak / "remembered_words.json",
        "{\n  \"phrases\": {\"the old ones\": \"Eld Onis\"},\n  \"words\": {\"Dragon\": "
        "\"Drakon\", \"dragon\": \"Wyrm\"}\n}\n");
  // The three bytes in front are a UTF-8 byte order mark. The check reports an error at 1:1,
  // although the JSON after it is well formed.
  write(vyrnak / "common_words.json", "\xEF\xBB\xBF{\"words\": {}}");
  write(dir_ / "program" / "config.json", "{\"update_manifest_ur\": \"https://x/m.json\"}");
  const Finished finished = run_program(program(), {"--check"});
  // The error in common_words.json alone gives 65; the two warnings would leave 0 without
  // --strict.
  EXPECT_EQ(finished.status, 65);
  const std::string r = (vyrnak / "remembered_words.json").string();
  const std::string c = (vyrnak / "common_words.json").string();
  const std::string k = (dir_ / "program" / "config.json").string();
  const std::string out = finished.out;
  // The start and the end are compared separately, which leaves the text of the byte order mark
  // error open but still fixes the order of the three files.
  EXPECT_TRUE(out.starts_with(r +
                              ":3:13: warning: \"Dragon\" and \"dragon\" on line 3 have the same "
                              "lower-case form \"dragon\"; the one on line 3 wins\n" +
                              c + ":1:1: error: "))
      << out;
  EXPECT_TRUE(out.ends_with("; the whole file is ignored\n" + k +
                            ":1:2: warning: unknown key \"update_manifest_ur\" is ignored; did "
                            "you mean \"update_manifest_url\"?\n"))
      << out;
  EXPECT_EQ(finished.err, "vyrnak-cli: checked 3 files: 1 error, 2 warnings\n");
}

TEST_F(CheckProgram, NothingBesideItIsNoFinding) {
  const Finished finished = run_program(program(), {"--check", "--strict"});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.out, "");
  EXPECT_TRUE(finished.err.starts_with("vyrnak-cli: nothing to check")) << finished.err;
}

TEST_F(CheckProgram, NamedFilesInsteadOfTheDefaults) {
  write(dir_ / "program" / "config.json", "[]");  // not checked: files are named
  fs::create_directory(dir_ / "mine");
  const fs::path mine = dir_ / "mine" / "common_words.json";
  // The finding points at the value, not the key: "sun" begins at column 12 and the 1 stands at
  // column 19.
  write(mine, "{\"words\": {\"sun\": 1}}");
  const Finished finished = run_program(VYRNAK_CLI_PATH, {"--check", "--strict", mine.string()});
  // There is only a warning, so 65 comes from --strict.
  EXPECT_EQ(finished.status, 65);
  EXPECT_EQ(finished.out, mine.string() +
                              ":1:19: warning: the value of \"sun\" is a number, not a text; the "
                              "entry is ignored\n");
  EXPECT_EQ(finished.err, "vyrnak-cli: checked 1 file: 0 errors, 1 warning\n");
  const Finished missing =
      run_program(VYRNAK_CLI_PATH, {"--check", (dir_ / "none" / "config.json").string()});
  // A file that is named must be readable; a default file may be absent and still give 0.
  EXPECT_EQ(missing.status, 66);
}

}  // namespace
