// The main window's size and place on small or scaled screens.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace vyrnak::app {

// The client area (frame excluded) of a window that wants `client`: no larger than the
// available area less the frame, and moved, only when it has to be, so that its frame lies
// wholly inside the available area.
QRect fitted_window_geometry(const QRect& client, const QMargins& frame, const QRect& available);

// Gives the top-level window the size `wanted`, or less on a small screen; once it is shown
// and its frame is known, keeps it wholly on its screen.
void fit_window_to_screen(QWidget* window, QSize wanted);

// Once the window is shown and its frame is known, moves or shrinks it as far as needed to
// keep the frame wholly on its screen.
void keep_on_screen_when_shown(QWidget* window);

}  // namespace vyrnak::app
