// Reading the user's files: regular files only, and only up to a limit.
#include "vyrnak/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

namespace vyrnak {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  // mkdtemp writes the final name over the X's in this string, so it must be mutable, and the path
  // is taken from it only after the call.
  std::string pattern = (fs::temp_directory_path() / "vyrnak-read-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(dir / "ten.json", std::ios::binary) << "0123456789";
  std::ofstream(dir / "empty.json", std::ios::binary);
  // A FIFO without a writer: opening it to read would wait for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  // The link's target is what counts: this device never reaches an end, so it has to be refused by
  // its kind, not by its size.
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink(dir / "ten.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");

  using Fault = FileReadFailure::Fault;
  // Holds either the bytes to be read or the fault; the reason is compared only for a fault. The
  // limit is inclusive: ten bytes pass at 10 and fail at 9, and the message names the limit, not
  // the file's size. A directory is reported as a failed read, with the system's own error text.
  struct Case {
    const char* name;
    std::size_t limit;
    std::variant<std::string, Fault> expected;
    std::string reason;
  };
  const Case cases[] = {
      {"ten.json", 10, std::string("0123456789"), ""},
      {"ten.json", 9, Fault::too_large, "larger than 9 bytes"},
      {"empty.json", 0, std::string(), ""},
      {"link.json", 10, std::string("0123456789"), ""},  // a link to a regular file is fine
      {"fifo.json", CONFIG_MAX_BYTES, Fault::not_regular, "not a regular file"},
      {"zero.json", DICTIONARY_MAX_BYTES, Fault::not_regular, "not a regular file"},
      {"folder.json", 10, Fault::cannot_read, "Is a directory"},
      {"missing.json", 10, Fault::cannot_open, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto read = read_regular_file((dir / c.name).string(), c.limit);
    if (const auto* bytes = std::get_if<std::string>(&c.expected)) {
      // ASSERT stops here on the wrong alternative, where std::get would throw.
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
      EXPECT_EQ(std::get<std::string>(read), *bytes) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<FileReadFailure>(read)) << c.name;
      EXPECT_EQ(std::get<FileReadFailure>(read).fault, std::get<Fault>(c.expected)) << c.name;
      EXPECT_EQ(std::get<FileReadFailure>(read).reason(), c.reason) << c.name;
    }
  }
  // Removes the links themselves and leaves their targets outside the directory alone.
  fs::remove_all(dir);
}

// 1000 stays in bytes because units step by 1024, and a single byte takes the singular.
TEST(SizeText, InTheLargestWholeUnit) {
  EXPECT_EQ(size_text(CONFIG_MAX_BYTES), "64 MiB");
  EXPECT_EQ(size_text(DICTIONARY_MAX_BYTES), "1 GiB");
  EXPECT_EQ(size_text(1), "1 byte");
  EXPECT_EQ(size_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace vyrnak
