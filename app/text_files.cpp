/*
 * Reads and writes whole UTF-8 text files and asks the user for their paths. Reading returns
 * either the text or a refusal worded for the user, and goes from cheap checks on the file's type
 * and size to checks on the bytes themselves. Saving goes through a temporary file, so a failed
 * save leaves the earlier file as it was. The dialogs only return a path; reading or writing it is
 * up to the caller.
 */
#include "text_files.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <string_view>

#include "printable.h"
#include "vyrnak/text.h"

namespace vyrnak::app {
namespace {

const QString TEXT_FILTER = QStringLiteral("Text files (*.txt);;All files (*)");

TextFileRefusal refused(const QString& path, const QString& reason) {
  return {shown_file_name(path) + QLatin1Char(' ') + reason};
}

}  // namespace

QString shown_file_name(const QString& path) {
  return QLatin1Char('\'') + printable(QDir::toNativeSeparators(path)) + QLatin1Char('\'');
}

std::variant<QString, TextFileRefusal> read_text_file(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return refused(path, QStringLiteral("is a folder, not a text file."));
  if (!info.exists())
    return refused(path, QStringLiteral("cannot be read: there is no such file."));
  // Checked before opening, since reading a pipe could block and a device may have no end.
  if (!info.isFile())
    return refused(path, QStringLiteral("is not a regular file (a device or a pipe)."));
  if (info.size() > MOST_TEXT_FILE_BYTES)
    return refused(path, QStringLiteral("is larger than 64 MiB."));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return refused(path, QStringLiteral("cannot be read: ") + printable(file.errorString()));
  // The file may have grown since its size was taken.
  const QByteArray bytes = file.read(MOST_TEXT_FILE_BYTES + 1);
  if (file.error() != QFileDevice::NoError)
    return refused(path, QStringLiteral("cannot be read: ") + printable(file.errorString()));
  // The read asks for one byte more than the limit, so a file that is too large shows here instead
  // of being cut off silently.
  if (bytes.size() > MOST_TEXT_FILE_BYTES)
    return refused(path, QStringLiteral("is larger than 64 MiB."));
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // Has to come before the conversion: QString::fromUtf8 puts replacement characters in the place
  // of bad bytes, and a later save would write those over the user's data.
  if (const auto bad = text::first_invalid_utf8(view))
    return refused(path, QStringLiteral("is not valid UTF-8: bad sequence at byte %1.")
                             .arg(static_cast<qulonglong>(*bad)));
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);  // editors on Windows write one
  return text;
}

// Returns an empty string on success, else the message to show.
QString save_text_file(const QString& path, const QString& text) {
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly))
    return shown_file_name(path) + QStringLiteral(" cannot be written: ") +
           printable(file.errorString());
  // A short write counts as a failure, too.
  const bool written = file.write(bytes) == bytes.size();
  // Taken now, so that the message names the write's own error and not what cancelling or
  // committing leaves behind.
  QString reason = printable(file.errorString());
  if (!written) file.cancelWriting();  // the commit below then drops the temporary file
  // After cancelWriting() the commit fails by design, so only a complete write can end in success.
  if (file.commit() && written) return QString();
  // The write went well, so the reason is the commit's.
  if (written) reason = printable(file.errorString());
  return shown_file_name(path) + QStringLiteral(" was not saved: ") + reason;
}

QString RealFileDialogs::open_file(QWidget* parent, const QString& title, const QString& folder) {
  return QFileDialog::getOpenFileName(parent, title, folder, TEXT_FILTER);
}

QString RealFileDialogs::save_file(QWidget* parent, const QString& title, const QString& folder) {
  return QFileDialog::getSaveFileName(parent, title, folder, TEXT_FILTER);
}

QString RealFileDialogs::save_file_as(QWidget* parent, const QString& title, const QString& start,
                                      const QString& filter, const QString& suffix) {
  // A dialog object, because the static QFileDialog functions take no default suffix.
  QFileDialog dialog(parent, title, start, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffix);  // before the question whether to replace a file
  // An empty string tells the caller that the user cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

}  // namespace vyrnak::app
