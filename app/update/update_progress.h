// The progress dialog of the update checks' waits (the manifest, the download, the signature),
// with its Cancel. It is the only window that takes input while a request waits
// (HttpRequest::usable_window), so that the main window can still be closed from the window
// manager. Cancel, Escape (the dialog's own shortcut) and the dialog's close button all cancel
// the wait.
#pragma once

#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <chrono>

namespace vyrnak::app {

// The status and the progress dialog while a manifest request waits.
inline constexpr char CHECKING_TEXT[] = "Checking for updates…";

class UpdateProgress {
 public:
  // Shown once the wait has lasted show_after (at once when zero), busy until progress is told.
  UpdateProgress(QWidget* window, const QString& object_name, const QString& text,
                 std::chrono::milliseconds show_after = std::chrono::milliseconds(0));
  ~UpdateProgress();
  UpdateProgress(const UpdateProgress&) = delete;
  UpdateProgress& operator=(const UpdateProgress&) = delete;

  QWidget* widget() { return dialog_; }
  // Also true once the window, and the dialog with it, is gone.
  bool cancelled() const { return !dialog_ || dialog_->wasCanceled(); }

  // The download's progress; false once the wait was cancelled.
  bool show_download(qint64 received, qint64 total);
  // A wait without a known end, such as the signature check.
  void show_busy(const QString& text);

 private:
  // The window owns it; it goes with the window when the window goes first.
  QPointer<QProgressDialog> dialog_;
  QLocale locale_;
};

}  // namespace vyrnak::app
