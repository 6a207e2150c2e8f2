// The facade's one store reads the override files from the folder "vyrnak" beside
// the program, once. This test binary has an output folder of its own for that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vyrnak/translator.h"

namespace vyrnak {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  ASSERT_TRUE(file.good()) << path;
}

TEST(Store, ReadsTheOverrideFilesBesideTheProgramOnce) {
  const fs::path dir = _safe_dir();
  const fs::path program_dir = fs::read_symlink("/proc/self/exe").parent_path();
  ASSERT_EQ(dir, program_dir / "vyrnak");
  // Only this binary lives there, so the files disturb no other test.
  ASSERT_EQ(program_dir.filename(), "facade-store");
  fs::create_directories(dir);
  write_file(dir / "common_words.json", R"({"words": {"Rock": "xyzzy"}})");
  write_file(dir / "remembered_words.json", R"({"words": {"sun": "plugh"}})");

  EXPECT_EQ(roman_to_english("Xyzzy plugh petra").english, "Rock sun stone");

  // Edits take effect at the next start only.
  write_file(dir / "common_words.json", R"({"words": {"rock": "frotz"}})");
  EXPECT_EQ(roman_to_english("xyzzy frotz").english, "rock frotz");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vyrnak
