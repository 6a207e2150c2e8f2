// The main window for keyboard and screen-reader users and with large texts, on the offscreen
// platform: real widgets, real key and mouse events, Qt's accessibility interfaces, the
// clipboard, and facades that record or fail.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "test_files.h"
#include "text_box.h"
#include "update_addresses.h"
#include "window_geometry.h"

namespace vyrnak::app {
namespace {

using test::RecordingDesktop;

// QPlainTextEdit::toPlainText() turns both of these characters into line feeds, so a test that
// must tell them apart compares typed_text(), the clipboard or the text that reached the facade.
const QString PS(QChar::ParagraphSeparator);
const QString LS(QChar::LineSeparator);

// A fresh window per test, with its own temporary directory, log and recording desktop. window_ is
// declared last and so destroyed first, while the desktop and the log it was given still exist;
// keep that order when adding members.
class WindowUse : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    // A fatal failure here ends SetUp() before the window exists, and GoogleTest then skips the
    // test body, so window() does not dereference an empty pointer.
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
  }

  VyrnakApp& window() { return *window_; }
  template <typename Widget = QWidget>
  Widget* child(const char* name) {
    // The object name and the widget type must both match: a combo box asked for as a QPushButton
    // gives null just as a misspelt name does. The lookup goes through nested children too.
    auto* found = window().findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QPlainTextEdit* input() { return window().txt_in; }
  QPlainTextEdit* output() { return window().txt_out; }
  // Finds a label by its exact visible text, colon included, as in "Rune Style:". ADD_FAILURE is
  // used because the ASSERT macros need a function that returns void.
  QLabel* label(const char* text) {
    for (QLabel* found : window().findChildren<QLabel*>())
      if (found->text() == QLatin1String(text)) return found;
    ADD_FAILURE() << text;
    return nullptr;
  }
  // Keyboard focus belongs to the active window: until this one is active,
  // QApplication::focusWidget() may be null, and the tests that send keys to it would have no
  // target.
  void show_active() {
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
  // The name of the widget with the keyboard focus.
  static QString focused() {
    const QWidget* widget = QApplication::focusWidget();
    return widget != nullptr ? widget->objectName() : QStringLiteral("(none)");
  }
  QByteArray log_text() const { return test::read_all(dir_.filePath("LOG/app.log")); }

  QTemporaryDir dir_;
  AppLog log_;
  RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

// Counts the calls of a facade operation and keeps the last text handed to it.
struct Calls {
  int count = 0;
  std::string text;
  // The returned callable holds a pointer to this object, so the Calls must outlive its last use
  // by the facade. The result is captured by value and handed back unchanged on each call.
  TranslationFacade::Operation operation(TranslationResult result = {"r", "g", "e"}) {
    return [this, result](std::string_view handed, const Options*) {
      ++count;
      // The view is valid for the duration of the call, so the text is copied for the checks that
      // come later.
      text = std::string(handed);
      return result;
    };
  }
};

// ---- Keyboard ----------------------------------------------------------------------------

TEST_F(WindowUse, TheInputBoxHasTheFocusWhenTheWindowAppears) {
  show_active();
  EXPECT_EQ(focused(), "inputBox");
  // The keys go to whichever widget has the focus, as a user's would, and not to input() directly.
  // The style box is checked as well because it is editable and could have swallowed the letters.
  QTest::keyClicks(QApplication::focusWidget(), "The first power.");
  EXPECT_EQ(input()->toPlainText(), "The first power.");
  EXPECT_EQ(child<QComboBox>("runeStyleBox")->currentText(), "standard");
}

TEST_F(WindowUse, TabOrderFollowsTheScreenAndCtrlTabLeavesTheTextBoxes) {
  show_active();
  // Tab passes over disabled widgets, and the expected order below includes the translation
  // buttons.
  window()._set_translator_enabled(true);
  child("runeStyleBox")->setFocus(Qt::TabFocusReason);
  const QStringList forward{"runeStyleBox", "bothButton",  "runesButton", "toEnglishButton",
                            "romanButton",  "fontButton",  "clearButton", "inputBox",
                            "outputBox",    "updateButton"};
  // The starting widget is already in the list, so the loop begins at 1: ten names need nine key
  // presses.
  QStringList seen{focused()};
  for (qsizetype i = 1; i < forward.size(); ++i) {
    // Within the two text boxes a plain Tab is typed as text, so the step out of them takes
    // Ctrl+Tab. The choice follows the widget actually reached, not the one expected.
    const bool in_text_box = seen.back() == "inputBox" || seen.back() == "outputBox";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                    in_text_box ? Qt::ControlModifier : Qt::NoModifier);
    seen << focused();
  }
  // Comparing the complete lists makes a failure print the whole route, not just the first wrong
  // stop.
  EXPECT_EQ(seen, forward);
  EXPECT_TRUE(input()->toPlainText().isEmpty());  // Ctrl+Tab typed nothing

  // Back out of the text boxes with Ctrl+Shift+Tab (Qt reports it as Backtab).
  output()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(output(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(focused(), "inputBox");
  // The same shortcut in its other form, Key_Tab with Ctrl and Shift in place of Key_Backtab; both
  // have to move the focus back without typing a tab.
  QTest::keyClick(input(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(focused(), "clearButton");
  EXPECT_TRUE(input()->toPlainText().isEmpty());
  EXPECT_TRUE(output()->toPlainText().isEmpty());
}

TEST_F(WindowUse, TabStillTypesATabInATextBox) {
  show_active();
  // The output box is editable too, so it has to treat Tab in the same way as the input box.
  for (QPlainTextEdit* box : {input(), output()}) {
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, "a");
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::keyClicks(box, "b");
    EXPECT_EQ(box->toPlainText(), "a\tb");
    EXPECT_EQ(QApplication::focusWidget(), box);
  }
}

TEST_F(WindowUse, ReturnEnterAndSpacePressAFocusedButton) {
  show_active();
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } rows[] = {{"return", Qt::Key_Return, Qt::NoModifier},
              {"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier},
              {"space", Qt::Key_Space, Qt::NoModifier}};
  Calls runes;
  // The operation is replaced after the window was built, so the count depends on the window
  // looking it up in its facade at the moment of the press.
  window().facade.translate_to_vyrnak = runes.operation();
  auto* button = child<QPushButton>("runesButton");
  int expected = 0;
  for (const auto& row : rows) {
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, row.key, row.modifiers);
    // keyClick sends a press and a release. The count must grow by exactly one per row, so a
    // button that acted on both would give 2 after the first row and fail.
    EXPECT_EQ(runes.count, ++expected) << row.name;
  }
  // Ctrl+Return is not a press of the button.
  QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
  // The keypad row above also carries a modifier, KeypadModifier, and does count as a press. Ctrl
  // must not, so the count stays at 3.
  EXPECT_EQ(runes.count, expected);
}

TEST_F(WindowUse, AMouseClickOnAButtonLeavesTheFocusWhereItWas) {
  show_active();
  window()._set_translator_enabled(true);
  // TabFocus leaves a button reachable by keyboard but keeps a mouse click from moving the focus
  // to it. The loop covers the window's push buttons, including ones added later.
  for (QPushButton* button : window().findChildren<QPushButton*>())
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();
  Calls both;
  window().facade.translate_to_vyrnak_with_chant = both.operation();
  input()->setFocus();
  QTest::keyClicks(input(), "night");
  QTest::mouseClick(child<QPushButton>("bothButton"), Qt::LeftButton);
  EXPECT_EQ(both.count, 1);
  EXPECT_EQ(focused(), "inputBox");
  // Typing goes on at the current focus with no click back into the box. The joined text "night
  // falls" shows that the text cursor kept its place as well.
  QTest::keyClicks(QApplication::focusWidget(), " falls");
  EXPECT_EQ(input()->toPlainText(), "night falls");
}

// ---- Screen readers ------------------------------------------------------------------------

TEST_F(WindowUse, EveryControlHasAnAccessibleNameThatSaysWhatItIs) {
  const struct {
    const char* object;
    const char* name;
  } rows[] = {{"inputBox", "Input"},
              {"outputBox", "Output"},
              {"runeStyleBox", "Rune Style"},
              {"bothButton", "English → Vyrnak (Both)"},
              {"runesButton", "English → Runes"},
              {"toEnglishButton", "Runes → English"},
              {"romanButton", "Vyrnak Roman → English"},
              {"clearButton", "Clear"},
              {"fontButton", "Install VYrnak Rune Font"},
              {"updateButton", "Check for Updates"}};
  for (const auto& row : rows) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child(row.object));
    ASSERT_NE(accessible, nullptr) << row.object;
    // fromUtf8 is needed because some of the names contain an arrow, which is outside Latin-1.
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(row.name)) << row.object;
  }

  // The drop-down is still a combo box whose value is the style, with its list and its field.
  auto* style = child<QComboBox>("runeStyleBox");
  // Changing the field's text, without choosing from the list, must be enough to change the value
  // that the accessibility interface reports.
  style->setEditText("ornate");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(style);
  EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
  EXPECT_EQ(accessible->text(QAccessible::Value), "ornate");
  EXPECT_EQ(accessible->text(QAccessible::Name), "Rune Style");
  // Child 0 is the drop-down list and child 1 the edit field. The count is asserted before
  // child(1) is dereferenced, and the index lookup must agree with that order.
  ASSERT_EQ(accessible->childCount(), 2);
  EXPECT_EQ(accessible->child(1)->object(), static_cast<QObject*>(style->lineEdit()));
  EXPECT_EQ(accessible->indexOfChild(accessible->child(1)), 1);
  // The field carries the same name as the box around it, so a screen reader that lands on either
  // one announces "Rune Style".
  EXPECT_EQ(accessible->child(1)->text(QAccessible::Name), "Rune Style");
  ASSERT_NE(accessible->actionInterface(), nullptr);
  EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::showMenuAction()));
}

TEST_F(WindowUse, TheLabelsAreTheBuddiesOfTheirBoxes) {
  EXPECT_EQ(label("Input")->buddy(), input());
  EXPECT_EQ(label("Output")->buddy(), output());
  EXPECT_EQ(label("Rune Style:")->buddy(), child("runeStyleBox"));
  // A screen reader finds the label through the relation as well.
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(input());
  bool labelled = false;
  // Relations are bit flags, hence the mask and not an equality test. The Label flag marks the
  // other object as the label of this box.
  for (const auto& [other, relation] : box->relations())
    labelled = labelled || (other->object() == label("Input") && (relation & QAccessible::Label));
  EXPECT_TRUE(labelled);
}

// ---- Screens -------------------------------------------------------------------------------

TEST(FittedWindowGeometry, NoLargerThanTheAvailableAreaAndWhollyOnIt) {
  // Margins are left, top, right, bottom, and the results are client areas without the frame. For
  // panel_and_title_bar the height is 741 - 28 - 1 = 712 and the top 27 + 28 = 55. For
  // past_the_right_edge the left side moves from 1000 to 1920 - 1100 = 820 and the size stays. In
  // the last row 3 - 2 - 2 would be -1, and the size is held at 1 by 1.
  const struct {
    const char* name;
    QRect client;
    QMargins frame;
    QRect available;
    QRect expected;
  } rows[] = {
      {"fits_and_stays",
       {100, 100, 1100, 800},
       {2, 30, 2, 2},
       {0, 0, 1920, 1080},
       {100, 100, 1100, 800}},
      {"small_screen", {0, 0, 1100, 800}, {2, 2, 2, 2}, {0, 0, 1366, 768}, {2, 2, 1100, 764}},
      {"panel_and_title_bar",
       {0, 0, 1100, 800},
       {1, 28, 1, 1},
       {0, 27, 1366, 741},
       {1, 55, 1100, 712}},
      {"past_the_right_edge",
       {1000, 100, 1100, 800},
       {},
       {0, 0, 1920, 1080},
       {820, 100, 1100, 800}},
      {"second_screen_scaled",
       {1920, 0, 1100, 800},
       {1, 1, 1, 1},
       {1920, 0, 1280, 720},
       {1921, 1, 1100, 718}},
      {"above_and_left_of_the_screen",
       {-50, -50, 400, 300},
       {2, 2, 2, 2},
       {0, 0, 800, 600},
       {2, 2, 400, 300}},
      {"screen_smaller_than_the_frame",
       {0, 0, 1100, 800},
       {2, 2, 2, 2},
       {0, 0, 3, 3},
       {2, 2, 1, 1}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(fitted_window_geometry(row.client, row.frame, row.available), row.expected)
        << row.name;
}

// ---- Large texts ---------------------------------------------------------------------------

struct ActionRow {
  const char* name;
  const char* button;
  // A pointer to the facade member behind the button, so one test body can replace the right
  // operation for whichever row it is given.
  TranslationFacade::Operation TranslationFacade::*operation;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ActionRow. Without it, a failure would show the row as raw bytes.
void PrintTo(const ActionRow& row, std::ostream* out) { *out << row.name; }

class EveryAction : public WindowUse, public testing::WithParamInterface<ActionRow> {};

TEST_P(EveryAction, ShowsTheBusyPointerWhileItRuns) {
  // Stays empty if the operation is not reached, so a click that does nothing fails the comparison
  // with WaitCursor.
  std::optional<Qt::CursorShape> during;
  // Member access binds tighter than the .* operator: this reads as
  // (window().facade).*(GetParam().operation).
  window().facade.*GetParam().operation = [&](std::string_view, const Options*) {
    const QCursor* cursor = QApplication::overrideCursor();
    during = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    return TranslationResult{"r", "g", "e"};
  };
  // The override cursor belongs to the application, not the window, so one left behind by an
  // earlier test would spoil the checks below.
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  QTest::mouseClick(child<QPushButton>(GetParam().button), Qt::LeftButton);
  EXPECT_EQ(during, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // gone afterwards
}

TEST_P(EveryAction, ClicksAndKeysMadeWhileItRunsStartNothingOnceItEnds) {
  show_active();
  Calls others;
  auto* clear = child<QPushButton>("clearButton");
  auto* runes_button = child<QPushButton>("runesButton");
  // The second action must differ from the one under test, or its clicks could not be told from
  // the first run. It is the Runes button except in the row that runs Runes itself, which uses the
  // Roman button. Comparing with a std::string compares the characters, not the pointers.
  QPushButton* target = GetParam().button == std::string("runesButton")
                            ? child<QPushButton>("romanButton")
                            : runes_button;
  if (target == runes_button)
    window().facade.translate_to_vyrnak = others.operation();
  else
    window().facade.roman_to_english = others.operation();
  input()->setPlainText("typed before");
  int runs = 0;
  window().facade.*GetParam().operation = [&](std::string_view, const Options*) {
    ++runs;
    // The user clicks another action, presses Clear by keyboard and types, all while this
    // one runs; the events wait in the queue.
    const QPoint middle = target->rect().center();
    const QPoint global = target->mapToGlobal(middle);
    // postEvent only queues and takes ownership of the event, so these are created with new and
    // nothing is handled while the operation is still running.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          target, new QMouseEvent(type, middle, global, Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(clear, new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(
        input(), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    return TranslationResult{"r", "g", "e"};
  };
  QTest::mouseClick(child<QPushButton>(GetParam().button), Qt::LeftButton);
  // Gives leftover events their chance to act. A click that survived would show in others.count,
  // the Return on Clear as an empty box, and the X key as an extra letter.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(others.count, 0);
  EXPECT_EQ(input()->toPlainText(), "typed before");  // not cleared, nothing typed

  // Input made afterwards works as ever.
  QTest::mouseClick(target, Qt::LeftButton);
  // Exactly one call: the click made now counts, and the one queued earlier does not turn up late
  // beside it.
  EXPECT_EQ(others.count, 1);
}

TEST_P(EveryAction, OutOfMemoryIsToldInWordsAndLoggedWithItsKind) {
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit the operation's signature.
  window().facade.*GetParam().operation =
      [](std::string_view, const Options*) -> TranslationResult { throw std::bad_alloc(); };
  // Text put there beforehand shows that a failed translation leaves the old output in place.
  output()->setPlainText("previous result");
  QTest::mouseClick(child<QPushButton>(GetParam().button), Qt::LeftButton);
  // Asserted, not just expected, because the next lines index the first message.
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop_.messages[0].title, "Error");
  EXPECT_EQ(desktop_.messages[0].text, "Not enough memory to translate this text.");
  EXPECT_EQ(output()->toPlainText(), "previous result");
  // The leading line feed requires the entry to stand at the start of a line in the log.
  EXPECT_TRUE(log_text().contains("\nstd::bad_alloc: std::bad_alloc")) << log_text().data();
  // The busy pointer has to be taken away on the path of an exception too, or the application
  // would stay under a wait cursor.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Runs the three EveryAction tests for the four rows, twelve tests in total. The last argument
// turns the row name into the test's suffix, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Window, EveryAction,
    testing::Values(
        ActionRow{"both", "bothButton", &TranslationFacade::translate_to_vyrnak_with_chant},
        ActionRow{"runes", "runesButton", &TranslationFacade::translate_to_vyrnak},
        ActionRow{"glyphs", "toEnglishButton", &TranslationFacade::detect_and_to_english},
        ActionRow{"roman", "romanButton", &TranslationFacade::roman_to_english}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowUse, TheOutputHistoryIsCappedAndTheLastReplacementStaysUndoable) {
  auto* box = dynamic_cast<TextBox*>(output());
  ASSERT_NE(box, nullptr);
  // Outputs of a third of the cap: two replacements stay in the history, then it is cut.
  const qsizetype size = OUTPUT_HISTORY_CAP / 3;
  int press = 0;
  window().facade.roman_to_english = [&](std::string_view, const Options*) {
    ++press;
    // The letter tells the presses apart: the first fills its text with 'b', the eighth with 'i'.
    // Line feeds at 80, 161 and so on make lines of 80 letters, and the first character remains a
    // letter for the front() checks.
    std::string english(static_cast<std::size_t>(size), static_cast<char>('a' + press));
    for (std::size_t at = 80; at < english.size(); at += 81) english[at] = '\n';
    return TranslationResult{"", "", english};
  };
  auto* roman = child<QPushButton>("romanButton");
  for (int i = 0; i < 8; ++i) {
    QTest::mouseClick(roman, Qt::LeftButton);
    // The history may pass the cap by one output and one character, since the last replacement has
    // to stay undoable even when it does not fit.
    EXPECT_LE(box->history_held(), OUTPUT_HISTORY_CAP + size + 1) << "press " << press;
  }
  EXPECT_EQ(output()->toPlainText().front(), QChar(u'a' + 8));
  output()->undo();
  EXPECT_EQ(output()->toPlainText().front(), QChar(u'a' + 7));
  // The undone text must come back whole; its first letter alone would not reveal a truncated one.
  EXPECT_EQ(output()->toPlainText().size(), size);
  output()->redo();
  EXPECT_EQ(output()->toPlainText().front(), QChar(u'a' + 8));
}

TEST(TextBoxHistory, SmallTextsKeepTheirWholeHistory) {
  TextBox box(nullptr);
  box.set_history_cap(1000);
  const QStringList texts{"one", "two" + PS + "three", "four", "five"};
  for (const QString& text : texts) box.replace_all(text);
  // Walks back from "five" to "one" in three undos. The four texts total 20 characters, far below
  // the cap of 1000, so no step may be lost.
  for (qsizetype i = texts.size() - 1; i > 0; --i) {
    EXPECT_EQ(box.typed_text(), texts[i]);
    box.undo();
  }
  EXPECT_EQ(box.typed_text(), texts[0]);
}

TEST(TextBoxHistory, OverTheCapOnlyTheLastReplacementIsKept) {
  TextBox box(nullptr);
  box.set_history_cap(1000);
  const QString font_family = box.document()->defaultFont().family();
  // A text is 601 characters with its separator, so two of them already exceed the cap of 1000 and
  // the history is cut while the loop runs.
  for (const char* fill : {"a", "b", "c", "d"}) box.replace_all(QString(fill).repeated(600) + PS);
  EXPECT_LE(box.history_held(), 1000 + 601);
  EXPECT_EQ(box.typed_text(), QString("d").repeated(600) + PS);
  box.undo();
  EXPECT_EQ(box.typed_text(), QString("c").repeated(600) + PS);  // its separator kept too
  box.undo();
  EXPECT_EQ(box.typed_text(), QString("c").repeated(600) + PS);  // nothing older is held
  // Cutting the history must not reset the document's settings; the default font stands in as the
  // one compared.
  EXPECT_EQ(box.document()->defaultFont().family(), font_family);
}

TEST(TextBoxHistory, EditsAfterALargeReplacementUndoAndRedoInOrder) {
  TextBox box(nullptr);
  // The two texts are 164 and 161 characters long, so either one alone is over this cap.
  box.set_history_cap(100);
  const QString old_text = QString("old ").repeated(40) + PS + "end";
  const QString new_text = QString("new\n").repeated(40) + LS;
  box.replace_all(old_text);
  box.replace_all(new_text);  // over the cap: one swapping step
  // textCursor() returns a copy. Inserting through it edits the document, but the box's own cursor
  // moves there only with setTextCursor().
  QTextCursor cursor = box.textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText("typed");
  box.setTextCursor(cursor);
  const QString edited = new_text + "typed";
  EXPECT_EQ(box.typed_text(), edited);
  // The first undo removes "typed", the second brings the old text back, and the two redos retrace
  // the same steps. This covers an ordinary edit stacked on top of a swapped replacement.
  box.undo();
  EXPECT_EQ(box.typed_text(), new_text);
  box.undo();
  EXPECT_EQ(box.typed_text(), old_text);
  box.redo();
  EXPECT_EQ(box.typed_text(), new_text);
  box.redo();
  EXPECT_EQ(box.typed_text(), edited);
}

// ---- Text stays as typed -------------------------------------------------------------------

TEST_F(WindowUse, SeparatorsTypedOrPastedReachTheTranslationAsTheyAre) {
  Calls both;
  window().facade.translate_to_vyrnak_with_chant = both.operation();
  // Holds the characters that toPlainText() would alter: the two separators become line feeds and
  // the no-break space a plain space. The comparison is therefore made on what the facade
  // received.
  const QString text = "first" + PS + "second" + LS + "third\nfourth\u00a0end";
  // Ends by emptying the input box, so the next way of entering the text starts from nothing.
  const auto check = [&](const char* how) {
    QTest::mouseClick(child<QPushButton>("bothButton"), Qt::LeftButton);
    EXPECT_EQ(QString::fromStdString(both.text), text) << how;
    input()->clear();
  };

  // Pasted.
  QApplication::clipboard()->setText(text);
  input()->setFocus();
  QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
  check("pasted");

  // Typed: a key whose text is the separator, Return for the line feed.
  const auto type_text = [&](const QString& typed) {
    // Key code 0 with a text stands for a character that has no key of its own; the box has to
    // insert it from the event's text.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(input(), &press);
  };
  type_text("first");
  type_text(PS);
  type_text("second");
  type_text(LS);
  type_text("third");
  QTest::keyClick(input(), Qt::Key_Return);
  type_text("fourth\u00a0end");
  check("typed");

  // From an input method.
  QInputMethodEvent commit;
  // An input method delivers the whole text in one commit, without key events, so it reaches the
  // box by another route than typing.
  commit.setCommitString(text);
  QApplication::sendEvent(input(), &commit);
  check("input method");

  // The menu's paste request.
  QApplication::clipboard()->setText(text);
  // Calls the slot directly, so no Ctrl+V key event is involved.
  input()->paste();
  check("paste request");
}

TEST_F(WindowUse, ALineFeedTypedAfterASeparatorStaysALineFeed) {
  Calls both;
  window().facade.translate_to_vyrnak_with_chant = both.operation();
  QApplication::clipboard()->setText("a" + PS);
  input()->setFocus();
  QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
  // Return follows directly on a pasted paragraph separator. If the new line took over that
  // separator's mark, the facade would receive a second PS where a line feed belongs.
  QTest::keyClick(input(), Qt::Key_Return);
  QTest::keyClicks(input(), "b");
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, LS);
  QApplication::sendEvent(input(), &press);  // a line separator typed after a marked one
  QTest::mouseClick(child<QPushButton>("bothButton"), Qt::LeftButton);
  EXPECT_EQ(QString::fromStdString(both.text), "a" + PS + "\nb" + LS);
}

TEST_F(WindowUse, CopyingTheOutputKeepsLineAndParagraphSeparators) {
  const QString result = "one" + PS + "two" + LS + "three\nfour";
  window().facade.roman_to_english = [&](std::string_view, const Options*) {
    return TranslationResult{"", "", result.toStdString()};
  };
  QTest::mouseClick(child<QPushButton>("romanButton"), Qt::LeftButton);
  output()->setFocus();
  output()->selectAll();
  QTest::keyClick(output(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), result);

  // Part of it, and through the menu's request.
  QTextCursor cursor = output()->textCursor();
  // Positions count separators as one character: "one" is 0 to 2, PS 3, "two" 4 to 6, LS 7, and
  // the "t" of "three" 8. Selecting from 2 to 9 therefore gives "e", PS, "two", LS, "t".
  cursor.setPosition(2);
  cursor.setPosition(9, QTextCursor::KeepAnchor);
  output()->setTextCursor(cursor);
  output()->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "e" + PS + "two" + LS + "t");

  // Cut and paste back into the input box give the same text.
  output()->selectAll();
  output()->cut();
  input()->paste();
  // typed_text() is a TextBox method, hence the cast; toPlainText() would show line feeds in place
  // of the separators and hide a loss.
  EXPECT_EQ(dynamic_cast<TextBox*>(input())->typed_text(), result);
}

}  // namespace
}  // namespace vyrnak::app
