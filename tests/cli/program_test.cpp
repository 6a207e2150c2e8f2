// Real runs of the built vyrnak-cli: what only a process shows (a closed pipe,
// the exit status, the descriptors).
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

class Program : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vyrnak-cli-program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs the program with standard input from a file. Standard output goes to a file
  // that is read back, or to the descriptor out_fd, or to out_path (not read back).
  Finished run_program(const std::vector<std::string>& args, const std::string& input,
                       int out_fd = -1, const std::string& out_path = "") {
    vyrnak::test::Streams streams;
    streams.in = file("stdin", input);
    streams.out_fd = out_fd;
    streams.read_out = out_fd < 0 && out_path.empty();
    streams.out = streams.read_out ? dir_ / "stdout" : fs::path(out_path);
    streams.err = dir_ / "stderr";
    return vyrnak::test::run_and_wait(VYRNAK_CLI_PATH, args, streams);
  }

  fs::path dir_;
};

TEST_F(Program, TranslatesStandardInput) {
  const Finished finished = run_program({}, "The first power.");
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.out,
            "[Vyrnak Roman]\nTe primum potencee·.\n\n[Vyrnak Glyphs]\nᛏᛖ ᛈᚱᛁᛗᚢᛗ ᛈᛟᛏᛖᚾᚲᛖᛖ·.\n");
  EXPECT_EQ(finished.err, "");
}

TEST_F(Program, AClosedPipeGives74Quietly) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);  // no reader at all: the first write fails
  const Finished finished = run_program({}, "The first power.\n", pipe_ends[1]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(finished.status, 74) << "a signal would leave no exit status";
  EXPECT_EQ(finished.err, "");
}

TEST_F(Program, AFullDeviceGives74WithAMessage) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Finished finished = run_program({"--from-roman"}, "clame", -1, "/dev/full");
  EXPECT_EQ(finished.status, 74);
  EXPECT_EQ(finished.err, "vyrnak-cli: cannot write standard output: No space left on device\n");
}

TEST_F(Program, AFileThatCannotBeReadGives66) {
  const fs::path missing = dir_ / "missing.txt";
  const Finished finished = run_program({missing.string()}, "");
  EXPECT_EQ(finished.status, 66);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err,
            "vyrnak-cli: cannot read '" + missing.string() + "': No such file or directory\n");
}

TEST_F(Program, InvalidUtf8Gives65WithTheOffset) {
  const Finished finished = run_program({"--glyphs"}, "The first \xC1\xBF power.");
  EXPECT_EQ(finished.status, 65);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err,
            "vyrnak-cli: standard input is not valid UTF-8: bad sequence at byte 10\n");
}

TEST_F(Program, LargeInputComesThroughWhole) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "Te lhar es etm. Clame!\n";
  const Finished finished = run_program({"--from-roman"}, input);
  EXPECT_EQ(finished.status, 0);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "The tongue is it. Claim!\n";
  EXPECT_EQ(finished.out, expected);
}

// A file of several MiB is read in parts side by side, as standard input and as a named
// file: numbered lines show any part out of place, lost or read twice.
TEST_F(Program, LargeFilesAreReadWholeAndInOrder) {
  std::string input;
  std::string expected;
  for (int i = 0; input.size() < (std::size_t{9} << 20) + 12345; ++i) {
    input += std::to_string(i) + " Te lhar es etm.\n";
    expected += std::to_string(i) + " The tongue is it.\n";
  }
  const Finished from_standard_input = run_program({"--from-roman"}, input);
  EXPECT_EQ(from_standard_input.status, 0);
  EXPECT_TRUE(from_standard_input.out == expected);
  const Finished from_file = run_program({"--from-roman", file("named.txt", input).string()}, "");
  EXPECT_EQ(from_file.status, 0);
  EXPECT_TRUE(from_file.out == expected);
}

}  // namespace
