// The on-demand update check behind "Check for Updates": manifest, update dialog, download
// (directly or inside a ZIP archive), minisign verification and the hand-off to the installer;
// with the pieces tests reach directly: the request's identity, the update dialog's position
// rule, and the texts of its boxes.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <cstdint>
#include <string>

#include "app_identity.h"
#include "http_client.h"

class QLabel;
class QPushButton;

namespace vyrnak::app {

class Desktop;
class UpdateHost;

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

class OnDemandCheck {
 public:
  // Limits of the check's requests; tests shorten them and trust their own server.
  struct Tuning {
    HttpLimits manifest;  // 15 s per wait, 60 s in all, 1 MiB
    HttpLimits download{std::chrono::milliseconds(15'000), std::chrono::milliseconds(0),
                        qint64(1) << 30};  // no overall limit: a large installer takes time
    HttpLimits signature{std::chrono::milliseconds(15'000), std::chrono::milliseconds(60'000),
                         64 * 1024};
    std::uint64_t max_extracted_bytes = std::uint64_t(2) << 30;
    std::uint64_t max_archive_entries = 10'000;
    QList<QSslCertificate> extra_ca_certificates;
    // How long the manifest request waits before it offers its Cancel.
    std::chrono::milliseconds cancel_after{1000};
  };

  explicit OnDemandCheck(UpdateHost& host) : host_(host) {}

  // The whole check, from the busy pointer to the installer started and the window closed, or
  // to the box that says why not. Nothing escapes.
  void run();

  // config.json's "update_manifest_url" read afresh, else the default on the maker's host.
  QString manifest_url() const;
  // The update dialog, centred on the host's window: whether Yes was chosen.
  bool show_update_dialog(const QString& version_text, const QString& notes_url);

  Tuning tuning;
  // The version offers are compared with and that the boxes name; tests fix their own.
  QString installed_version = QString::fromUtf8(CURRENT_VERSION);

 private:
  UpdateHost& host_;
};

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
               Desktop& desktop,
               const QString& installed_version = QString::fromUtf8(CURRENT_VERSION));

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
QString update_dialog_message(const QString& version_text, const QString& installed_version =
                                                               QString::fromUtf8(CURRENT_VERSION));

}  // namespace vyrnak::app
