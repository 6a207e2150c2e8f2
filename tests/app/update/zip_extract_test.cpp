/*
 * Checks how an update archive is unpacked and how the installer is then picked from the result.
 * The name tests call confine_entry_name directly with tables of input and expected output. The
 * fixture tests write an archive into a temporary folder, unpack it in that same folder and
 * compare what is on disk with the reported ok, error and skipped values. The last tests cover the
 * steps after unpacking: collecting the .exe files and choosing one of them.
 */
#include "update/zip_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

#include "update_test_support.h"

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ZipEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Both slashes separate components, and empty, "." and ".." components are dropped, not resolved:
// "a/../../b" gives "a/b", because ".." does not take "a" away. An empty result means that nothing
// usable is left of the name.
TEST(ConfineEntryName, KeepsEveryEntryInsideTheFolder) {
  struct Row {
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"setup.exe", "setup.exe"},
      {"dir/setup.exe", "dir/setup.exe"},
      {"dir\\sub\\setup.exe", "dir/sub/setup.exe"},
      {"../../etc/passwd", "etc/passwd"},
      {"a/../../b", "a/b"},
      {"/abs/path.exe", "abs/path.exe"},
      {"\\\\server\\share\\x.exe", "server/share/x.exe"},
      {"C:\\Windows\\evil.exe", "Windows/evil.exe"},
      {"c:evil.exe", "evil.exe"},
      {"C:/x/./y//z", "x/y/z"},
      {"1:/x", "1_/x"},  // not a drive letter: a component "1:" whose colon is made safe
      {"dir/", "dir"},
      {"..", ""},
      {"./", ""},
      {"", ""},
      {"C:", ""},
      {"a..b/..c", "a..b/..c"},
      // A drive letter that would lead the name after the first is dropped too.
      {"/C:", ""},
      {"/C:/x.exe", "x.exe"},
      {"../D:evil.exe", "evil.exe"},
      {"C:D:evil.exe", "evil.exe"},
      {"C:\\D:\\evil.exe", "evil.exe"},
      {"./C:..\\x", "x"},
      {"dir/C:x", "dir/C_x"},  // inside the name a colon is only a character, made safe
  };
  for (const Row& row : rows) EXPECT_EQ(confine_entry_name(row.name), row.expected) << row.name;
}

// A device name is matched without regard to case and up to its first dot, so "Aux.tar.gz" gets
// the underscore in front while "CONSOLE" and "COM10" stay. Forbidden characters, control
// characters and a dot or space at a component's end become "_".
TEST(ConfineEntryName, MakesEachComponentOneThatWindowsWritesAsItIs) {
  struct Row {
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"CON", "_CON"},
      {"con", "_con"},
      {"nul.txt", "_nul.txt"},
      {"sub/COM1.exe", "sub/_COM1.exe"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"PRN", "_PRN"},
      {"lpt9.exe", "_lpt9.exe"},
      {"COM0", "_COM0"},
      {"COM\xC2\xB9.exe", "_COM\xC2\xB9.exe"},  // COM with a superscript one
      {"CONIN$", "_CONIN$"},
      {"NUL .txt", "_NUL .txt"},
      {"CON/setup.exe", "_CON/setup.exe"},
      {"setup.exe.", "setup.exe_"},
      {"setup.exe ", "setup.exe_"},
      {"dir./x", "dir_/x"},
      {"setup.exe:stream", "setup.exe_stream"},
      {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
      {"tab\there", "tab_here"},
      {"del\x7F", "del_"},
      {"c1\xC2\x85next", "c1_next"},
      {"caf\xC3\xA9.exe", "caf\xC3\xA9.exe"},  // non-ASCII stays
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"xCON", "xCON"},
      {"_CON", "_CON"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(confine_entry_name(row.name), row.expected) << row.name;
    // Confining a name that is already confined must change nothing; otherwise a second pass would
    // lead to a different file.
    EXPECT_EQ(confine_entry_name(row.expected), row.expected) << row.name << ": not stable";
  }
}

// Each test gets its own root with the extraction folder one level below it. The archive lies
// inside the extraction folder, so it shows up in the file lists and an entry can collide with it.
class ZipExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    folder_ = root_ / "VyrnakUpdate_test";
    fs::create_directories(folder_);
    archive_ = folder_ / "Vyrnak_Translator_6.2.0.zip";
  }

  // Walks root_ and not folder_, so that a file written one level too high is listed as well.
  // Links count as files, plain directories are left out, and the sort makes up for the
  // unspecified order of directory iteration.
  std::vector<std::string> relative_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file() || e.is_symlink())
        out.push_back(fs::relative(e.path(), root_).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  QTemporaryDir dir_;
  fs::path root_, folder_, archive_;
};

// The full list of files is compared, so an entry written elsewhere under the root fails the test
// just as a missing one does. Confined names are not reported as skipped.
TEST_F(ZipExtract, ClimbingAbsoluteDriveAndBackslashEntriesLandInsideTheFolder) {
  test::write_zip(archive_, {{"../../escape.txt", "a"},
                             {"/abs/rooted.txt", "b"},
                             {"C:\\Windows\\drive.txt", "c"},
                             {"dir\\sub\\back.exe", "d"},
                             {"dir/./plain.txt", "e"}});
  const ZipExtraction x = extract_zip(archive_, folder_);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_THAT(relative_files(),
              ElementsAre("VyrnakUpdate_test/Vyrnak_Translator_6.2.0.zip",
                          "VyrnakUpdate_test/Windows/drive.txt", "VyrnakUpdate_test/abs/rooted.txt",
                          "VyrnakUpdate_test/dir/plain.txt", "VyrnakUpdate_test/dir/sub/back.exe",
                          "VyrnakUpdate_test/escape.txt"));
  EXPECT_EQ(read_bytes(folder_ / "dir/sub/back.exe"), "d");
  EXPECT_THAT(x.skipped, IsEmpty());
}

// Six entries give five files: "setup.exe." and "setup.exe " are different names in the archive
// but both become "setup.exe_".
TEST_F(ZipExtract, NamesThatWindowsRewritesAreWrittenMadeSafe) {
  test::write_zip(archive_, {{"CON", "a"},
                             {"nul.txt", "b"},
                             {"sub/COM1.exe", "c"},
                             {"setup.exe.", "d"},
                             {"setup.exe ", "e"},
                             {"setup.exe:stream", "f"}});
  const ZipExtraction x = extract_zip(archive_, folder_);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_THAT(relative_files(),
              ElementsAre("VyrnakUpdate_test/Vyrnak_Translator_6.2.0.zip", "VyrnakUpdate_test/_CON",
                          "VyrnakUpdate_test/_nul.txt", "VyrnakUpdate_test/setup.exe_",
                          "VyrnakUpdate_test/setup.exe_stream", "VyrnakUpdate_test/sub/_COM1.exe"));
  EXPECT_EQ(read_bytes(folder_ / "setup.exe_"), "e");  // the later of the two that meet
  // The installer search sees the names as written.
  std::vector<std::string> names;
  for (const fs::path& p : collect_exe_files(folder_))
    names.push_back(fs::relative(p, folder_).generic_string());
  // "setup.exe_" and "setup.exe_stream" no longer end in .exe, so only the renamed COM1 file is
  // found.
  EXPECT_THAT(names, ElementsAre("sub/_COM1.exe"));
}

// Leaving out a link is not a failure: ok stays true, the entry is reported in skipped, and the
// entry after it is still unpacked.
TEST_F(ZipExtract, SymbolicLinkEntriesAreNeverCreated) {
  test::write_zip(archive_, {{"link.exe", "/bin/sh", ZipEntry::symlink}, {"real.exe", "MZ"}});
  const ZipExtraction x = extract_zip(archive_, folder_);
  ASSERT_TRUE(x.ok) << x.error;
  // symlink_status looks at the link itself, so the check would also catch a link whose target
  // does not exist.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "link.exe")));
  ASSERT_EQ(x.skipped.size(), 1u);
  EXPECT_THAT(x.skipped[0], HasSubstr("link.exe: symbolic link"));
  EXPECT_EQ(read_bytes(folder_ / "real.exe"), "MZ");
}

// "../" and ".." both confine to an empty name, one as a directory and one as a file. These are
// the two skipped entries, and "keep.txt" after them is still written.
TEST_F(ZipExtract, DirectoryEntriesAndEntriesWithNothingLeftAreHandled) {
  test::write_zip(archive_, {{"empty_dir", "", ZipEntry::directory},
                             {"../", "", ZipEntry::directory},
                             {"..", "x"},
                             {"keep.txt", "k"}});
  const ZipExtraction x = extract_zip(archive_, folder_);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_TRUE(fs::is_directory(folder_ / "empty_dir"));
  EXPECT_EQ(x.skipped.size(), 2u);
  EXPECT_EQ(read_bytes(folder_ / "keep.txt"), "k");
}

// The archive is being read while its own folder is filled, so an entry with its name must not
// overwrite it. The entry behind it shows that unpacking goes on.
TEST_F(ZipExtract, AnEntryNamedLikeTheArchiveDoesNotReplaceIt) {
  test::write_zip(archive_, {{"Vyrnak_Translator_6.2.0.zip", "not a zip"}, {"after.exe", "MZ"}});
  const std::string before = read_bytes(archive_);
  const ZipExtraction x = extract_zip(archive_, folder_);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(read_bytes(archive_), before);
  EXPECT_EQ(read_bytes(folder_ / "after.exe"), "MZ");
}

// The limit holds for the sum of the entries: 3000 bytes fit into 5000, but 3000 + 3000 do not. A
// limit of exactly 6000 passes, so only going beyond it is an error. The second run uses the same
// folder, so whatever the first one left there must not stop it.
TEST_F(ZipExtract, StopsOnceTheExtractedBytesExceedTheLimit) {
  test::write_zip(archive_,
                  {{"first.bin", std::string(3000, 'a')}, {"second.bin", std::string(3000, 'b')}});
  const ZipExtraction x = extract_zip(archive_, folder_, 5000);
  EXPECT_FALSE(x.ok);
  EXPECT_THAT(x.error, HasSubstr("more than 5000 bytes"));
  EXPECT_TRUE(extract_zip(archive_, folder_, 6000).ok);
}

TEST_F(ZipExtract, ACompressedBombIsStoppedWhileStreaming) {
  // Deflate makes 50 MB of zeros a tiny archive; the limit stops it long before the end.
  test::write_zip(archive_, {{"bomb.bin", std::string(50 * 1024 * 1024, '\0')}});
  // The archive itself has to be smaller than the limit, or the test would not show that unpacked
  // bytes are what counts.
  ASSERT_LT(fs::file_size(archive_), 1024u * 1024u);
  const ZipExtraction x = extract_zip(archive_, folder_, 1024 * 1024);
  EXPECT_FALSE(x.ok);
  // file_size throws for a missing file, so this also expects the partly written file to be there.
  EXPECT_LE(fs::file_size(folder_ / "bomb.bin"), 1024u * 1024u);
}

TEST_F(ZipExtract, NotAnArchiveOrAConflictingEntryFailsWithAReason) {
  test::write_bytes(archive_, "this is not a zip");
  ZipExtraction x = extract_zip(archive_, folder_);
  EXPECT_FALSE(x.ok);
  EXPECT_THAT(x.error, HasSubstr("could not be opened"));

  // write_zip truncates, so the text written above is gone. Here "a" becomes a file first, and
  // "a/b.exe" then needs a directory of that name.
  test::write_zip(archive_, {{"a", "file"}, {"a/b.exe", "under a file"}});
  x = extract_zip(archive_, folder_);
  EXPECT_FALSE(x.ok);
  EXPECT_THAT(x.error, HasSubstr("a/b.exe"));

  x = extract_zip(root_ / "missing.zip", folder_);
  EXPECT_FALSE(x.ok);
}

// The archive lists the deepest file first, so the expected order comes from the search and not
// from the entries. The extension is compared without regard to case and must be the last one,
// which leaves out "not_exe.exe.txt".
TEST_F(ZipExtract, CollectsExeFilesDepthFirstWithAFoldersOwnFilesFirst) {
  test::write_zip(archive_, {{"sub/deeper/third.exe", "3"},
                             {"sub/second.EXE", "2"},
                             {"sub/readme.txt", "r"},
                             {"first.exe", "1"},
                             {"sub/deeper/not_exe.exe.txt", "n"}});
  ASSERT_TRUE(extract_zip(archive_, folder_).ok);
  std::vector<std::string> names;
  for (const fs::path& p : collect_exe_files(folder_))
    names.push_back(fs::relative(p, folder_).generic_string());
  EXPECT_THAT(names, ElementsAre("first.exe", "sub/second.EXE", "sub/deeper/third.exe"));
}

// Covers a link to a directory and a link to a file, both leading out of the folder. A folder that
// does not exist gives an empty list, not an exception.
TEST_F(ZipExtract, CollectionDoesNotFollowSymbolicLinks) {
  fs::create_directories(root_ / "outside");
  test::write_bytes(root_ / "outside/evil.exe", "x");
  fs::create_directory_symlink(root_ / "outside", folder_ / "linked");
  fs::create_symlink(root_ / "outside/evil.exe", folder_ / "link.exe");
  EXPECT_THAT(collect_exe_files(folder_), IsEmpty());
  EXPECT_THAT(collect_exe_files(root_ / "no such folder"), IsEmpty());
}

// Two paths match when case is ignored, and the earlier one wins even though the later has the
// exact spelling. With no match the first path is taken; only an empty list gives no installer.
TEST(ChooseInstaller, PrefersTheLocalNameIgnoringCaseElseTheFirst) {
  const std::vector<fs::path> found = {"/t/other.exe", "/t/sub/VYRNAK_TRANSLATOR_SETUP_6.2.0.EXE",
                                       "/t/sub/Vyrnak_Translator_Setup_6.2.0.exe"};
  EXPECT_EQ(choose_installer(found, "Vyrnak_Translator_Setup_6.2.0.exe"),
            fs::path("/t/sub/VYRNAK_TRANSLATOR_SETUP_6.2.0.EXE"));
  EXPECT_EQ(choose_installer(found, "Vyrnak_Translator_Setup_7.exe"), fs::path("/t/other.exe"));
  EXPECT_EQ(choose_installer({}, "Vyrnak_Translator_Setup_7.exe"), std::nullopt);
}

}  // namespace
}  // namespace vyrnak::app
