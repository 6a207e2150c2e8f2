// The window on narrow screens: the button row wraps in order and the window stays narrow
// enough; the kept size and place (state.json) and what happens when that file is damaged
// or cannot be written.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "flow_layout.h"
#include "main_window.h"
#include "state_store.h"
#include "test_files.h"
#include "window_state.h"

namespace vyrnak::app {
namespace {

using test::read_all;
using test::write_all;

// Fixed-size widgets in a flow row of a plain widget.
struct Row {
  QWidget host;
  // The host takes ownership of the layout in setLayout, and each item is a child of the host, so
  // the raw pointers here and in items stay valid exactly as long as the Row does.
  FlowLayout* layout = new FlowLayout(4, 6);
  QList<QWidget*> items;
  explicit Row(const QList<int>& widths, int split) {
    host.setLayout(layout);
    for (int i = 0; i < widths.size(); ++i) {
      // The split goes in just before the item with this index, so a split of 2 among four items
      // leaves items 2 and 3 as the right group. An index past the last item adds no split.
      if (i == split) layout->add_split();
      auto* item = new QWidget(&host);
      item->setFixedSize(widths[i], 20);
      layout->addWidget(item);
      items << item;
    }
  }
};

TEST(FlowRow, WrapsInOrderAndKeepsTheRightGroupAtTheRightEnd) {
  struct Case {
    int width;
    int lines;
    QList<int> line_of;  // the line of each item
  };
  // Items of 100, 60, 100, 60 (+ 8 gaps each); the last two sit at the right end.
  const QList<Case> cases{
      {400, 1, {0, 0, 0, 0}},  // 108 + 68 + 108 + 68 = 352: one line
      {352, 1, {0, 0, 0, 0}},  // exactly the sum
      {351, 2, {0, 0, 0, 1}},
      {300, 2, {0, 0, 0, 1}},
      {250, 2, {0, 0, 1, 1}},
      {176, 2, {0, 0, 1, 1}},
      {175, 4, {0, 1, 2, 3}},
      {50, 4, {0, 1, 2, 3}},  // narrower than an item: each alone, none dropped
  };
  // A line takes another item only while the full sum, gaps included, fits. At 351 the last item
  // misses by one pixel and drops alone, since 108 + 68 + 108 = 284 still fits. At 250 the third
  // item would need 284, so the lines are two and two. At 175 even 108 + 68 = 176 is too much, and
  // each item gets its own line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Row row({100, 60, 100, 60}, 2);
    const int height = row.layout->heightForWidth(c.width);
    row.layout->setGeometry(QRect(0, 0, c.width, height));
    EXPECT_EQ(row.layout->lines_at(c.width), c.lines);
    // The 6 pixels stand only between lines, not above the first or below the last: four lines
    // give 4 * 20 + 3 * 6 = 98.
    EXPECT_EQ(height, c.lines * 20 + (c.lines - 1) * 6);
    for (int i = 0; i < row.items.size(); ++i) {
      const QRect at = row.items[i]->geometry();
      // Each line starts one item height plus one gap below the line before, 20 + 6 = 26, so the
      // third line is at 52.
      EXPECT_EQ(at.top(), c.line_of[i] * 26) << "item " << i;
      if (i > 0 && c.line_of[i] == c.line_of[i - 1]) {
        EXPECT_GT(at.left(), row.items[i - 1]->geometry().right()) << "order at item " << i;
      }
      // An item wider than the row must stick out, as at width 50, so the right edge is checked
      // only where the item and its two 4-pixel gaps fit.
      if (c.width >= at.width() + 8) {
        EXPECT_LE(at.right() + 4, c.width - 1) << "item " << i;
      }
    }
    // The right group's last item ends 4 pixels before the right edge when it fits.
    if (c.width >= 68) {
      // QRect::right() is the last pixel inside, left + width - 1. At width 400 it is 395, which
      // leaves pixels 396 to 399 free. This holds on wrapped lines too, where the item stands
      // alone.
      EXPECT_EQ(row.items[3]->geometry().right(), c.width - 5);
    }
    EXPECT_EQ(row.items[0]->geometry().left(), 4);
  }
}

class NarrowWindow : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test reads a log that was
  // never set up.
  void SetUp() override { ASSERT_TRUE(log_.setup(dir_.filePath("LOG"))); }
  std::unique_ptr<VyrnakApp> make_window() {
    return std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
  }
  QByteArray log_text() const { return read_all(dir_.filePath("LOG/app.log")); }

  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
};

TEST_F(NarrowWindow, TheButtonRowWrapsAndEveryControlStaysInside) {
  auto window = make_window();
  EXPECT_LE(window->minimumSizeHint().width(), 680);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QList<int> widths{1100, 900, 680, window->minimumSizeHint().width()};
  for (const int width : widths) {
    SCOPED_TRACE(width);
    window->resize(width, 700);
    QApplication::processEvents();
    // Qt does not resize a window below its minimum, so without this check a width that was
    // refused would be tested under the wrong number.
    ASSERT_EQ(window->width(), width);
    const QRect inside = window->rect();
    for (QWidget* control : window->findChildren<QWidget*>()) {
      if (!control->isVisible() || control->isWindow()) continue;
      // A control's own position is relative to its parent, so nested controls are mapped to the
      // window before the comparison.
      const QRect at(control->mapTo(window.get(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(inside.contains(at))
          << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
    // In creation order, left to right and then line by line.
    const QList<QPushButton*> order{window->_translator_buttons[0], window->_translator_buttons[1],
                                    window->_translator_buttons[2], window->_translator_buttons[3],
                                    window->_translator_buttons[5], window->_translator_buttons[4]};
    // Comparing neighbours is enough, as the order carries over from each pair to the next. The
    // list above puts button 5 before button 4.
    for (qsizetype i = 1; i < order.size(); ++i) {
      const QRect before = order[i - 1]->geometry();
      const QRect now = order[i]->geometry();
      EXPECT_TRUE(now.top() > before.top() ||
                  (now.top() == before.top() && now.left() > before.right()))
          << "button " << i;
    }
    const bool one_line = order.front()->y() == order.back()->y();
    // The row must still be whole at 900 and must have wrapped at 680 and at the minimum width.
    EXPECT_EQ(one_line, width >= 900);
  }
}

TEST_F(NarrowWindow, ReopensWhereItWasClosedWhenThatStillFits) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QRect closed_at;
    bool kept;
  };
  // The second case reaches 599 pixels past the right edge: it starts 300 before it and is 900
  // wide. The first needs a screen with room for 1040 by 730 pixels.
  const QList<Case> cases{
      {"inside", QRect(140, 90, 900, 640), true},
      {"off the right edge", QRect(available.right() - 300, 90, 900, 640), false},
      {"taller than the screen", QRect(0, 0, 900, available.height() + 50), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the first window of a case would open with the place kept by the case before.
    QFile::remove(dir_.filePath("state.json"));
    {
      auto window = make_window();
      window->setGeometry(c.closed_at);
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
      window->setGeometry(c.closed_at);  // as the user left it, wherever that was
      QApplication::processEvents();
      window->close();
    }
    ASSERT_TRUE(QFile::exists(dir_.filePath("state.json")));
    auto window = make_window();
    if (c.kept) {
      // Checked before show(), so it is the constructor that must have restored the place.
      EXPECT_EQ(window->geometry(), c.closed_at);
    } else {
      // boundedTo takes the smaller value of each side: on a screen of 1024 by 768 the default
      // 1100 by 800 becomes 1024 by 768.
      EXPECT_EQ(window->size(), QSize(1100, 800).boundedTo(available.size()));
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    // The frame counts the title bar and borders as well, so this asks for more than the kept
    // geometry fitting.
    EXPECT_TRUE(available.contains(window->frameGeometry()));
  }
  EXPECT_FALSE(log_text().contains("WARNING")) << log_text().data();
}

TEST_F(NarrowWindow, ADamagedStateFileIsSetAsideWithOneWarning) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The array is valid JSON but not an object. The last case nests 100000 levels, which would
  // exhaust the stack of a recursive parser that sets no depth limit.
  const QList<Case> cases{
      {"not JSON", "{\"window\": {\"x\": 1,"}, {"an array", "[1, 2]"},
      {"invalid UTF-8", "{\"a\": \"\xff\"}"},  {"empty", ""},
      {"deep", QByteArray(100000, '[')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old log and the old .bad file go first, so the one warning and the bytes compared below
    // belong to this case alone.
    QFile::remove(dir_.filePath("LOG/app.log"));
    QFile::remove(dir_.filePath("state.json.bad"));
    write_all(dir_.filePath("state.json"), c.bytes);
    StateStore store(dir_.path(), log_);
    EXPECT_EQ(store.find("window"), nullptr);
    EXPECT_FALSE(QFile::exists(dir_.filePath("state.json")));
    // The damaged content is kept byte for byte, so a user can still recover something from it.
    EXPECT_EQ(read_all(dir_.filePath("state.json.bad")), c.bytes);
    EXPECT_EQ(log_text().count("[WARNING]"), 1) << log_text().data();
    EXPECT_TRUE(log_text().contains("state.json is damaged")) << log_text().data();
    // The window starts with its defaults.
    auto window = make_window();
    EXPECT_EQ(window->size(), QSize(1100, 800));
  }
}

TEST_F(NarrowWindow, UnsoundKeptValuesGiveTheDefaultPlace) {
  // All of these are valid JSON, so the file does not count as damaged. In turn they hold a
  // negative width, a width in exponent form (refused although 1e3 equals 1000), one beyond the
  // 64-bit range, a string for a number, and an array for the object.
  const QList<QByteArray> files{
      R"({"window": {"x": 10, "y": 10, "width": -5, "height": 600}})",
      R"({"window": {"x": 10, "y": 10, "width": 1e3, "height": 600}})",
      R"({"window": {"x": 10, "y": 10, "width": 99999999999999999999, "height": 600}})",
      R"({"window": {"x": "10", "y": 10, "width": 800, "height": 600}})",
      R"({"window": [10, 10, 800, 600]})",
  };
  for (const QByteArray& bytes : files) {
    SCOPED_TRACE(bytes.constData());
    write_all(dir_.filePath("state.json"), bytes);
    const StateStore store(dir_.path(), log_);
    // One bad value discards the whole place; the sound x, y and height are not used on their own.
    EXPECT_FALSE(kept_window_geometry(store).has_value());
    auto window = make_window();
    EXPECT_EQ(window->size(), QSize(1100, 800));
  }
  EXPECT_FALSE(log_text().contains("WARNING")) << log_text().data();
}

TEST_F(NarrowWindow, AStateThatCannotBeWrittenWarnsOncePerRun) {
  // A program folder that has gone (as unwritable as a read-only one, even for root).
  const QString gone = dir_.filePath("gone");
  auto window = std::make_unique<VyrnakApp>(gone, desktop_, log_);
  for (int close = 0; close < 3; ++close) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
  }
  // The explicit save comes after three closes and must still report its failure through its
  // result, though the log has had its one warning.
  window->state().set("zoom", Json::number("3"));
  EXPECT_FALSE(window->state().save());
  // Saving must not create the missing program folder.
  EXPECT_FALSE(QFile::exists(gone));
  EXPECT_EQ(log_text().count("[WARNING]"), 1) << log_text().data();
  EXPECT_TRUE(log_text().contains("Cannot write")) << log_text().data();
}

TEST_F(NarrowWindow, TheStateIsWrittenWholeAndReadBack) {
  {
    // This store is gone before the second one is built, so the values read below can only have
    // come from the file.
    StateStore store(dir_.path(), log_);
    store.set("zoom", Json::number("2"));
    store.set("rune_style", Json::string("standard"));
    ASSERT_TRUE(store.save());
  }
  EXPECT_EQ(QDir(dir_.path()).entryList({"state.json*"}, QDir::Files),
            QStringList{"state.json"});  // no temporary file left behind
  const StateStore store(dir_.path(), log_);
  ASSERT_NE(store.find("zoom"), nullptr);
  // The number is compared as text, so "2" must not come back as "2.0".
  EXPECT_EQ(store.find("zoom")->number_text(), "2");
  ASSERT_NE(store.find("rune_style"), nullptr);
  EXPECT_EQ(store.find("rune_style")->as_string(), "standard");
}

}  // namespace
}  // namespace vyrnak::app
