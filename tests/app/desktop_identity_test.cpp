// The program names its desktop entry and carries its icon; the desktop entry and the metainfo
// in packaging/ agree with the names the program gives itself.
#include <QGuiApplication>
#include <QIcon>
#include <QRegularExpression>
#include <QSize>

#include <gtest/gtest.h>

#include "desktop_identity.h"
#include "test_files.h"
#include "vyrnak/version.h"

namespace vyrnak::app {
namespace {

// Checks that the names and icon the program gives itself at run time agree with those its
// packaging files declare. ID, taken from DESKTOP_FILE_NAME, is both the expected value and the
// stem of the file names read, so renaming the program without renaming those files fails here.
// The entry and the icon file are read from packaging/ itself, the metainfo from the build's
// output.
const QString ID = QString::fromLatin1(DESKTOP_FILE_NAME);

QString packaging_file(const QString& name) {
  return QStringLiteral(VYRNAK_PACKAGING_DIR "/") + name;
}

// The files the build makes from packaging/'s templates.
QString built_packaging_file(const QString& name) {
  return QStringLiteral(VYRNAK_BUILT_PACKAGING_DIR "/") + name;
}

// The value of key in the [Desktop Entry] group, or a null text.
QString entry_value(const QString& entry, const QString& key) {
  // Escaping keeps the key literal, and the multiline option lets ^ and $ match at each line.
  // Since the key must start the line and be followed at once by "=", "Name" matches neither
  // "GenericName=" nor "Name[de]=".
  const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(entry);
  return match.hasMatch() ? match.captured(1) : QString();
}

TEST(DesktopIdentity, TheApplicationNamesItsEntryAndCarriesTheIcon) {
  // This sets application-wide Qt state, so it has to run before the names and the window icon are
  // read back.
  set_desktop_identity();
  EXPECT_EQ(QGuiApplication::desktopFileName(), ID);
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromLatin1(WINDOW_CLASS));
  const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
  for (const int side : {48, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
  EXPECT_FALSE(program_icon().pixmap(48).isNull());
}

TEST(DesktopIdentity, TheDesktopEntryMatchesTheProgram) {
  const QString entry =
      QString::fromUtf8(test::read_all(packaging_file(ID + QStringLiteral(".desktop"))));
  // Stops here on an empty text, which would otherwise fail once for each key below.
  ASSERT_FALSE(entry.isEmpty());
  EXPECT_EQ(entry_value(entry, QStringLiteral("Name")), QStringLiteral("Vyrnak Translator"));
  EXPECT_EQ(entry_value(entry, QStringLiteral("Icon")), ID);
  // Desktops use this key to tie an open window to its entry, so it has to equal the class the
  // program sets as its application name.
  EXPECT_EQ(entry_value(entry, QStringLiteral("StartupWMClass")),
            QString::fromLatin1(WINDOW_CLASS));
  EXPECT_EQ(entry_value(entry, QStringLiteral("Categories")), QStringLiteral("Utility;TextTools;"));
  EXPECT_EQ(entry_value(entry, QStringLiteral("Exec")), QStringLiteral("vyrnak-translator"));
  EXPECT_FALSE(test::read_all(packaging_file(ID + QStringLiteral(".svg"))).isEmpty());
}

TEST(DesktopIdentity, TheMetainfoNamesTheEntryAndBothPrograms) {
  const QByteArray metainfo =
      test::read_all(built_packaging_file(ID + QStringLiteral(".metainfo.xml")));
  EXPECT_TRUE(metainfo.contains("<id>" + ID.toUtf8() + "</id>"));
  EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + ID.toUtf8() +
                                ".desktop</launchable>"));
  EXPECT_TRUE(metainfo.contains("<binary>vyrnak-translator</binary>"));
  EXPECT_TRUE(metainfo.contains("<binary>vyrnak-cli</binary>"));
  // The quote straight after VERSION makes the match exact: a release "1.20" does not satisfy
  // version "1.2".
  EXPECT_TRUE(metainfo.contains(QByteArray("<release version=\"") + VERSION + "\" date=\""));
}

}  // namespace
}  // namespace vyrnak::app
