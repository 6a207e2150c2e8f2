// Pieces of the on-demand update check that tests reach directly: the request's identity, the
// update dialog's position rule, and the texts of its boxes.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>

#include <string>

class QLabel;
class QPushButton;

namespace vyrnak::app {

class Desktop;

inline constexpr char UPDATE_BOX_TITLE[] = "Update";
inline constexpr char UPDATE_DIALOG_TITLE[] = "Software Update Available";
inline constexpr char MISSING_VERSION_TEXT[] = "Update manifest is missing a version field.";
inline constexpr char UP_TO_DATE_TEXT[] = "You are up to date.";
inline constexpr char UNREACHABLE_TEXT[] = "Could not reach the update server.";
inline constexpr char CHECK_FAILED_TEXT[] = "Update check failed.";
inline constexpr char CHECK_FAILED_LOG[] = "Update check failed";
inline constexpr char DOWNLOAD_FAILED_TEXT[] = "Download failed.";
inline constexpr char START_FAILED_TEXT[] = "Could not start the installer.";
inline constexpr char VERIFICATION_FAILED_TEXT[] =
    "The installer failed verification and was not started.";

// "VyrnakTranslator/" + CURRENT_VERSION + " (Windows)", on every platform.
QString update_user_agent();

// Where the update dialog goes: centred on the main window (halves with the remainder dropped),
// a negative coordinate becoming 0.
QPoint update_dialog_position(const QPoint& main_top_left, const QSize& main_size,
                              const QSize& dialog_size);

// The modal "Software Update Available" dialog. Yes accepts; No, Escape and the window
// manager's close button reject. The "Patch Notes" link opens notes_url through the desktop
// (http and https addresses only) and leaves the dialog open.
class UpdateDialog : public QDialog {
 public:
  UpdateDialog(QWidget* owner, const QString& version_text, const QString& notes_url,
               Desktop& desktop);

  QLabel* message_label() const { return message_; }
  QLabel* notes_link() const { return notes_; }
  QPushButton* yes_button() const { return yes_; }
  QPushButton* no_button() const { return no_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString notes_url_;
  Desktop& desktop_;
  QLabel* message_ = nullptr;
  QLabel* notes_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
};

// The dialog's message: the six lines, with the current and the offered version.
QString update_dialog_message(const QString& version_text);

}  // namespace vyrnak::app
