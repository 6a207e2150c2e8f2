// A temporary folder for history files, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vyrnak/history.h"

namespace vyrnak::test {

// Gives each test a fresh folder under /tmp, deleted with its contents afterwards, and the path of
// a history file in it that does not exist yet; the byte helpers are public and static so that
// code outside a test body can use them too.
class HistoryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern is a writable array.
    char pattern[] = "/tmp/vyrnak-history-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path file() const { return folder_ / history::HISTORY_FILE; }

 public:
  static std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 protected:
  std::filesystem::path folder_;
};

}  // namespace vyrnak::test
