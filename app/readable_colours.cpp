/*
 * Measures the contrast between two colours, shifts a colour's lightness until a wanted ratio is
 * reached, and holds widgets to the result. nearest_readable makes the choice for both readable_on
 * and lit_colours. KeepReadable, an event filter on one widget, applies one of those two when it
 * is created and again when the palette changes.
 */
#include "readable_colours.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vyrnak::app {
namespace {

// Undoes the sRGB curve for one channel, turning 0 to 255 into linear light from 0 to 1, since the
// weighted sum in luminance holds only for linear values.
double channel(double value) {
  value /= 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

// The colour with its HSL lightness moved step by step towards 0 or 255 until it reaches the
// ratio on background; the end of that road when it never does.
QColor moved_until_readable(const QColor& colour, const QColor& background, double ratio,
                            int towards) {
  QColor hsl = colour.toHsl();
  int lightness = hsl.lightness();
  while (lightness != towards) {
    // Single steps make the first colour that reaches the ratio also the smallest change in this
    // direction.
    lightness += towards > lightness ? 1 : -1;
    const QColor next =
        QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness, hsl.alpha()).toRgb();
    if (contrast_ratio(next, background) >= ratio) return next;
  }
  return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), towards, hsl.alpha()).toRgb();
}

QColor nearest_readable(const QColor& colour, const QColor& other, double ratio) {
  if (contrast_ratio(colour, other) >= ratio) return colour;
  const QColor lighter = moved_until_readable(colour, other, ratio, 255);
  const QColor darker = moved_until_readable(colour, other, ratio, 0);
  const bool lighter_reaches = contrast_ratio(lighter, other) >= ratio;
  const bool darker_reaches = contrast_ratio(darker, other) >= ratio;
  // Often one direction cannot work: against white, going lighter only brings the ratio down
  // towards 1, so the darker colour is taken.
  if (lighter_reaches != darker_reaches) return lighter_reaches ? lighter : darker;
  if (!lighter_reaches)  // neither reaches: the better of the two
    return contrast_ratio(lighter, other) >= contrast_ratio(darker, other) ? lighter : darker;
  // Both reach the ratio, so the smaller change in lightness wins, and lighter wins a tie.
  // Distances of 60 for lighter and 30 for darker pick darker.
  const int source = colour.toHsl().lightness();
  return std::abs(lighter.toHsl().lightness() - source) <=
                 std::abs(darker.toHsl().lightness() - source)
             ? lighter
             : darker;
}

constexpr QPalette::ColorGroup GROUPS[] = {QPalette::Active, QPalette::Inactive,
                                           QPalette::Disabled};

class KeepReadable : public QObject {
 public:
  // The widget is also the QObject parent, so the filter is deleted with it and needs no other
  // owner.
  KeepReadable(QWidget* widget, ReadableRole role) : QObject(widget), widget_(widget), role_(role) {
    widget->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // setPalette in apply sends another PaletteChange to this filter; without the flag apply would
    // call itself again.
    if (!applying_ && event->type() == QEvent::PaletteChange) apply();
    return false;
  }

 private:
  void apply() {
    applying_ = true;
    // From the palette the widget inherits: its own holds the colours set here before.
    const QWidget* parent = widget_->parentWidget();
    // A widget without a parent takes the application's palette for its type.
    const QPalette source = parent != nullptr ? parent->palette() : QApplication::palette(widget_);
    // Starting from the widget's own palette leaves the roles that are not set below as they were.
    QPalette palette = widget_->palette();
    for (const QPalette::ColorGroup group : GROUPS) {
      if (role_ == ReadableRole::link) {
        palette.setColor(group, QPalette::WindowText,
                         readable_on(source.color(group, QPalette::Link),
                                     source.color(group, QPalette::Window)));
      } else {
        palette.setColor(group, QPalette::Highlight, lit_colours(source, group).background);
      }
    }
    widget_->setPalette(palette);
    applying_ = false;
  }

  QWidget* widget_;
  ReadableRole role_;
  bool applying_ = false;
};

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
  const double first = luminance(a);
  const double second = luminance(b);
  // The 0.05 keeps the divisor above zero, and ordering by size makes the arguments
  // interchangeable. Black and white give 1.05 / 0.05 = 21.
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readable_on(const QColor& colour, const QColor& background, double ratio) {
  return nearest_readable(colour, background, ratio);
}

LitColours lit_colours(const QPalette& palette, QPalette::ColorGroup group) {
  const QColor text = palette.color(group, QPalette::HighlightedText);
  // The text colour stays fixed and the background moves, which works because the ratio is the
  // same in both directions.
  return {nearest_readable(palette.color(group, QPalette::Highlight), text, READABLE_CONTRAST),
          text};
}

void keep_readable(QWidget* widget, ReadableRole role) { new KeepReadable(widget, role); }

}  // namespace vyrnak::app
