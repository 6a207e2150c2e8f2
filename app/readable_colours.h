// Colours taken from the palette, so that every theme, light or dark, keeps its texts
// readable: WCAG contrast ratios and the nearest colour of the same hue that reaches one.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace vyrnak::app {

// The contrast ratio of WCAG 2: 1 (equal) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// The least readable text the window shows (WCAG AA for body text).
inline constexpr double READABLE_CONTRAST = 4.5;

// colour itself when it reaches the ratio on background; otherwise the same hue made
// lighter or darker (whichever reaches the ratio, the nearer first) until it does.
QColor readable_on(const QColor& colour, const QColor& background,
                   double ratio = READABLE_CONTRAST);

// What a lit word looks like: the palette's highlight roles, the background made lighter or
// darker where the highlighted text would not be readable on it.
struct LitColours {
  QColor background;
  QColor text;
};
LitColours lit_colours(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

// Keeps the widget's palette readable whenever the palette or the theme changes:
// link: the text (WindowText) is the palette's Link colour made readable on Window;
// highlight: the selection's background is the lit colours' (see lit_colours).
enum class ReadableRole { link, highlight };
void keep_readable(QWidget* widget, ReadableRole role);

}  // namespace vyrnak::app
