/*
 * Drives one cancellable progress dialog through a wait: busy at first, a measured bar while a
 * download reports its sizes, and busy again for work without a known end.
 */
#include "update_progress.h"

#include <algorithm>

#include "on_demand_update.h"

namespace vyrnak::app {

UpdateProgress::UpdateProgress(QWidget* window, const QString& object_name, const QString& text,
                               std::chrono::milliseconds show_after)
    : dialog_(new QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, window)) {
  dialog_->setObjectName(object_name);
  dialog_->setWindowTitle(QString::fromUtf8(UPDATE_BOX_TITLE));
  // Reaching the maximum must neither hide nor reset the dialog, since another phase may follow
  // the download.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  // The dialog shows itself once the time has passed, from the wait's event loop.
  dialog_->setMinimumDuration(static_cast<int>(show_after.count()));
  dialog_->setValue(0);
}

UpdateProgress::~UpdateProgress() { delete dialog_; }

bool UpdateProgress::show_download(qint64 received, qint64 total) {
  if (cancelled()) return false;
  QString text = QStringLiteral("Downloading the update…\n") + locale_.formattedDataSize(received);
  if (total > 0) {
    text += QStringLiteral(" of ") + locale_.formattedDataSize(total);
    dialog_->setMaximum(1000);
    // In thousandths, as byte counts can exceed an int: 3 MB of 12 MB gives 250.
    dialog_->setValue(static_cast<int>(std::min<qint64>(received, total) * 1000 / total));
  }
  dialog_->setLabelText(text);
  return !cancelled();
}

void UpdateProgress::show_busy(const QString& text) {
  if (!dialog_) return;
  // Equal limits turn the bar back into a busy indicator.
  dialog_->setRange(0, 0);
  dialog_->setLabelText(text);
}

}  // namespace vyrnak::app
