/*
 * Turns an offered version into the file names and addresses of the on-demand update, and makes
 * the folder its download goes into. Version text reaches a local name through file_name_version
 * and an address through encoded_segment, so one version can be spelled differently in the two.
 * Apart from create_update_folder, the functions just work out text and keep no state.
 */
#include "update_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include "printable.h"

namespace vyrnak::app {
namespace {

bool is_file_name_safe(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
         c == U'.' || c == U'-' || c == U'_';
}

// A "/" or "?" in the version is escaped here: "1.0/x" becomes "1.0%2Fx" and stays one segment.
QString encoded_segment(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString file_name_version(const QString& version_text) {
  QString out;
  // Going by code points turns a character outside the basic plane into one "_", where UTF-16
  // units would give two. Different versions can share a name: "1/2" and "1_2" both give "1_2".
  for (const char32_t c : version_text.toUcs4())
    out += is_file_name_safe(c) ? QChar(c) : QChar('_');
  return out;
}

QString local_installer_name(const QString& version_text) {
  return QStringLiteral("Vyrnak_Translator_Setup_") + file_name_version(version_text) +
         QStringLiteral(".exe");
}

QString archive_name(const QString& version_text) {
  return QStringLiteral("Vyrnak_Translator_") + file_name_version(version_text) +
         QStringLiteral(".zip");
}

bool names_zip_archive(const QUrl& address) {
  return address.path().endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

bool names_zip_archive(const QString& address) {
  return names_zip_archive(QUrl(address.trimmed(), QUrl::TolerantMode));
}

QString default_manifest_url(const QString& maker_host) {
  return maker_host + QString::fromLatin1(MANIFEST_PATH);
}

QString default_notes_url(const QString& maker_host, const QString& version_text) {
  return maker_host + QString::fromLatin1(NOTES_PATH_PREFIX) + encoded_segment(version_text) +
         QStringLiteral(".html");
}

QString default_installer_url(const QString& maker_host, const QString& version_text) {
  return maker_host + QString::fromLatin1(INSTALLER_PATH_PREFIX) + encoded_segment(version_text) +
         QStringLiteral(".exe");
}

QUrl signature_url(const QUrl& file_url) {
  QUrl url = file_url;
  // The path is read and set in encoded form, so that an escaped "%2F" does not turn into a
  // separator. After a host a path must begin with "/", so an address without one ends in
  // "/.minisig".
  QString path = file_url.path(QUrl::FullyEncoded);
  if (path.isEmpty() && !file_url.authority().isEmpty()) path = QStringLiteral("/");
  url.setPath(path + QString::fromLatin1(SIGNATURE_SUFFIX), QUrl::TolerantMode);
  return url;
}

std::optional<QString> create_update_folder(QString* error) {
  const auto fail = [error](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Qt gives an empty path when the temporary folder does not exist; a name template without
  // its folder would then put the new folder at the root or in the current folder.
  const QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QDir::isAbsolutePath(temp) || !QFileInfo(temp).isDir()) {
    QString named = qEnvironmentVariable("TMPDIR");
    if (named.isEmpty()) named = temp;
    return fail(QStringLiteral("The system's folder for temporary files does not exist: \"") +
                printable_capped(named) + QStringLiteral("\"."));
  }
  QTemporaryDir dir(
      QDir(temp).filePath(QString::fromLatin1(UPDATE_FOLDER_PREFIX) + QStringLiteral("XXXXXX")));
  if (!dir.isValid()) {
    return fail(QStringLiteral("Could not create a private folder in %1: %2")
                    .arg(printable(QDir::toNativeSeparators(temp)), dir.errorString()));
  }
  // Without this the folder would be deleted as dir goes out of scope on return; from here on its
  // removal falls to the caller.
  dir.setAutoRemove(false);
  // QTemporaryDir already creates it for the owner only; say so explicitly all the same.
  if (!QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return fail(QStringLiteral("Could not restrict the temporary folder ") + printable(dir.path()));
  return dir.path();
}

}  // namespace vyrnak::app
