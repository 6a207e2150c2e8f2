// The main window under a real window manager (openbox on Xvfb, Qt's xcb platform): its frame,
// as the window manager draws it, lies wholly inside the screen, and every control can be
// reached with the keyboard, by key presses through the X server (xdotool, XTEST). Prints one
// line of figures for the screen it ran on.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtGlobal>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "menu_bar.h"
#include "zoom.h"

namespace vyrnak::app {
namespace {

// Shows the real main window on an X server with a window manager, measures it, and drives it with
// key presses sent by a separate xdotool process. The fixture builds a new window for each test
// and lets the test start only once that window is exposed, framed and has its update button
// enabled. Keys and frames come from other processes and take effect through the event loop, so
// the tests wait for a result up to a time limit instead of reading it straight after a press.
// Positions are compared as global rectangles in logical pixels.
class UnderWindowManager : public testing::Test {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, so the bodies can use
  // window_ without a null check.
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs the xcb platform (run through run-under-openbox)";
    // Cleared before the window is built, so that values from the caller's environment cannot
    // change what it does.
    for (const char* name : {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL"}) qunsetenv(name);
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Framed once the window manager has reparented it.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !window_->windowHandle()->frameMargins().isNull(); }, 20'000))
        << "no window manager frame";
    // A disabled button takes no keyboard focus, so the Tab walk could not reach update_btn before
    // this.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->update_btn->isEnabled(); }, 20'000));
  }

  // Leaves out the space that panels reserve. It is in logical pixels, as frameGeometry() and
  // mapToGlobal() are, so the rectangles compare directly.
  QRect available() const { return window_->screen()->availableGeometry(); }

  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  // Declared last and so destroyed first, while the log, the desktop and the folder it was built
  // with still exist.
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(UnderWindowManager, TheFrameLiesWhollyInsideTheScreen) {
  // The window manager may place and frame it over an edge; the window then fits itself.
  const bool inside =
      QTest::qWaitFor([this] { return available().contains(window_->frameGeometry()); }, 10'000);
  const QRect frame = window_->frameGeometry();
  const QMargins margins = window_->windowHandle()->frameMargins();
  // Printed before the checks, so a failing run leaves its figures too. The device pixel ratio
  // turns Qt's logical size into pixels of the X screen: 640 logical at scale 2 gives 1280. The
  // logical size printed is the available area, which a panel can make smaller than the screen.
  std::printf(
      "screen %dx%d (logical %dx%d, scale %s): frame %d,%d %dx%d (margins %d,%d,%d,%d) "
      "inside: %s; minimum size %dx%d logical px\n",
      qRound(window_->screen()->size().width() * window_->devicePixelRatio()),
      qRound(window_->screen()->size().height() * window_->devicePixelRatio()), available().width(),
      available().height(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toUtf8().constData(),
      frame.x(), frame.y(), frame.width(), frame.height(), margins.left(), margins.top(),
      margins.right(), margins.bottom(), inside ? "yes" : "no", window_->minimumSizeHint().width(),
      window_->minimumSizeHint().height());
  std::fflush(stdout);
  EXPECT_TRUE(inside) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                      << frame.height() << " on " << available().width() << "x"
                      << available().height();
  // The footer and the status line are on the screen too.
  for (const QWidget* bottom :
       {static_cast<QWidget*>(window_->update_btn), static_cast<QWidget*>(window_->statusBar())}) {
    // Mapping the widget's own origin gives its corner on the screen; pos() would be relative to
    // its parent.
    const QRect on_screen(bottom->mapToGlobal(QPoint(0, 0)), bottom->size());
    EXPECT_TRUE(available().contains(on_screen)) << bottom->metaObject()->className();
  }
}

// A key pressed on the X server's keyboard, as a user would.
void press(const char* keys) {
  // The ASSERTs end this function only, not the test that called it. A return means that xdotool
  // has exited, not that Qt has handled the key, so callers wait for the effect themselves.
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
  ASSERT_TRUE(xdotool.waitForFinished(20'000));
  ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
}

TEST_F(UnderWindowManager, EveryControlIsReachedWithTheKeyboardAndIsOnTheScreen) {
  window_->activateWindow();
  // The X server hands the keys to the window that has the focus, so this one must be active
  // before the first press.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 20'000));
  window_->rune_style->setFocus(Qt::TabFocusReason);
  // Only membership is compared with what Tab reached, so the order of this list is not checked.
  const QList<QWidget*> controls{window_->rune_style,
                                 window_->_translator_buttons[0],
                                 window_->_translator_buttons[1],
                                 window_->_translator_buttons[2],
                                 window_->_translator_buttons[3],
                                 window_->_translator_buttons[5],
                                 window_->_translator_buttons[4],
                                 window_->txt_in,
                                 window_->txt_out,
                                 window_->update_btn,
                                 window_->credit_label};
  QList<QWidget*> reached;
  // With 11 controls this allows at most 22 presses: room for other widgets in the focus chain,
  // and an end if the focus gets stuck.
  for (int step = 0; step < 2 * controls.size() && reached.size() < controls.size(); ++step) {
    QWidget* now = QApplication::focusWidget();
    if (now != nullptr && !reached.contains(now)) reached << now;
    // By default QPlainTextEdit takes a plain Tab as text, so leaving it needs Ctrl+Tab.
    const bool text_box = now == window_->txt_in || now == window_->txt_out;
    press(text_box ? "ctrl+Tab" : "Tab");
    // Without this wait the next round could still see the old widget and press once too often. A
    // timeout is not a failure here; a control left out shows up in the checks below.
    static_cast<void>(QTest::qWaitFor([now] { return QApplication::focusWidget() != now; }, 5'000));
  }
  int unreached = 0;
  for (QWidget* control : controls) {
    const QRect on_screen(control->mapToGlobal(QPoint(0, 0)), control->size());
    // Both must hold: a control reached but partly off the screen gives "10 of 11", and the two
    // checks below tell which condition failed.
    const bool seen = reached.contains(control) && available().contains(on_screen);
    if (!seen) ++unreached;
    EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
    EXPECT_TRUE(available().contains(on_screen)) << control->objectName().toStdString();
  }
  std::printf("controls reached by Tab and on the screen: %lld of %lld\n",
              static_cast<long long>(controls.size() - unreached),
              static_cast<long long>(controls.size()));
  std::fflush(stdout);
  EXPECT_TRUE(window_->txt_in->toPlainText().isEmpty());  // Ctrl+Tab typed nothing
}

TEST_F(UnderWindowManager, AltOpensEveryMenuAndItsLettersChooseEntries) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 20'000));
  window_->txt_in->setFocus();
  QStringList ran;
  // Replaces the translation with one that records its input and returns fixed runes, so the test
  // can tell that the menu entry ran and on which text. The length is passed because a string_view
  // need not end in a null character.
  window_->facade.translate_to_vyrnak = [&ran](std::string_view text, const Options*) {
    ran << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    TranslationResult result;
    result.glyphs = "ᚾᛁᚷᚺᛏ";
    return result;
  };
  window_->txt_in->setPlainText("night");
  WindowMenus& menus = *window_->menus;
  const struct {
    const char* keys;
    QMenu* menu;
  } menu_keys[] = {{"alt+f", menus.file_menu},      {"alt+e", menus.edit_menu},
                   {"alt+t", menus.translate_menu}, {"alt+v", menus.view_menu},
                   {"alt+o", menus.tools_menu},     {"alt+h", menus.help_menu}};
  for (const auto& row : menu_keys) {
    press(row.keys);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row.menu->isVisible(); }, 5'000)) << row.keys;
    // The whole menu is on the screen.
    const QRect on_screen(row.menu->mapToGlobal(QPoint(0, 0)), row.menu->size());
    EXPECT_TRUE(available().contains(on_screen)) << row.keys;
    press("Escape");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row.menu->isVisible(); }, 5'000)) << row.keys;
    press("Escape");  // the menu bar lets go of the keyboard too
  }
  // Entries one after another, as a user chooses them: a translation, the zoom, About.
  press("alt+t");
  ASSERT_TRUE(QTest::qWaitFor([&] { return menus.translate_menu->isVisible(); }, 5'000));
  // A bare letter chooses an entry only while the menu is open; otherwise it would go to the
  // focused widget, hence the ASSERT before it.
  press("r");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 5'000));
  EXPECT_EQ(ran, QStringList{"night"});
  // This has no wait of its own: the output must be in place by the time the wait above sees the
  // recorded call.
  EXPECT_EQ(window_->txt_out->toPlainText(), QString::fromUtf8("ᚾᛁᚷᚺᛏ"));
  press("alt+v");
  ASSERT_TRUE(QTest::qWaitFor([&] { return menus.view_menu->isVisible(); }, 5'000));
  press("i");
  // Leaves the zoom away from 100, so that Ctrl+0 at the end has something to undo.
  EXPECT_TRUE(QTest::qWaitFor([&] { return menus.zoom->percent() == 110; }, 5'000));
  press("alt+h");
  ASSERT_TRUE(QTest::qWaitFor([&] { return menus.help_menu->isVisible(); }, 5'000));
  press("a");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop_.messages.empty(); }, 5'000));
  // Calling back() on an empty container is undefined, so the test must stop here if no message
  // came.
  ASSERT_FALSE(desktop_.messages.empty());
  EXPECT_EQ(desktop_.messages.back().title, "About Vyrnak Translator");
  // A shortcut while the menus are closed.
  press("ctrl+0");
  EXPECT_TRUE(QTest::qWaitFor([&] { return menus.zoom->percent() == 100; }, 5'000));
}

}  // namespace
}  // namespace vyrnak::app
