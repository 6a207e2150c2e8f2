/*
 * Saves the window's client rectangle as a JSON object of four whole numbers and uses it to place
 * the window at a later start. A kept rectangle passes two tests first: its numbers must be sound,
 * and it must lie wholly inside one screen's available area. When either fails, the window gets
 * the wanted size, fitted to its screen.
 */
#include "window_state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <charconv>
#include <string>

#include "state_store.h"
#include "window_geometry.h"

namespace vyrnak::app {
namespace {

constexpr char WINDOW_KEY[] = "window";
// Larger than any screen; a kept value beyond it is not sound.
constexpr int MOST_PIXELS = 1 << 20;

std::optional<int> whole_number(const Json* value) {
  if (value == nullptr || !value->is_number() || !value->is_integer()) return std::nullopt;
  const std::string& text = value->number_text();
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars reads 12 from a text such as 12e1 and reports no error, so the end is compared too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < -MOST_PIXELS || number > MOST_PIXELS) return std::nullopt;
  return number;
}

}  // namespace

std::optional<QRect> kept_window_geometry(const StateStore& store) {
  const Json* kept = store.find(WINDOW_KEY);
  if (kept == nullptr || !kept->is_object()) return std::nullopt;
  const auto x = whole_number(kept->find("x"));
  const auto y = whole_number(kept->find("y"));
  const auto width = whole_number(kept->find("width"));
  const auto height = whole_number(kept->find("height"));
  // A negative x or y is sound, since a screen left of or above the primary one has such
  // coordinates; an empty size is not.
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return QRect(*x, *y, *width, *height);
}

void keep_window_geometry(StateStore& store, const QWidget& window) {
  // The geometry of a maximised window is about the whole screen; keeping that would lose the size
  // to return to.
  const QRect rect =
      window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
  Json kept = Json::object();
  kept.set("x", Json::number(std::to_string(rect.x())));
  kept.set("y", Json::number(std::to_string(rect.y())));
  kept.set("width", Json::number(std::to_string(rect.width())));
  kept.set("height", Json::number(std::to_string(rect.height())));
  store.set(WINDOW_KEY, std::move(kept));
}

// A rectangle that spans two screens fits neither, and with no areas the answer is false.
bool still_fits(const QRect& kept, const QList<QRect>& available_areas) {
  for (const QRect& area : available_areas)
    if (area.contains(kept)) return true;
  return false;
}

void place_window(QWidget* window, const StateStore& store, QSize wanted) {
  if (const std::optional<QRect> kept = kept_window_geometry(store)) {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    if (still_fits(*kept, areas)) {
      window->setGeometry(*kept);
      keep_on_screen_when_shown(window);
      return;
    }
  }
  fit_window_to_screen(window, wanted);
}

}  // namespace vyrnak::app
