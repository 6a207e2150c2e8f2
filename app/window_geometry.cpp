#include "window_geometry.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vyrnak::app {
namespace {

// Fits the window again when it is shown, and once more when its frame is known: a window
// manager frames the window some time after it is shown (a move or a paint tells), and may
// have placed it so that the frame runs over an edge of the screen.
class FitWhenShown : public QObject {
 public:
  explicit FitWhenShown(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (done_ || (type != QEvent::Show && type != QEvent::UpdateRequest && type != QEvent::Move &&
                  type != QEvent::Resize))
      return false;
    const QWindow* handle = window_->windowHandle();
    const QScreen* screen = window_->screen();
    if (handle == nullptr || screen == nullptr || !window_->isVisible()) return false;
    if (window_->isMaximized() || window_->isFullScreen()) return false;
    const QRect now = window_->geometry();
    const QMargins frame = handle->frameMargins();
    const QRect fitted = fitted_window_geometry(now, frame, screen->availableGeometry());
    if (type == QEvent::Show) {
      // Not placed yet: a move now would take the placing from the window manager.
      if (fitted.size() != now.size()) window_->resize(fitted.size());
      return false;
    }
    // Without a frame yet, wait for the window manager a while (some draw none at all).
    if (frame.isNull() && ++unframed_events_ < MOST_UNFRAMED_EVENTS) return false;
    done_ = true;
    if (fitted != now) window_->setGeometry(fitted);
    deleteLater();
    return false;
  }

 private:
  static constexpr int MOST_UNFRAMED_EVENTS = 50;
  QWidget* window_;
  bool done_ = false;
  int unframed_events_ = 0;
};

}  // namespace

QRect fitted_window_geometry(const QRect& client, const QMargins& frame, const QRect& available) {
  const int frame_width = frame.left() + frame.right();
  const int frame_height = frame.top() + frame.bottom();
  const QSize size(std::clamp(available.width() - frame_width, 1, std::max(1, client.width())),
                   std::clamp(available.height() - frame_height, 1, std::max(1, client.height())));
  const int outer_width = size.width() + frame_width;
  const int outer_height = size.height() + frame_height;
  // The outer edges kept inside; a frame wider than the area keeps its left or top edge in.
  const int left = std::max(
      available.left(),
      std::min(client.left() - frame.left(), available.left() + available.width() - outer_width));
  const int top = std::max(
      available.top(),
      std::min(client.top() - frame.top(), available.top() + available.height() - outer_height));
  return {QPoint(left + frame.left(), top + frame.top()), size};
}

void fit_window_to_screen(QWidget* window, QSize wanted) {
  QSize size = wanted;
  if (const QScreen* screen = window->screen()) {
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    size =
        fitted_window_geometry(QRect(QPoint(), wanted), frame, screen->availableGeometry()).size();
  }
  window->resize(size);
  keep_on_screen_when_shown(window);
}

void keep_on_screen_when_shown(QWidget* window) { new FitWhenShown(window); }

}  // namespace vyrnak::app
