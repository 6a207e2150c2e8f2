// Text files in and out of the window: one file read into Input, Output saved to a file.
#pragma once

#include <QString>

#include <variant>

class QWidget;

namespace vyrnak::app {

// Larger files are refused before anything is read: the boxes are not made for them.
inline constexpr qint64 MOST_TEXT_FILE_BYTES = qint64(64) << 20;

// Why a file was not read, as a box shows it: the file's name (printable) and the reason.
struct TextFileRefusal {
  QString message;
};

// The whole of a regular file of at most MOST_TEXT_FILE_BYTES as UTF-8 (a leading byte order
// mark dropped), or the refusal: not valid UTF-8 (with the byte offset of the first bad
// sequence), too large, a folder, not a regular file, not readable.
std::variant<QString, TextFileRefusal> read_text_file(const QString& path);

// Writes text as UTF-8 through a temporary file renamed over path, so that a failure leaves
// an existing file as it was. The reason of a failure (naming the file), or an empty text.
QString save_text_file(const QString& path, const QString& text);

// The file's name as a box shows it: quoted, native separators, made printable.
QString shown_file_name(const QString& path);

// The file dialogs of the window; tests hand the window their own.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A file to open, starting in folder; empty when cancelled.
  virtual QString open_file(QWidget* parent, const QString& title, const QString& folder) = 0;
  // A file to save into, starting in folder; the dialog asks before overwriting. Empty when
  // cancelled.
  virtual QString save_file(QWidget* parent, const QString& title, const QString& folder) = 0;
  // The same for another kind of file: start is a folder or a suggested file, filter the
  // dialog's name filter, suffix what a name typed without one receives.
  virtual QString save_file_as(QWidget* parent, const QString& title, const QString& start,
                               const QString& filter, const QString& suffix) {
    static_cast<void>(filter);
    static_cast<void>(suffix);
    return save_file(parent, title, start);
  }
};

// QFileDialog's dialogs.
class RealFileDialogs : public FileDialogs {
 public:
  QString open_file(QWidget* parent, const QString& title, const QString& folder) override;
  QString save_file(QWidget* parent, const QString& title, const QString& folder) override;
  QString save_file_as(QWidget* parent, const QString& title, const QString& start,
                       const QString& filter, const QString& suffix) override;
};

}  // namespace vyrnak::app
