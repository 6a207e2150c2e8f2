// Translate as you type on the offscreen platform: real key events into the Input box, real
// timers (made short), facades that record what they are asked.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "live_translation.h"
#include "main_window.h"
#include "status_explanation.h"
#include "test_files.h"
#include "update_addresses.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;

// Checks when the text of the Input box is translated while it is being typed, and what that
// leaves untouched. make_window replaces four of the window's operations with ones from record,
// which add their name to calls and keep the text in handed, so tests compare short strings
// instead of real translations. A change makes a run pending; settled runs events until it is
// over, and only then are calls and the boxes read. The delay is cut to 1 ms to keep the waits
// short. The last test counts UTF-8 bytes alone, without a window.
class LiveTyping : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    make_window();
  }
  void make_window() {
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window().facade.translate_to_vyrnak_with_chant = record("both");
    window().facade.translate_to_vyrnak = record("runes");
    window().facade.detect_and_to_english = record("english");
    window().facade.roman_to_english = record("roman");
    // The start-up sequence runs 10 ms after construction and switches the translator on; it
    // runs first, so that it cannot do so in the middle of a test.
    QTest::qWait(50);
    window()._set_translator_enabled(true);  // as after the start-up check
    live().set_delay(1ms);
  }

  VyrnakApp& window() { return *window_; }
  LiveTranslation& live() { return *window().live_translation; }
  QPlainTextEdit* input() { return window().txt_in; }
  QPlainTextEdit* output() { return window().txt_out; }
  QPushButton* button(const char* name) {
    return window().findChild<QPushButton*>(QLatin1String(name));
  }
  QByteArray log_text() const { return test::read_all(dir_.filePath("LOG/app.log")); }

  // An operation that names itself in the output and records the text it was handed.
  TranslationFacade::Operation record(const char* name) {
    return [this, name](std::string_view text, const Options*) {
      calls += name;
      calls += ' ';
      // A copy is taken because the string_view need not outlive the call. Each name in calls is
      // followed by a space, so a second run would show as a second name.
      handed = std::string(text);
      if (during_call) during_call();
      return TranslationResult{name, name, name};
    };
  }
  // Types text into the box, one key press per code point (as an input method sends runes).
  static void type(QWidget* box, const QString& text) {
    // A code point beyond the BMP is two QChars and must arrive in one key event, so both halves
    // are sent together and i skips the second.
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype length = text[i].isHighSurrogate() ? 2 : 1;
      const QString key = text.mid(i, length);
      i += length - 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
      QApplication::sendEvent(box, &press);
      QApplication::sendEvent(box, &release);
    }
  }
  // Waits for the pending run, if any, to have run.
  bool settled() {
    // This returns at once when nothing is pending, so it also serves cases in which no run is
    // expected.
    return QTest::qWaitFor([this] { return !live().pending(); }, 5000);
  }
  void show_active() {
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    input()->setFocus();
  }

  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
  std::string calls;
  std::string handed;
  std::function<void()> during_call;
};

TEST_F(LiveTyping, IsOffByDefaultAndWaitsAWhileAfterTheLastChange) {
  auto fresh = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
  EXPECT_FALSE(fresh->live_translation->enabled());
  EXPECT_EQ(fresh->live_translation->delay(), 300ms);
  fresh->txt_in->setPlainText("night");
  EXPECT_FALSE(fresh->live_translation->pending());
  fresh->live_translation->set_enabled(true);
  EXPECT_FALSE(fresh->live_translation->pending());  // switching on translates nothing
  // Only a change made while switched on starts the wait. The text already in the box did not, and
  // switching off drops a wait under way.
  fresh->txt_in->appendPlainText("fall");
  EXPECT_TRUE(fresh->live_translation->pending());
  fresh->live_translation->set_enabled(false);
  EXPECT_FALSE(fresh->live_translation->pending());
}

TEST_F(LiveTyping, RepeatsTheLastEnglishActionOrReadsRunesBack) {
  struct Case {
    const char* name;
    const char* pressed;  // a button pressed first, if any
    QString typed;
    std::string runs;
    QString status;
  };
  // Runes in the text win over the last button, and one among Latin letters is enough. Otherwise
  // Runes is repeated after Runes, while Both is used after Both, after the two actions towards
  // English, and when nothing was pressed.
  const QList<Case> cases{
      {"none pressed yet", nullptr, "night falls", "both ", "English → Vyrnak (Both): 2 words"},
      {"after Both", "bothButton", "night falls", "both ", "English → Vyrnak (Both): 2 words"},
      {"after Runes", "runesButton", "night", "runes ", "English → Runes: 1 word"},
      {"after Runes → English", "toEnglishButton", "night", "both ",
       "English → Vyrnak (Both): 1 word"},
      {"after Roman → English", "romanButton", "night", "both ", "English → Vyrnak (Both): 1 word"},
      {"runes", "runesButton", "ᚾᛁᚷᚺᛏ", "english ", "Runes → English: 1 word"},
      {"one rune among Latin", "bothButton", "night ᚠ", "english ", "Runes → English: 2 words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new window, as the last action pressed would otherwise carry over.
    make_window();
    if (c.pressed != nullptr) button(c.pressed)->click();
    live().set_enabled(true);
    // The button pressed above may have run its operation too; only what typing causes should
    // count.
    calls.clear();
    show_active();
    // type sends its events without returning to the event loop, so the timer cannot fire between
    // two keys and the whole text makes one run.
    type(input(), c.typed);
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, c.runs);
    EXPECT_EQ(handed, c.typed.toStdString());
    const std::string shown = c.runs.substr(0, c.runs.size() - 1);
    EXPECT_EQ(output()->toPlainText().toStdString(),
              shown == "both" ? output_block({"both", "both", "both"}) : shown);
    EXPECT_EQ(window().status_line->text(), c.status);
  }
}

TEST_F(LiveTyping, LeavesInputsFocusCaretSelectionAndUndoHistoryAlone) {
  show_active();
  live().set_enabled(true);
  QTest::keyClicks(input(), "The first power");
  // Selecting backwards puts the anchor at 15 and the caret at 13, so the checks below would
  // notice a selection rebuilt the other way round.
  QTest::keyClick(input(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(input(), Qt::Key_Left, Qt::ShiftModifier);  // "er" selected
  const QTextCursor before = input()->textCursor();
  const int undo_steps = input()->document()->availableUndoSteps();
  ASSERT_TRUE(live().pending());
  ASSERT_TRUE(settled());
  ASSERT_EQ(calls, "both ");
  EXPECT_EQ(QApplication::focusWidget(), input());
  EXPECT_FALSE(input()->isReadOnly());
  EXPECT_EQ(input()->textCursor().anchor(), before.anchor());
  EXPECT_EQ(input()->textCursor().position(), before.position());
  EXPECT_EQ(input()->textCursor().selectedText(), "er");
  EXPECT_EQ(input()->document()->availableUndoSteps(), undo_steps);
  EXPECT_FALSE(input()->document()->isRedoAvailable());
  EXPECT_EQ(input()->toPlainText(), "The first power");
  // The Output box can be undone as after a button press.
  output()->undo();
  EXPECT_EQ(output()->toPlainText(), "");

  // A key typed while a translation runs is typed, not dropped as during a button's action,
  // and what it typed is translated in turn.
  bool posted = false;
  during_call = [this, &posted] {
    if (posted) return;
    posted = true;
    // The event queue takes ownership of a posted event, hence the bare new. It is delivered when
    // events next run, not inside this call.
    QCoreApplication::postEvent(input(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "S"));
  };
  // End drops the selection; otherwise the typed space would replace "er".
  QTest::keyClick(input(), Qt::Key_End);
  QTest::keyClicks(input(), " x");
  EXPECT_TRUE(QTest::qWaitFor([this] { return handed == "The first power xS"; }, 5000)) << handed;
  EXPECT_EQ(input()->toPlainText(), "The first power xS");
  EXPECT_EQ(QApplication::focusWidget(), input());
}

TEST_F(LiveTyping, PausesAbove256KiBUntilTheTextIsSmallerAgain) {
  const qsizetype limit = 256 * 1024;
  struct Case {
    const char* name;
    QString text;
    bool runs;
  };
  // The limit is in UTF-8 bytes, 262144 of them. é takes two, so 131072 fit exactly; a rune takes
  // three, and 87382 make 262146; a letter beyond the BMP takes four, and 65537 make 262148.
  const QList<Case> cases{
      {"exactly 256 KiB", QString(limit, QLatin1Char('a')), true},
      {"one byte more", QString(limit + 1, QLatin1Char('a')), false},
      {"two-byte letters up to the limit", QString(limit / 2, QChar(0xE9)), true},
      {"runes beyond it in fewer letters", QString(limit / 3 + 1, QChar(0x16A0)), false},
      {"letters beyond the BMP", QString::fromUcs4(U"\U0001D400").repeated(limit / 4 + 1), false},
  };
  live().set_enabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // The line is emptied so that the pause message cannot be left over from the case before.
    window().status_line->say_done(QString());
    input()->setPlainText(c.text);
    ASSERT_TRUE(settled());
    EXPECT_EQ(!calls.empty(), c.runs);
    if (!c.runs) {
      EXPECT_EQ(window().status_line->text(),
                "Translate as you type pauses above 256 KiB; press Ctrl+Return.");
      // Ctrl+Return still translates it.
      input()->setFocus();
      QTest::keyClick(input(), Qt::Key_Return, Qt::ControlModifier);
      EXPECT_EQ(calls, "both ");
    }
  }
  calls.clear();
  input()->setPlainText("night");
  ASSERT_TRUE(settled());
  EXPECT_EQ(calls, "both ");
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(LiveTyping, WaitsWhileTheTranslatorIsSwitchedOff) {
  live().set_enabled(true);
  window()._set_translator_enabled(false);  // an update check runs
  // The cursor writes into the document directly, which works even when a box takes no typing.
  QTextCursor(input()->document()).insertText("night");
  // Twenty times the delay passes, and the run is neither made nor lost: it stays pending until
  // the translator is back.
  QTest::qWait(20);
  EXPECT_EQ(calls, "");
  EXPECT_TRUE(live().pending());
  window()._set_translator_enabled(true);
  ASSERT_TRUE(settled());
  EXPECT_EQ(calls, "both ");
}

TEST_F(LiveTyping, AFailureIsLoggedAndShownInTheStatusLineWithoutABox) {
  window().facade.translate_to_vyrnak_with_chant = [](std::string_view,
                                                      const Options*) -> TranslationResult {
    throw std::runtime_error("no more words");
  };
  output()->setPlainText("before");
  live().set_enabled(true);
  show_active();
  QTest::keyClicks(input(), "night");
  ASSERT_TRUE(settled());
  // A failed run leaves the Output as it was and the focus with the user. The exception's own
  // words go to the log, while the status line says only that the action failed.
  EXPECT_EQ(output()->toPlainText(), "before");
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(QApplication::focusWidget(), input());
  EXPECT_EQ(window().status_line->text(),
            "English → Vyrnak (Both): failed, the output was not changed");
  EXPECT_TRUE(log_text().contains("Both failed")) << log_text().data();
  EXPECT_TRUE(log_text().contains("no more words")) << log_text().data();
}

TEST(Utf8Length, CountsTheBytesOfEachCodePoint) {
  // The last row holds a proper surrogate pair, four bytes, followed by half a pair, which counts
  // as one byte.
  const struct {
    QString text;
    std::size_t bytes;
  } rows[] = {
      {"", 0},
      {"night", 5},
      {QString::fromUtf8("é·’"), 2 + 2 + 3},
      {QString::fromUtf8("ᚠ\U0001D400"), 3 + 4},
      {QString(QChar(0xD800)) + QChar(0xDC00) + QChar(0xDC00), 4 + 1},  // a lone one: "?"
  };
  for (const auto& row : rows) {
    EXPECT_EQ(utf8_length(row.text), row.bytes) << row.text.toStdString();
    EXPECT_EQ(utf8_length(row.text), row.text.toStdString().size()) << row.text.toStdString();
  }
}

}  // namespace
}  // namespace vyrnak::app
