// Input as the window system gives it: queued the way a platform plugin queues a click, a key or
// the window manager's close button, and handled only when an event loop takes it. (Events sent
// straight to a widget would skip the very queue that the waits of the program control.)
#pragma once

#include <qpa/qwindowsysteminterface.h>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace vyrnak::test {

using Queued = QWindowSystemInterface::AsynchronousDelivery;

// The window manager's close button on the widget's window.
inline void close_from_window_manager(QWidget* widget) {
  QWindowSystemInterface::handleCloseEvent<Queued>(widget->window()->windowHandle());
}

// A left click in the middle of the widget.
inline void click_from_window_system(QWidget* widget) {
  QWindow* window = widget->window()->windowHandle();
  const QPoint local = widget->mapTo(widget->window(), widget->rect().center());
  const QPoint global = widget->mapToGlobal(widget->rect().center());
  QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton,
                                                   Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton,
                                                   Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Each character of text typed into the widget's window (to its focus widget).
inline void type_from_window_system(QWidget* widget, const QString& text) {
  QWindow* window = widget->window()->windowHandle();
  for (const QChar c : text) {
    const int key = c.toUpper().unicode();
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, Qt::NoModifier,
                                                   QString(c));
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, Qt::NoModifier,
                                                   QString(c));
  }
}

// A key without text, such as Escape, pressed and released in the widget's window.
inline void press_key_from_window_system(QWidget* widget, Qt::Key key) {
  QWindow* window = widget->window()->windowHandle();
  QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, Qt::NoModifier);
  QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, Qt::NoModifier);
}

}  // namespace vyrnak::test
