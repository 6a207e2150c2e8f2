// The explanation without a mouse: the status line below the footer, the caret in Output
// lighting words as the pointer does, what screen readers get through QAccessible (the status
// text with its change events, the lit words as text attributes, the credit line as a link),
// the tooltip kept off the other layer's lit word, and a keyboard-only walk through the window.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolTip>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "explain_hover.h"
#include "fake_desktop.h"
#include "main_window.h"
#include "readable_colours.h"
#include "status_explanation.h"
#include "update_addresses.h"

namespace vyrnak::app {
namespace {

// Keeps what the tests need from an accessibility event after the handler has returned. The object
// pointer is only compared with widgets, never followed, so an entry may outlive its object.
struct Heard {
  QObject* object;
  QAccessible::Event type;
  QString value;  // of a value change
};
// One list serves the whole program, because the update handler is a plain function and cannot
// carry a test's state. A test clears it just before the step whose events it wants to count.
std::vector<Heard>& heard() {
  static std::vector<Heard> events;
  return events;
}
// The cast is valid only for a value change; for other event types the value stays empty.
void listen(QAccessibleEvent* event) {
  QString value;
  if (event->type() == QAccessible::ValueChanged)
    value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
  heard().push_back({event->object(), event->type(), value});
}

// Builds and shows a real window for each test, with a desktop object that records opened
// addresses. Tests drive it through its own widgets and slots and read the result from the status
// line, the marks in the boxes and the events heard.
class Explain : public testing::Test {
 protected:
  // As when a screen reader is running: events are sent, here to the listener.
  static void SetUpTestSuite() {
    QAccessible::installUpdateHandler(&listen);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
  }
  static void TearDownTestSuite() {
    // Undone in the reverse order of the set-up, so the listener stays in place until
    // accessibility is off. The null handler then puts Qt's default back.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
  }

  void SetUp() override {
    // Has to come before the window is built, since the start-up sequence awaited below relies on
    // there being no update address.
    vyrnak::test::clear_update_addresses();
    // Drops what earlier tests left in the shared list.
    heard().clear();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    window_->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the keyboard tests would
    // have nothing to send keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The start-up sequence (no update address) enables "Check for Updates".
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->update_btn->isEnabled(); }));
  }

  VyrnakApp& window() { return *window_; }
  QPlainTextEdit* input() { return window_->txt_in; }
  QPlainTextEdit* output() { return window_->txt_out; }
  QString status() const { return window_->status_line->text(); }
  // Gives the first occurrence, or -1 if there is none. The index counts UTF-16 units, as
  // QTextCursor positions do, so it can be passed on to a cursor unchanged.
  int output_position_of(const QString& text) const {
    return static_cast<int>(window_->txt_out->toPlainText().indexOf(text));
  }
  // Puts Output's caret at a position with the keyboard focus in the box.
  void caret_to(int position) {
    output()->setFocus(Qt::TabFocusReason);
    QTextCursor cursor = output()->textCursor();
    // Moves the anchor along with the caret, so nothing is selected.
    cursor.setPosition(position);
    output()->setTextCursor(cursor);
  }
  // Turns the highlights of a box into begin and end positions, in the order the box holds them.
  // Comparisons with this list therefore check the order as well.
  static std::vector<ExplainHover::Span> marks_of(const QPlainTextEdit* box) {
    std::vector<ExplainHover::Span> spans;
    for (const QTextEdit::ExtraSelection& mark : box->extraSelections())
      spans.push_back({mark.cursor.selectionStart(), mark.cursor.selectionEnd()});
    return spans;
  }
  // Asked anew before a key press, this follows the focus where the window really put it, so a
  // wrong tab order shows up in the tests.
  static QWidget* focused() { return QApplication::focusWidget(); }

  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  // Declared last and so destroyed first, while the log and the desktop handed to its constructor
  // still exist.
  std::unique_ptr<VyrnakApp> window_;
};

// Runs the slots directly and checks each status text three ways: on the label, through the
// accessible interface and in the events sent.
TEST_F(Explain, EachActionSaysWhatHappened) {
  QString many;
  // More than 999 words, so that the thousands separator appears in the status text.
  for (int i = 0; i < 1204; ++i) many += QStringLiteral("night ");
  struct Case {
    const char* name;
    QString input;
    // A pointer to member lets one loop run different slots on the fixture's window.
    void (VyrnakApp::*action)();
    QString said;
  };
  const std::vector<Case> cases{
      {"both", QStringLiteral("The first power."), &VyrnakApp::on_english_to_both,
       QStringLiteral("English → Vyrnak (Both): 3 words")},
      {"both, many words", many, &VyrnakApp::on_english_to_both,
       QStringLiteral("English → Vyrnak (Both): 1,204 words")},
      {"both, empty", QString(), &VyrnakApp::on_english_to_both,
       QStringLiteral("English → Vyrnak (Both): no words")},
      {"runes, one word", QStringLiteral("night\n\n"), &VyrnakApp::on_english_to_runes,
       QStringLiteral("English → Runes: 1 word")},
      {"to English from runes", QStringLiteral("ᛈᛟᛏᛖᚾᚲᛖ ᚾᛁᚷᚺᛏ"), &VyrnakApp::on_glyphs_to_english,
       QStringLiteral("Runes → English: 2 words")},
      {"to English, no runes", QStringLiteral("plain words"), &VyrnakApp::on_glyphs_to_english,
       QStringLiteral("Runes → English: no runes found, the text was read as English")},
      {"from Roman", QStringLiteral("potence"), &VyrnakApp::on_roman_to_english,
       QStringLiteral("Vyrnak Roman → English: 1 word")},
      {"clear", QStringLiteral("anything"), &VyrnakApp::on_clear_all,
       QStringLiteral("Clear: both boxes are empty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input()->setPlainText(c.input);
    // Cleared after the input is set, so that only events from the action itself are counted.
    heard().clear();
    (window().*c.action)();
    EXPECT_EQ(status(), c.said);
    // A screen reader hears that it has ended: name and value of the status line change.
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(window().status_line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->role(), QAccessible::StatusBar);
    EXPECT_EQ(line->text(QAccessible::Name), c.said);
    EXPECT_EQ(line->text(QAccessible::Value), c.said);
    bool name_changed = false, value_changed = false;
    for (const Heard& event : heard()) {
      // Other widgets report changes too, for example when the output is filled; only those of the
      // status line matter here.
      if (event.object != window().status_line) continue;
      name_changed = name_changed || event.type == QAccessible::NameChanged;
      value_changed =
          value_changed || (event.type == QAccessible::ValueChanged && event.value == c.said);
    }
    EXPECT_TRUE(name_changed);
    EXPECT_TRUE(value_changed);
  }
  // A failing action says so; the output stays.
  window().facade.translate_to_vyrnak = [](std::string_view, const Options*) -> TranslationResult {
    // Stands in for a translation that fails. The slot has to catch this itself, since the call
    // below is made straight from the test body.
    throw std::runtime_error("broken");
  };
  window().on_english_to_runes();
  EXPECT_EQ(status(), QStringLiteral("English → Runes: failed, the output was not changed"));
}

// Follows "power" through both output layers and back to the input. Its Roman and its runic form
// are each 9 units long with the closing dot, so their marks run from the found position to that
// position + 9.
TEST_F(Explain, TheCaretInOutputExplainsAndLightsItsWord) {
  input()->setPlainText(QStringLiteral("The first power."));
  window().on_english_to_both();
  const QString done = status();
  const int roman = output_position_of(QStringLiteral("potencee·"));
  const int glyphs = output_position_of(QStringLiteral("ᛈᛟᛏᛖᚾᚲᛖᛖ·"));
  const QString power = QStringLiteral(
      "power → potencee· · base lexicon · invocation drift · comes back as: potencee·");
  struct Case {
    const char* name;
    int position;
    QString said;
    std::vector<ExplainHover::Span> output_marks;
  };
  // The word holding the caret comes first in the marks and its counterpart in the other layer
  // second, which is why the runes case has the two spans swapped. The position just after a word
  // still belongs to it. On the heading there is no word, so the last action's text comes back and
  // no marks remain.
  const std::vector<Case> cases{
      {"inside the Roman word", roman + 3, power, {{roman, roman + 9}, {glyphs, glyphs + 9}}},
      {"at its start", roman, power, {{roman, roman + 9}, {glyphs, glyphs + 9}}},
      {"just after it", roman + 9, power, {{roman, roman + 9}, {glyphs, glyphs + 9}}},
      {"in the runes", glyphs + 1, power, {{glyphs, glyphs + 9}, {roman, roman + 9}}},
      {"on the heading", 2, done, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caret_to(c.position);
    EXPECT_EQ(status(), c.said);
    EXPECT_EQ(marks_of(output()), c.output_marks);
    if (c.output_marks.empty()) {
      EXPECT_TRUE(input()->extraSelections().isEmpty());
    } else {
      // In "The first power." the last word starts at 10 and ends before the full stop at 15,
      // whichever output layer the caret is in.
      EXPECT_EQ(marks_of(input()), (std::vector<ExplainHover::Span>{{10, 15}}));
    }
  }
  // Arrow keys move the caret as the user does.
  caret_to(roman - 1);
  // One step from the position before the word lands on its first character, which already counts
  // as inside.
  QTest::keyClick(output(), Qt::Key_Right);
  EXPECT_EQ(status(), power);
}

// What the window waits for stands in for the last action's text until the wait ends; a word's
// explanation still goes over it. Each change is heard.
TEST_F(Explain, AWaitStandsInForTheLastActionUntilItEnds) {
  input()->setPlainText(QStringLiteral("The first power."));
  window().on_english_to_both();
  const QString done = status();
  const QString checking = QStringLiteral("Checking for updates…");
  const QString power = QStringLiteral(
      "power → potencee· · base lexicon · invocation drift · comes back as: potencee·");
  const int roman = output_position_of(QStringLiteral("potencee·"));
  StatusLine* line = window().status_line;
  // One step of a sequence: the steps build on each other, so their order is part of the test.
  struct Step {
    const char* name;
    std::function<void()> act;
    QString said;
    bool changed = true;  // else nothing is heard
  };
  // Three texts compete for the line: an explanation goes over a wait, and a wait goes over the
  // last action. When the wait ends under an explanation the visible text stays the same, so that
  // step must be silent; the effect shows only once the caret leaves the word and the action's
  // text returns instead of the wait's.
  const std::vector<Step> steps{
      {"the wait begins", [&] { line->say_waiting(checking); }, checking},
      {"the caret on a word", [&] { caret_to(roman + 2); }, power},
      {"the caret off it", [&] { caret_to(2); }, checking},
      {"the caret on it again", [&] { caret_to(roman + 2); }, power},
      {"the wait ends under an explanation", [&] { line->say_waiting(QString()); }, power, false},
      {"the caret off it again", [&] { caret_to(2); }, done},
      {"a wait with nothing done",
       [&] {
         // Empties the last action's text first, so that the end of this wait has nothing to fall
         // back on and leaves the line empty.
         line->say_done(QString());
         line->say_waiting(checking);
       },
       checking},
      {"its end", [&] { line->say_waiting(QString()); }, QString()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step is judged by its own events, so those of the step before must be gone.
    heard().clear();
    step.act();
    EXPECT_EQ(status(), step.said);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), step.said);
    EXPECT_EQ(accessible->text(QAccessible::Value), step.said);
    bool value_changed = false, any_change = false;
    for (const Heard& event : heard()) {
      if (event.object != line) continue;
      any_change = true;
      // Comparing the value as well keeps an intermediate text from passing for the final one.
      value_changed =
          value_changed || (event.type == QAccessible::ValueChanged && event.value == step.said);
    }
    EXPECT_EQ(value_changed, step.changed);
    // Stricter than the check above for the silent step: there the status line may send no event
    // of any type.
    EXPECT_EQ(any_change, step.changed);
  }
}

// Asks the text interface which attributes hold at an offset and how far they reach. The lit
// colour must appear on the marked word in both boxes and end exactly at its edges.
TEST_F(Explain, ScreenReadersGetTheLitWordsAsTextAttributes) {
  input()->setPlainText(QStringLiteral("The first power."));
  window().on_english_to_both();
  const int roman = output_position_of(QStringLiteral("potencee·"));
  heard().clear();
  caret_to(roman + 2);
  // The colours are taken from the box's palette, so the expected string fits whichever theme the
  // test runs under.
  const LitColours lit = lit_colours(output()->palette());
  const QString lit_background = QStringLiteral("background-color:rgb(%1,%2,%3)")
                                     .arg(lit.background.red())
                                     .arg(lit.background.green())
                                     .arg(lit.background.blue());
  struct Case {
    const char* name;
    QPlainTextEdit* box;
    int offset;
    bool lit;
    ExplainHover::Span range;  // what the attributes hold for
  };
  QAccessibleTextInterface* out = QAccessible::queryAccessibleInterface(output())->textInterface();
  ASSERT_NE(out, nullptr);
  const int length = out->characterCount();
  // The heading ends at the first newline, so the Roman line starts one position later. Attributes
  // are reported within one line, which makes this the start of the unlit run before the word.
  const int roman_line = output_position_of(QStringLiteral("\n")) + 1;  // a block of its own
  // The unlit rows check the edges from the other side: with "power" at 10 to 15, the run before
  // it in the input must reach from 0 to 10.
  const std::vector<Case> cases{
      {"the lit Roman word", output(), roman + 4, true, {roman, roman + 9}},
      {"just before it", output(), roman - 1, false, {roman_line, roman}},
      {"the lit English word", input(), 12, true, {10, 15}},
      {"before the English word", input(), 3, false, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(c.box)->textInterface();
    ASSERT_NE(text, nullptr);
    // Starting at -1, a range that the call does not fill in cannot match an expected one.
    int start = -1, end = -1;
    const QString attributes = text->attributes(c.offset, &start, &end);
    EXPECT_EQ(attributes.contains(lit_background), c.lit) << attributes.toStdString();
    EXPECT_EQ(start, c.range.begin);
    if (c.range.end <= length) {
      EXPECT_EQ(end, c.range.end);
    }
  }
  // The boxes tell that their attributes changed.
  int changes = 0;
  for (const Heard& event : heard())
    if (event.type == QAccessible::TextAttributeChanged && event.object == output()) ++changes;
  // How many events the box sends is left open; one is enough to make a reader ask again.
  EXPECT_GE(changes, 1);
  // Leaving the words removes the attributes again.
  caret_to(0);
  // The caret is now on the heading. The same offset as in the first case is asked again, and it
  // must have lost the lit background.
  int start = -1, end = -1;
  EXPECT_FALSE(out->attributes(roman + 4, &start, &end).contains(lit_background));
}

// Rests the pointer on the word in each layer in turn, since a tip placed clear of one line could
// cover the other.
TEST_F(Explain, TheTooltipLeavesTheOtherLayersLitWordInSight) {
  for (const char* word : {"potencee·", "ᛈᛟᛏᛖᚾᚲᛖᛖ·"}) {
    SCOPED_TRACE(word);
    input()->setPlainText(QStringLiteral("The first power."));
    window().on_english_to_both();
    const int position = output_position_of(QString::fromUtf8(word)) + 2;
    // A cursor of its own on the document measures the place without moving the box's caret, so
    // the explanation can only come from the tooltip event.
    QTextCursor cursor(output()->document());
    cursor.setPosition(position);
    const QPoint point = output()->cursorRect(cursor).center();
    // The event needs the point twice: relative to the viewport, as cursorRect gives it, and on
    // the screen.
    QHelpEvent rest(QEvent::ToolTip, point, output()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(output()->viewport(), &rest);
    // The expected text comes from the window's own lookup at this position, so the test does not
    // depend on the wording.
    const auto hit = window().explain_hover->hit_at(position);
    ASSERT_TRUE(hit);
    EXPECT_EQ(status(), hit->tooltip);
    // The tooltip's class is private to Qt, so the widget is found among the top-level windows by
    // its class name.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->inherits("QTipLabel")) tip = widget;
    ASSERT_NE(tip, nullptr);
    // Neither the word under the pointer nor its counterpart may be covered.
    for (const ExplainHover::Span span : {hit->other_layer, hit->output}) {
      QTextCursor at(output()->document());
      at.setPosition(span.begin);
      QRect word = output()->cursorRect(at);
      at.setPosition(span.end);
      // The caret rectangles at both ends of the word, united, give the area of the word, as it
      // stands on a single line.
      word = word.united(output()->cursorRect(at));
      // The tip's geometry is in screen coordinates, so the word's rectangle has to be moved there
      // before the two are compared.
      const QRect on_screen(output()->viewport()->mapToGlobal(word.topLeft()), word.size());
      EXPECT_FALSE(tip->geometry().intersects(on_screen))
          << "tip at " << tip->y() << ".." << tip->geometry().bottom() << ", word at "
          << on_screen.y() << ".." << on_screen.bottom();
    }
    QToolTip::hideText();
    QApplication::processEvents();
  }
}

TEST_F(Explain, TheCreditLineIsALinkForTheKeyboard) {
  QLabel* credit = window().credit_label;
  // Starts at the widget before the credit line, so that one Tab shows it can be reached by
  // keyboard.
  window().update_btn->setFocus(Qt::TabFocusReason);
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), static_cast<QWidget*>(credit));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
    QTest::keyClick(credit, key);
  // Return, the keypad's Enter and Space each open the page once.
  ASSERT_EQ(desktop_.opened_urls.size(), 3u);
  EXPECT_EQ(desktop_.opened_urls[0], window().maker_page_url());
  QTest::keyClick(credit, Qt::Key_A);
  // With Ctrl held, Return is the window's translate key, so the link must leave it alone. The
  // count stays at 3 after this and after the letter.
  QTest::keyClick(credit, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(desktop_.opened_urls.size(), 3u);

  QAccessibleInterface* link = QAccessible::queryAccessibleInterface(credit);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->role(), QAccessible::Link);
  EXPECT_EQ(link->text(QAccessible::Name), window().credit_label->text());
  EXPECT_TRUE(link->state().focusable);
  ASSERT_NE(link->actionInterface(), nullptr);
  EXPECT_TRUE(
      link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // Pressing through the accessible interface must do what the keys do, which takes the count from
  // 3 to 4.
  link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(desktop_.opened_urls.size(), 4u);
}

// Everything a mouse user does, with the keyboard alone: type, translate, read the explanation
// of each word in the status line, reach "Check for Updates" and the credit line, clear.
TEST_F(Explain, AKeyboardOnlyWalkThrough) {
  // The walk sets no focus itself, so it depends on the window starting with the input box
  // focused.
  ASSERT_EQ(focused(), static_cast<QWidget*>(input()));
  QTest::keyClicks(focused(), "The first power.");
  QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);  // "English → Vyrnak (Both)"
  EXPECT_EQ(status(), QStringLiteral("English → Vyrnak (Both): 3 words"));

  // Into Output, to the start, down to the Roman line, along its words.
  QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
  // Ctrl+Tab is used to leave a text box here; the plain Tab is used from the footer on.
  ASSERT_EQ(focused(), static_cast<QWidget*>(output()));
  QTest::keyClick(focused(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(status(), QStringLiteral("English → Vyrnak (Both): 3 words"));  // on the heading
  QTest::keyClick(focused(), Qt::Key_Down);
  QStringList explained;
  // Reads the status first and then moves on, so the first word is read where the Down key left
  // the caret. A text already seen is not added again, so three entries mean three different
  // explanations.
  for (int word = 0; word < 3; ++word) {
    if (!explained.contains(status())) explained << status();
    QTest::keyClick(focused(), Qt::Key_Right, Qt::ControlModifier);
  }
  // Fatal, because the lines below index the list up to 2.
  ASSERT_EQ(explained.size(), 3) << explained.join(" | ").toStdString();
  EXPECT_TRUE(explained[0].startsWith(QStringLiteral("The → "))) << explained[0].toStdString();
  EXPECT_TRUE(explained[1].startsWith(QStringLiteral("first → "))) << explained[1].toStdString();
  EXPECT_TRUE(explained[2].startsWith(QStringLiteral("power → "))) << explained[2].toStdString();
  EXPECT_FALSE(input()->extraSelections().isEmpty());  // its English is lit

  // On to the footer and the credit line; then round to Clear.
  QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_EQ(focused(), static_cast<QWidget*>(window().update_btn));
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), static_cast<QWidget*>(window().credit_label));
  QTest::keyClick(focused(), Qt::Key_Space);
  ASSERT_EQ(desktop_.opened_urls.size(), 1u);
  // The button expected here is Clear, as the text checked after pressing it shows.
  QWidget* clear = window()._translator_buttons[4];
  // The bound of 20 makes a broken tab order fail at the assertion below instead of looping for
  // ever.
  for (int step = 0; step < 20 && focused() != clear; ++step)
    QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), clear);
  QTest::keyClick(focused(), Qt::Key_Space);
  EXPECT_TRUE(input()->toPlainText().isEmpty());
  EXPECT_TRUE(output()->toPlainText().isEmpty());
  EXPECT_EQ(status(), QStringLiteral("Clear: both boxes are empty"));
}

// Checks the counting behind the status texts, and how text with runes in it is told from text
// without.
TEST(WordCount, CountsRunsOfLettersOnce) {
  struct Case {
    QString text;
    qsizetype words;
    bool runes;
  };
  // The middle dot separates words, so the two runic words joined by one count as 2. A single rune
  // among Latin words is enough for holds_runes. The letters beyond the BMP take two UTF-16 units
  // each but still form one word, and they are not runes.
  const std::vector<Case> cases{
      {QString(), 0, false},
      {QStringLiteral("  \n\t"), 0, false},
      {QStringLiteral("The first power."), 3, false},
      {QStringLiteral("don't stop-now 42 x_y"), 6, false},
      {QStringLiteral("ᛈᛟᛏᛖᚾᚲᛖ·ᚾᛁᚷᚺᛏ"), 2, true},
      {QStringLiteral("𐌰𐌱 ok"), 2, false},  // letters beyond the BMP
      {QStringLiteral("word ᛈ"), 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_words(c.text), c.words) << c.text.toStdString();
    EXPECT_EQ(holds_runes(c.text), c.runes) << c.text.toStdString();
  }
  // Digits are grouped in threes throughout, so a million gets two commas.
  EXPECT_EQ(words_in_words(1204), QStringLiteral("1,204 words"));
  EXPECT_EQ(words_in_words(1000000), QStringLiteral("1,000,000 words"));
}

}  // namespace
}  // namespace vyrnak::app
