// Every text of the window stays readable (WCAG contrast of at least 4.5:1) on a light and two
// dark palettes, computed from the palettes the widgets actually paint with, the lit words of
// the explanation and the credit line included. Prints the table of ratios it measured.
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolTip>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "readable_colours.h"

namespace vyrnak::app {
namespace {

// Qt's own dark Fusion palette (a window of #323232; no link colour of its own: blue).
QPalette fusion_dark() {
  const QColor window_text(240, 240, 240);
  const QColor background(50, 50, 50);
  // darker(140) divides the brightness by 1.4, so 50 becomes about 36; lighter(150) below
  // multiplies it by 1.5, giving 75.
  const QColor base = background.darker(140);
  // The order is window text, window, light, dark, mid, text, base. Roles outside this list need
  // the calls below, which cover all colour groups unless one is named.
  QPalette palette(window_text, background, background.lighter(150), background.darker(150),
                   background.darker(130), window_text, base);
  palette.setBrush(QPalette::Button, background);
  palette.setBrush(QPalette::ButtonText, window_text);
  palette.setBrush(QPalette::Highlight, QColor(48, 140, 198));
  palette.setBrush(QPalette::HighlightedText, window_text);
  palette.setBrush(QPalette::ToolTipBase, QColor(255, 255, 220));
  palette.setBrush(QPalette::ToolTipText, Qt::black);
  // Names the disabled group, so text in active and inactive windows keeps its 240 grey.
  palette.setBrush(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
  return palette;
}

// What Qt's GTK platform theme reads from Adwaita-dark.
QPalette gtk_dark() {
  // Same order of colours as above, but here the text of boxes is pure white while window text is
  // slightly darker.
  QPalette palette(QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35), QColor(0x45, 0x45, 0x45),
                   QColor(0x1b, 0x1b, 0x1b), QColor(0x28, 0x28, 0x28), Qt::white,
                   QColor(0x2d, 0x2d, 0x2d));
  palette.setBrush(QPalette::Button, QColor(0x37, 0x37, 0x37));
  palette.setBrush(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
  palette.setBrush(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
  palette.setBrush(QPalette::HighlightedText, Qt::white);
  palette.setBrush(QPalette::Link, QColor(0x35, 0x84, 0xe4));
  palette.setBrush(QPalette::LinkVisited, QColor(0x1b, 0x6a, 0xcb));
  palette.setBrush(QPalette::ToolTipBase, QColor(0x0c, 0x0c, 0x0c));
  palette.setBrush(QPalette::ToolTipText, Qt::white);
  return palette;
}

// The name is also a key in the sorted table of ratios, so its leading digit fixes the order of
// the columns.
struct Theme {
  const char* name;
  QPalette palette;
};

class Contrast : public testing::Test {
 protected:
  // One fixed style for the suite keeps the measured colours independent of the desktop's own
  // style. The application takes ownership of it.
  static void SetUpTestSuite() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
  static void TearDownTestSuite() {
    // The tests change the palette of the whole application, so the style's own is put back for
    // whatever runs next.
    QApplication::setPalette(QApplication::style()->standardPalette());
    // With nothing measured, as when only the other test of the suite is selected, there is no
    // first row to take the headings from.
    if (!table_.empty()) {
      std::printf("%-28s", "text (foreground on background)");
      for (const auto& [name, row] : table_.begin()->second) std::printf(" %13s", name.c_str());
      std::printf("\n");
      for (const auto& [text, row] : table_) {
        std::printf("%-28s", text.c_str());
        for (const auto& [name, ratio] : row) std::printf(" %12.2f:1", ratio);
        std::printf("\n");
      }
    }
  }

  // Maps a text to a theme name and its lowest ratio. It is static because each test gets its own
  // fixture object, while the table is printed after the last of them.
  static inline std::map<std::string, std::map<std::string, double>> table_;
};

TEST_F(Contrast, EveryTextIsReadableOnEveryTheme) {
  const QList<Theme> themes{
      {"1 Fusion light", QApplication::style()->standardPalette()},
      {"2 Fusion dark", fusion_dark()},
      {"3 GTK dark", gtk_dark()},
  };
  for (const Theme& theme : themes) {
    SCOPED_TRACE(theme.name);
    // Set before the window is built, so this test covers the colours chosen at construction; the
    // next one changes the palette of an open window.
    QApplication::setPalette(theme.palette);
    QTemporaryDir dir;
    AppLog log;
    ASSERT_TRUE(log.setup(dir.filePath("LOG")));
    test::RecordingDesktop desktop;
    // Declared after the folder, the log and the desktop, so the window is destroyed before the
    // things it was given.
    auto window = std::make_unique<VyrnakApp>(dir.path(), desktop, log);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->txt_in->setPlainText(QStringLiteral("The first power."));
    window->on_english_to_both();

    // The lit words: resting on the Roman word lights it, its runes and its English.
    QTextCursor cursor(window->txt_out->document());
    // Two characters in puts the position inside the word and not on its edge, where the
    // neighbouring space could be hit.
    cursor.setPosition(static_cast<int>(window->txt_out->toPlainText().indexOf("potence")) + 2);
    const QPoint point = window->txt_out->cursorRect(cursor).center();
    // A made-up help event stands in for a resting mouse, so no pointer has to move and no delay
    // passes. It goes to the viewport, as its position is in viewport coordinates.
    QHelpEvent rest(QEvent::ToolTip, point, window->txt_out->viewport()->mapToGlobal(point));
    QApplication::sendEvent(window->txt_out->viewport(), &rest);
    ASSERT_FALSE(window->txt_out->extraSelections().isEmpty());

    // Several widgets can share one label, so the lowest ratio is kept for each.
    std::map<std::string, double> worst;
    const auto measure = [&](const std::string& text, const QColor& foreground,
                             const QColor& background) {
      const double ratio = contrast_ratio(foreground, background);
      // An EXPECT lets the run go on, so one pass lists all unreadable pairs with their colours.
      EXPECT_GE(ratio, READABLE_CONTRAST) << text << ": " << foreground.name().toStdString()
                                          << " on " << background.name().toStdString();
      // emplace() leaves an existing entry alone and returns it, so the minimum is taken by hand:
      // 7.0, then 5.2, then 9.1 leaves 5.2.
      auto [at, added] = worst.emplace(text, ratio);
      if (!added) at->second = std::min(at->second, ratio);
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      // Disabled controls are exempt (WCAG 1.4.3).
      if (!widget->isVisible() || !widget->isEnabled()) continue;
      // The widget's own palette, which includes colours set on that widget alone and not just
      // those of the application.
      const QPalette& palette = widget->palette();
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Kept apart from the other labels so that its own colour gets a row in the table.
        const bool credit = label == window->credit_label;
        measure(credit ? "credit line" : "labels", palette.color(label->foregroundRole()),
                palette.color(label->backgroundRole()));
      } else if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
        measure("buttons", palette.color(QPalette::ButtonText), palette.color(QPalette::Button));
      } else if (qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                 qobject_cast<QLineEdit*>(widget) != nullptr) {
        measure("boxes", palette.color(QPalette::Text), palette.color(QPalette::Base));
        measure("selected text", palette.color(QPalette::HighlightedText),
                palette.color(QPalette::Highlight));
      }
    }
    // Lit words carry their colours in the text format of the selection, so the palettes measured
    // above do not cover them.
    for (QPlainTextEdit* box : {window->txt_in, window->txt_out})
      for (const QTextEdit::ExtraSelection& lit : box->extraSelections())
        measure("lit words", lit.format.foreground().color(), lit.format.background().color());
    measure("tooltip", QToolTip::palette().color(QPalette::ToolTipText),
            QToolTip::palette().color(QPalette::ToolTipBase));
    // Guards against passing because nothing was found. "tooltip" is left out as it is measured
    // unconditionally, and "selected text" because it is measured together with "boxes".
    for (const char* text : {"labels", "credit line", "buttons", "boxes", "lit words"})
      EXPECT_TRUE(worst.count(text)) << text << " not measured";
    for (const auto& [text, ratio] : worst) table_[text][theme.name] = ratio;
  }
}

TEST_F(Contrast, AThemeChangedWhileTheWindowIsOpenIsFollowed) {
  QApplication::setPalette(QApplication::style()->standardPalette());
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  test::RecordingDesktop desktop;
  VyrnakApp window(dir.path(), desktop, log);
  EXPECT_EQ(window.credit_label->palette().color(QPalette::WindowText), QColor(Qt::blue));
  for (const QPalette& palette :
       {gtk_dark(), fusion_dark(), QApplication::style()->standardPalette()}) {
    // No event loop runs before the checks, so the window must have taken the new colours by the
    // time this call returns.
    QApplication::setPalette(palette);
    const QPalette& credit = window.credit_label->palette();
    EXPECT_GE(contrast_ratio(credit.color(QPalette::WindowText), credit.color(QPalette::Window)),
              READABLE_CONTRAST);
    const QPalette& box = window.txt_out->palette();
    EXPECT_GE(contrast_ratio(box.color(QPalette::HighlightedText), box.color(QPalette::Highlight)),
              READABLE_CONTRAST);
  }
  // Back on the light palette the exact blue must return, so the colour has to be worked out from
  // the original and not from the one last adjusted.
  EXPECT_EQ(window.credit_label->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST(ContrastRatio, MatchesTheDefinitionAndReadableColoursReachIt) {
  struct Case {
    QColor a, b;
    double ratio;
  };
  // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21 for
  // black and white. Some rows put the darker colour first and others the lighter, so the order
  // must not matter.
  const QList<Case> cases{
      {Qt::black, Qt::white, 21.0},
      {Qt::white, Qt::white, 1.0},
      {QColor(0, 0, 255), QColor(50, 50, 50), 1.49},  // the old credit line on a dark window
      {QColor(0xff, 0xf0, 0xaa), QColor(240, 240, 240), 1.0},
      {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
  // Made readable keeps the hue and reaches the ratio on either kind of background.
  for (const QColor& background : {QColor(50, 50, 50), QColor(239, 239, 239), QColor(0, 0, 255)}) {
    // The last background is the very same blue, so the ratio starts at 1 and the lightness has to
    // move. The hue check also rules out plain black, white or grey, whose hue is -1.
    const QColor readable = readable_on(QColor(0, 0, 255), background);
    EXPECT_GE(contrast_ratio(readable, background), READABLE_CONTRAST);
    EXPECT_EQ(readable.hslHue(), 240);
  }
  // Blue on white already has a ratio of about 8.6, so it must come back unchanged.
  EXPECT_EQ(readable_on(Qt::blue, Qt::white), QColor(Qt::blue));  // readable already
}

}  // namespace
}  // namespace vyrnak::app
