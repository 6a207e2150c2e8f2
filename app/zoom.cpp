/*
 * Keeps two text boxes at one font size, a listed percentage of the size the first box had at
 * construction. Ctrl+wheel, zoom_in, zoom_out and actual_size all go through set_percent, which
 * stores the chosen step, then sets both fonts and emits changed if the step is a new one.
 */
#include "zoom.h"

#include <QEvent>
#include <QFont>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "state_store.h"

namespace vyrnak::app {
namespace {

constexpr char ZOOM_KEY[] = "zoom";
// One notch of a common mouse wheel.
constexpr int WHEEL_STEP = 120;

}  // namespace

const QList<int>& zoom_steps() {
  static const QList<int> steps{50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
  return steps;
}

BoxZoom::BoxZoom(QPlainTextEdit* first, QPlainTextEdit* second, StateStore& store, QObject* parent)
    : QObject(parent),
      boxes_{first, second},
      base_point_size_(first->font().pointSizeF()),
      store_(store) {
  // Qt gives -1 as the point size of a font sized in pixels.
  if (base_point_size_ <= 0) base_point_size_ = 10;
  // Wheel events reach the viewport of a scroll area first, so the filter sits there.
  for (QPlainTextEdit* box : boxes_) box->viewport()->installEventFilter(this);
  const Json* kept = store_.find(ZOOM_KEY);
  if (kept != nullptr && kept->is_number() && kept->is_integer()) {
    const double value = kept->as_double();
    // The range is tested on the double, because casting one too large for an int is undefined. A
    // signal emitted here comes before anyone can connect, so owners must ask percent() for the
    // starting zoom.
    if (value >= zoom_steps().front() && value <= zoom_steps().back())
      set_percent(static_cast<int>(value));
  }
}

void BoxZoom::set_percent(int percent) {
  const QList<int>& steps = zoom_steps();
  int nearest = steps.front();
  // A tie keeps the smaller step: 105 is as near to 100 as to 110 and gives 100.
  for (int step : steps)
    if (std::abs(step - percent) < std::abs(nearest - percent)) nearest = step;
  // Stored before the early return, so a kept 103 is rewritten as 100 even when the zoom stays the
  // same.
  store_.set(ZOOM_KEY, Json::number(std::to_string(nearest)));
  if (nearest == percent_) return;
  percent_ = nearest;
  apply();
  emit changed(percent_);
}

void BoxZoom::zoom_in() {
  const QList<int>& steps = zoom_steps();
  const auto next = std::upper_bound(steps.begin(), steps.end(), percent_);
  if (next != steps.end()) set_percent(*next);
}

void BoxZoom::zoom_out() {
  const QList<int>& steps = zoom_steps();
  const auto here = std::lower_bound(steps.begin(), steps.end(), percent_);
  if (here != steps.begin()) set_percent(*(here - 1));
}

void BoxZoom::actual_size() { set_percent(100); }

void BoxZoom::apply() {
  for (QPlainTextEdit* box : boxes_) {
    QFont font = box->font();  // its families, the rune font among them, stay
    // Worked out from the base size, not the present one, so repeated zooming adds up no rounding:
    // 12 points at 150 % give 18.
    font.setPointSizeF(base_point_size_ * percent_ / 100.0);
    box->setFont(font);
  }
}

bool BoxZoom::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
  // Touchpads send small turns: a step once they add up to a notch.
  wheel_turned_ += wheel->angleDelta().y();
  // A turn of 300 makes two steps and leaves 60 for the next event.
  while (wheel_turned_ >= WHEEL_STEP) {
    wheel_turned_ -= WHEEL_STEP;
    zoom_in();
  }
  while (wheel_turned_ <= -WHEEL_STEP) {
    wheel_turned_ += WHEEL_STEP;
    zoom_out();
  }
  return true;  // the box's own wheel zoom would size one box alone
}

}  // namespace vyrnak::app
