/*
 * Checks the file names, addresses and temporary folder used for a downloaded update. The name and
 * address tests compare plain strings built from versions and hosts, while the folder tests create
 * real folders and change the process's TMPDIR for a moment.
 */
#include "update/update_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

namespace vyrnak::app {
namespace {

// Each unsuitable character gives one underscore, while letters, digits, dots, hyphens and
// underscores stay. So "../../x" loses its slashes but keeps its dots, as ".._.._x". A character
// outside the basic plane takes two units in a QString but must still give one underscore.
TEST(UpdateFileNames, UnsafeCharactersBecomeUnderscores) {
  struct Row {
    QString version;
    QString file_version;
  };
  const Row rows[] = {
      {"6.2.0", "6.2.0"},
      {"6.2.0-rc_1", "6.2.0-rc_1"},
      {"../../x", ".._.._x"},
      {"a\\b/c", "a_b_c"},
      {"6 2:0", "6_2_0"},
      {QString::fromUtf8("6.2\xC3\xA9"), "6.2_"},      // é, one character
      {QString::fromUtf8("7\xF0\x9F\x98\x80"), "7_"},  // an emoji: one character, one "_"
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(file_name_version(row.version), row.file_version) << row.version.toStdString();
    EXPECT_EQ(local_installer_name(row.version),
              "Vyrnak_Translator_Setup_" + row.file_version + ".exe");
    EXPECT_EQ(archive_name(row.version), "Vyrnak_Translator_" + row.file_version + ".zip");
  }
}

TEST(UpdateFileNames, ZipIsRecognisedByTheAddressPathEndingInAnyCase) {
  EXPECT_TRUE(names_zip_archive("https://h/x/Setup.zip"));
  EXPECT_TRUE(names_zip_archive("https://h/x/Setup.ZIP"));
  EXPECT_TRUE(names_zip_archive("https://h/x/Setup.Zip"));
  EXPECT_FALSE(names_zip_archive("https://h/x/Setup.exe"));
  // The path alone decides, not the query or the fragment.
  EXPECT_TRUE(names_zip_archive("https://h/x/Setup.zip?dl=1"));
  EXPECT_TRUE(names_zip_archive("https://h/x/x.zip?x=1#top"));
  EXPECT_FALSE(names_zip_archive("https://h/x/a.exe?fmt=.zip"));
  EXPECT_FALSE(names_zip_archive("https://h/x/a.exe#.zip"));
  // A last segment "zip" without the dot is no extension.
  EXPECT_FALSE(names_zip_archive("https://h/x/zip"));
}

TEST(UpdateAddresses, DefaultsLieOnTheMakersHost) {
  const QString host = "https://maker.example";
  EXPECT_EQ(default_manifest_url(host), "https://maker.example/VYrnak/updates/manifest.json");
  EXPECT_EQ(default_notes_url(host, "6.2.0"),
            "https://maker.example/VYrnak/updates/notes/6.2.0.html");
  EXPECT_EQ(default_installer_url(host, "6.2.0"),
            "https://maker.example/VYrnak/updates/releases/Vyrnak_Translator_Setup_6.2.0.exe");
  // A hostile version text stays one path segment.
  EXPECT_EQ(default_notes_url(host, "1/../../x?y#z"),
            "https://maker.example/VYrnak/updates/notes/1%2F..%2F..%2Fx%3Fy%23z.html");
}

TEST(UpdateAddresses, SignatureAddressAppendsToThePathOnly) {
  struct Row {
    const char* file;
    const char* signature;
  };
  const Row rows[] = {
      {"https://h/r/Setup.exe", "https://h/r/Setup.exe.minisig"},
      {"https://h/r/Setup.zip?token=a%2Fb&x=1", "https://h/r/Setup.zip.minisig?token=a%2Fb&x=1"},
      {"http://h:8080/r/a%20b.exe#frag", "http://h:8080/r/a%20b.exe.minisig#frag"},
      {"https://h", "https://h/.minisig"},
  };
  // The fully encoded form keeps escapes such as %2F visible, so a changed escape would fail the
  // comparison.
  for (const Row& row : rows)
    EXPECT_EQ(signature_url(QUrl(row.file)).toString(QUrl::FullyEncoded), row.signature)
        << row.file;
}

TEST(UpdateFolder, IsNewPrivateAndStays) {
  QString error;
  const auto first = create_update_folder(&error);
  const auto second = create_update_folder(&error);
  // Stops the test here on failure, since the lines below dereference both results.
  ASSERT_TRUE(first && second) << error.toStdString();
  EXPECT_NE(*first, *second);
  for (const QString& path : {*first, *second}) {
    const QFileInfo info(path);
    EXPECT_TRUE(info.isDir());
    EXPECT_TRUE(info.fileName().startsWith("VyrnakUpdate_"));
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The mask picks the group and other bits, and the result must be empty: only the owner has
    // access.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    QDir(path).removeRecursively();  // the program leaves it; the test cleans up after itself
  }
}

TEST(UpdateFolder, AMissingTemporaryFolderIsAFailureNeverTheRootOrTheCurrentFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray saved = qgetenv("TMPDIR");
  // Lists hidden entries too. The listings are compared before and after the call, so folders that
  // were already there do not matter.
  const auto update_folders_in = [](const QString& folder) {
    return QDir(folder).entryList({"VyrnakUpdate_*"}, QDir::AllEntries | QDir::Hidden);
  };
  const QStringList at_root = update_folders_in("/");
  const QStringList here = update_folders_in(QDir::currentPath());
  // The folder is not created, and the line break in its name lets the test see how the error text
  // shows it.
  qputenv("TMPDIR", QFile::encodeName(dir.filePath("missing\nfolder")));
  QString error;
  const auto folder = create_update_folder(&error);
  // TMPDIR belongs to the whole process, so it is put back before the checks. A variable that was
  // not set must be removed, because qputenv() with a null value leaves it set but empty.
  qputenv("TMPDIR", saved);
  if (saved.isNull()) qunsetenv("TMPDIR");
  // The message is built only when the expectation fails, which is when folder holds a value to
  // dereference.
  EXPECT_FALSE(folder) << folder->toStdString();
  EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();
  EXPECT_TRUE(error.contains("missing\\nfolder")) << error.toStdString();  // made printable
  EXPECT_EQ(update_folders_in("/"), at_root);
  EXPECT_EQ(update_folders_in(QDir::currentPath()), here);
}

}  // namespace
}  // namespace vyrnak::app
