// The main window on the screen the offscreen platform was given (ctest runs this once per
// screen): wholly on the screen, as large as fits up to 1100 × 800, the footer visible.
// VYRNAK_EXPECTED_WINDOW_SIZE ("WxH") is the client size expected on that screen.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"

namespace vyrnak::app {
namespace {

QSize expected_size() {
  const QStringList parts = qEnvironmentVariable("VYRNAK_EXPECTED_WINDOW_SIZE").split(u'x');
  return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

TEST(WindowOnTheScreen, FitsWhollyWithItsFooter) {
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  test::RecordingDesktop desktop;
  VyrnakApp window(dir.path(), desktop, log);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();

  const QRect available = window.screen()->availableGeometry();
  ASSERT_TRUE(expected_size().isValid()) << "VYRNAK_EXPECTED_WINDOW_SIZE is not set";
  EXPECT_EQ(window.size(), expected_size());
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
      << window.frameGeometry().width() << "x" << window.frameGeometry().height()
      << " on a screen of " << available.width() << "x" << available.height();
  EXPECT_LE(window.frameGeometry().width(), available.width());
  // The footer is inside the window, 8 pixels above the status line, which closes the window.
  const QPoint footer_bottom =
      window.update_btn->mapTo(&window, QPoint(0, window.update_btn->height()));
  const QWidget* status = window.statusBar();
  EXPECT_EQ(footer_bottom.y() + 8, status->y());
  EXPECT_EQ(status->geometry().bottom() + 1, window.height());
  EXPECT_GT(status->height(), 0);
}

}  // namespace
}  // namespace vyrnak::app
