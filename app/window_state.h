// The main window's size and place, kept in the state store between runs.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace vyrnak::app {

class StateStore;

// The client rectangle (frame excluded) kept in the store, if a sound one is there.
std::optional<QRect> kept_window_geometry(const StateStore& store);
// Keeps the window's client rectangle (its normal one when maximised).
void keep_window_geometry(StateStore& store, const QWidget& window);

// Whether a kept rectangle still fits wholly inside one of the available areas.
bool still_fits(const QRect& kept, const QList<QRect>& available_areas);

// Places the top-level window where it was closed when that still fits a screen, or else
// gives it the size `wanted` fitted to its screen; once shown, keeps its frame on the screen.
void place_window(QWidget* window, const StateStore& store, QSize wanted);

}  // namespace vyrnak::app
