// The desktop program loads libzip only when it unpacks an update: with the libraries it needs
// in turn it would slow every start. This test program links no libzip of its own, so what it
// finds loaded is what the program loaded.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "update/zip_extract.h"

extern char** environ;

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;

bool libzip_is_loaded() {
  void* const handle = ::dlopen(VYRNAK_LIBZIP_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// Runs the zip tool: zip -q -j ARCHIVE FILE.
bool run_zip(const fs::path& archive, const fs::path& file) {
  std::string program = "zip", quiet = "-q", junk = "-j", to = archive.string(),
              from = file.string();
  char* argv[] = {program.data(), quiet.data(), junk.data(), to.data(), from.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "zip", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ZipLoading, LibzipIsLoadedOnlyWhenAnArchiveIsUnpacked) {
  EXPECT_FALSE(libzip_is_loaded()) << "loaded before any archive";

  const fs::path folder = fs::temp_directory_path() / ("zip-loading-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "out");
  { std::ofstream(folder / "runes.txt", std::ios::binary) << "ᚠᚢᚦ"; }
  ASSERT_TRUE(run_zip(folder / "archive.zip", folder / "runes.txt"));

  const ZipExtraction result = extract_zip(folder / "archive.zip", folder / "out", 1 << 20, 10);
  ASSERT_TRUE(result.ok) << result.error;
  std::ifstream written(folder / "out" / "runes.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "ᚠᚢᚦ");
  EXPECT_TRUE(libzip_is_loaded());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vyrnak::app
