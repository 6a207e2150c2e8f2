// Large texts are translated off the event loop and go into the Output box in pieces, on the
// offscreen platform with real widgets: the box ends as the same action done all at once
// leaves it, and a newer action, Clear or closing the window meanwhile leaves no mix.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "output_filler.h"
#include "status_explanation.h"
#include "text_box.h"

namespace vyrnak::app {
namespace {

// Paragraphs of English, multi-line, to about `size` bytes.
std::string english_of_size(std::size_t size) {
  // The seed is a constant, so each call with the same size yields the same text. The loop stops
  // after the word that reaches size, so the result is at most nine bytes longer: the longest word
  // is seven letters and the longest ending three.
  static const char* const words[] = {"the",   "old",    "power", "speaks", "of",    "law",
                                      "and",   "order",  "truth", "guard",  "night", "beware",
                                      "chaos", "silent", "halls", "where",  "stone", "Quietly"};
  std::string text;
  std::size_t state = 7;
  for (std::size_t word = 1; text.size() < size; ++word) {
    // Unsigned arithmetic wraps on overflow, which is well defined. The pick below drops the low
    // eight bits, as the low bits of such a generator repeat after very few steps.
    state = state * 1103515245 + 12345;
    text += words[(state >> 8) % std::size(words)];
    // The first matching test wins: word 91 divides by both 13 and 7 and gets a full stop with one
    // line feed, word 97 ends a paragraph.
    text += word % 97 == 0 ? ".\n\n" : word % 13 == 0 ? ".\n" : word % 7 == 0 ? ". " : " ";
  }
  return text;
}

// Units of the box's content as typed, for a short failure message on megabytes.
::testing::AssertionResult same_text(const QString& expected, const QString& actual) {
  // Equal texts return early, so the scan below always has a difference to find. If one text is
  // the start of the other, the reported place is the length of the shorter.
  if (expected == actual) return ::testing::AssertionSuccess();
  qsizetype at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                       << ", first difference at " << at;
}

// Lines of `line` units, the last without a line feed.
QString lines(qsizetype size, qsizetype line, QChar fill) {
  QString text(size, fill);
  for (qsizetype at = line; at < size; at += line + 1) text[at] = QLatin1Char('\n');
  return text;
}

// One application window with its own folder, log and recorded desktop. The window holds on to the
// other members, so it must stay declared last: it is built after them and destroyed before them.
class Window {
 public:
  // log() runs while window_ is being built. That works because log_ is declared earlier and
  // already exists by then.
  Window() : window_(dir_.path(), desktop_, log()) {}
  VyrnakApp* operator->() { return &window_; }
  VyrnakApp& operator*() { return window_; }
  TextBox& output() { return static_cast<TextBox&>(*window_.txt_out); }
  QString status() const { return window_.status_line->text(); }
  const test::RecordingDesktop& desktop() const { return desktop_; }

 private:
  AppLog& log() {
    // EXPECT_TRUE rather than ASSERT_TRUE, as the latter returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(log_.setup(dir_.filePath("LOG")));
    return log_;
  }
  QTemporaryDir dir_;
  test::RecordingDesktop desktop_;
  AppLog log_;
  VyrnakApp window_;
};

// What the box holds and how it stands, to compare a fill in pieces with one done at once.
struct BoxState {
  QString text;
  int position, anchor, scrolled, scroll_range, undo_steps;
  // Compares all fields, so a fill that gets the text right but leaves another caret, scroll
  // position or number of undo steps still counts as different.
  bool operator==(const BoxState&) const = default;
};
// The values are matched to BoxState's fields by position, and five of them are plain ints: a swap
// would still compile, so keep both orders the same.
BoxState state_of(TextBox& box) {
  return {box.typed_text(),
          box.textCursor().position(),
          box.textCursor().anchor(),
          box.verticalScrollBar()->value(),
          box.verticalScrollBar()->maximum(),
          box.document()->availableUndoSteps()};
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in BoxState's namespace. It
// prints the size of the text in place of megabytes of content.
void PrintTo(const BoxState& state, std::ostream* out) {
  *out << "size " << state.text.size() << ", caret " << state.position << "/" << state.anchor
       << ", scrolled " << state.scrolled << " of " << state.scroll_range << ", undo steps "
       << state.undo_steps;
}

TEST(OutputFill, BothOnMegabytesGivesTheCoresOutputAndOneUndoStep) {
  const std::string english = english_of_size(std::size_t(3) << 20);
  const Options options{{"rune_style", "standard"}};
  const QString expected =
      QString::fromStdString(output_block(translate_to_vyrnak_with_chant(english, &options)));
  // Guards the test itself: a result of two pieces or fewer would hardly exercise the joins
  // between pieces.
  ASSERT_GT(expected.size(), 2 * OutputFiller::PIECE);

  Window window;
  window->show();
  window->txt_in->setPlainText(QStringLiteral("the old power"));
  // A small action first, so that the undo further down has an earlier, non-empty result to return
  // to.
  window->on_english_to_both();
  const QString before = window.output().typed_text();
  ASSERT_FALSE(before.isEmpty());
  bool filled = false;
  QObject::connect(window->output_filler, &OutputFiller::filled, [&] { filled = true; });
  window->txt_in->setPlainText(QString::fromStdString(english));
  // The text is plain ASCII, so its bytes and its UTF-16 units are equally many. It must reach the
  // threshold, or the action would not leave the event loop.
  ASSERT_GE(english.size(), window->off_loop_from);
  window->on_english_to_both();
  // No events are processed here after the action, so the call itself must not return before the
  // fill has ended.
  EXPECT_TRUE(filled);
  EXPECT_TRUE(same_text(expected, window.output().typed_text()));
  EXPECT_EQ(window.status(), QStringLiteral("English → Vyrnak (Both): ") +
                                 words_in_words(count_words(window->txt_in->toPlainText())));
  // A single undo has to bring back the whole earlier result, so the pieces must be joined into
  // one undo step.
  window.output().undo();
  EXPECT_TRUE(same_text(before, window.output().typed_text()));
  window.output().redo();
  EXPECT_TRUE(same_text(expected, window.output().typed_text()));
}

struct FillRow {
  const char* name;
  QString previous;  // what the box holds before
  QString text;      // what the action shows
};

class OutputFillLikeAtOnce : public testing::TestWithParam<FillRow> {};

// Small pieces, many of them, so that every kind of boundary comes up.
constexpr qsizetype PIECE = 1000;

TEST_P(OutputFillLikeAtOnce, EndsAsTheSameActionDoneAtOnce) {
  const FillRow& row = GetParam();
  // Does the same two actions in a fresh window, with or without pieces, and returns the box's
  // state after the action, after an undo and after a redo.
  const auto run = [&row](bool in_pieces) {
    auto window = std::make_unique<Window>();
    (*window)->show();
    // The first action puts the row's previous text in the box. The facade lambda keeps its own
    // copy, as it is called later, from inside the action.
    const QString previous = row.previous;
    (*window)->facade.roman_to_english = [previous](std::string_view, const Options*) {
      return TranslationResult{"", "", previous.toStdString()};
    };
    (*window)->txt_in->setPlainText(QStringLiteral("small"));
    (*window)->on_roman_to_english();
    // The second action is the one compared. A threshold of 0 sends it off the event loop, while
    // the largest size_t keeps its 307200 units on it.
    const std::string text = row.text.toStdString();
    (*window)->facade.roman_to_english = [text](std::string_view, const Options*) {
      return TranslationResult{"", "", text};
    };
    (*window)->txt_in->setPlainText(lines(300 << 10, 79, QLatin1Char('x')));
    (*window)->off_loop_from = in_pieces ? 0 : std::numeric_limits<std::size_t>::max();
    (*window)->output_filler->piece = PIECE;
    (*window)->on_roman_to_english();
    // Lets queued events run first, so that the scroll values are read after the layout has
    // settled.
    QApplication::processEvents();
    BoxState after = state_of(window->output());
    window->output().undo();
    BoxState undone = state_of(window->output());
    window->output().redo();
    BoxState redone = state_of(window->output());
    // The states are copies, so they outlive the window, which is destroyed on return.
    return std::tuple{after, undone, redone};
  };
  const auto [after, undone, redone] = run(true);
  const auto [after_at_once, undone_at_once, redone_at_once] = run(false);
  // The text is also held against the row itself, since two runs that fail in the same way would
  // still equal each other.
  EXPECT_TRUE(same_text(row.text, after.text));
  EXPECT_EQ(after, after_at_once);
  EXPECT_TRUE(same_text(row.previous, undone.text));
  EXPECT_EQ(undone, undone_at_once);
  EXPECT_EQ(redone, redone_at_once);
}

// QPlainTextEdit's own toPlainText turns this character into a line feed; the box's typed_text is
// expected to return it unchanged.
const QString PS(QChar::ParagraphSeparator);
// A rune outside the 16-bit range, two UTF-16 units.
const QString WIDE = QString::fromUtf8("\xF0\x90\x8C\xB0");

// With cuts every 1000 units, the first row leaves a rest of 17. In the wide row the leading x
// shifts each pair to an odd index, so a cut at 1000 falls inside the pair at 999 and 1000. The
// separator row repeats 7 units, and 1000 is 6 modulo 7, so the cuts move through the pattern: the
// one at 4000 falls between the two separators.
INSTANTIATE_TEST_SUITE_P(
    Pieces, OutputFillLikeAtOnce,
    testing::Values(
        FillRow{"under_the_history_cap", QStringLiteral("short"),
                lines(30 * PIECE + 17, 79, QLatin1Char('a'))},
        FillRow{"over_the_history_cap", lines(OUTPUT_HISTORY_CAP + 5, 99, QLatin1Char('p')),
                lines(20 * PIECE + 3, 120, QLatin1Char('b'))},
        FillRow{"one_line_without_line_feeds", QString(), QString(2 * PIECE + 9, QLatin1Char('c'))},
        FillRow{"wide_characters_across_pieces", QStringLiteral("x"),
                QLatin1Char('x') + WIDE.repeated(2 * PIECE + 5)},
        FillRow{"paragraph_separators", QStringLiteral("y"),
                (QStringLiteral("ab") + PS + PS + QStringLiteral("cd\n")).repeated(PIECE)}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `step` once the Output box has taken the first piece of a fill, from the event loop.
void during_the_fill(Window& window, std::function<void()> step) {
  // The connection lives on the heap because the lambda has to disconnect itself, and the handle
  // is only known once connect has returned.
  auto* connection = new QMetaObject::Connection;
  *connection = QObject::connect(window->txt_out->document(), &QTextDocument::contentsChange,
                                 [connection, step, &window](int, int, int added) {
                                   // Skips changes made outside a fill and those that add at most
                                   // one unit, so the step waits for a real piece.
                                   if (added <= 1 || !window->output_filler->filling()) return;
                                   // Disconnecting at the first match makes the step run once,
                                   // however many pieces follow.
                                   QObject::disconnect(*connection);
                                   delete connection;
                                   // The zero timer moves the step to the event loop, between
                                   // pieces. Called directly, it would change the document inside
                                   // the document's own change signal.
                                   QTimer::singleShot(0, step);
                                 });
}

struct InterruptRow {
  const char* name;
  std::function<void(Window&)> interrupt;
  QString output;         // the Output box afterwards
  QString undone_output;  // after one undo
};

class OutputFillInterrupted : public testing::TestWithParam<InterruptRow> {};

// Three pieces at the default size, so there is still text to come when the first one has arrived.
const QString BIG = lines(3 * OutputFiller::PIECE, 70, QLatin1Char('b'));

TEST_P(OutputFillInterrupted, LeavesNoMixOfTheTwoTexts) {
  Window window;
  window->show();
  window->facade.roman_to_english = [](std::string_view text, const Options*) {
    // The input here is far longer than 100 bytes, so the interrupted action gets the big text.
    return TranslationResult{"", "", text.size() < 100 ? "small" : BIG.toStdString()};
  };
  window->facade.translate_to_vyrnak = [](std::string_view, const Options*) {
    return TranslationResult{"", "runes", ""};
  };
  window->txt_in->setPlainText(lines(300 << 10, 79, QLatin1Char('x')));
  bool ran = false;
  during_the_fill(window, [&] {
    ran = true;
    GetParam().interrupt(window);
  });
  window->on_roman_to_english();
  QApplication::processEvents();
  // Without this check the test could pass with the interruption never having happened.
  ASSERT_TRUE(ran);
  EXPECT_FALSE(window->output_filler->filling());
  EXPECT_TRUE(same_text(GetParam().output, window.output().typed_text()));
  window.output().undo();
  EXPECT_TRUE(same_text(GetParam().undone_output, window.output().typed_text()));
}

// After Clear and after a second action, one undo shows the whole big text, so the interrupted
// fill must end complete and as a step of its own. Closing and clicking add no step: the full text
// stays, and one undo empties the box.
INSTANTIATE_TEST_SUITE_P(
    Fill, OutputFillInterrupted,
    testing::Values(InterruptRow{"clear", [](Window& w) { w->on_clear_all(); }, QString(), BIG},
                    InterruptRow{"second_action", [](Window& w) { w->on_english_to_runes(); },
                                 QStringLiteral("runes"), BIG},
                    InterruptRow{"close", [](Window& w) { w->close(); }, BIG, QString()},
                    // Clicks and keys meanwhile are dropped, as during any action.
                    InterruptRow{"click",
                                 [](Window& w) {
                                   auto* runes = w->findChild<QPushButton*>("runesButton");
                                   // Shows that the click is dropped although the button is
                                   // enabled. A failed ASSERT leaves only this lambda, not the
                                   // test.
                                   ASSERT_TRUE(runes->isEnabled());
                                   QTest::mouseClick(runes, Qt::LeftButton);
                                 },
                                 BIG, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFill, AnActionSupersededWhileTranslatingLeavesTheOutputAlone) {
  Window window;
  window->show();
  // Both flags are atomic because the facade runs on another thread than the timer. It spins until
  // released, so a translation on the event loop would block the timer and hang the test.
  std::atomic<bool> release = false;
  std::atomic<bool> started = false;
  window->facade.roman_to_english = [&](std::string_view, const Options*) {
    started = true;
    while (!release) std::this_thread::yield();
    return TranslationResult{"", "", "stale"};
  };
  window->txt_in->setPlainText(lines(300 << 10, 79, QLatin1Char('x')));
  QTimer clear_once_started;
  clear_once_started.setInterval(1);
  QObject::connect(&clear_once_started, &QTimer::timeout, [&] {
    // Clearing before the translation has begun would test a different case, so the timer keeps
    // polling every millisecond until the facade reports its start.
    if (!started) return;
    clear_once_started.stop();
    // Clear comes before the release, so the stale result is certain to arrive after the newer
    // action.
    window->on_clear_all();
    release = true;
  });
  clear_once_started.start();
  window->on_roman_to_english();
  EXPECT_TRUE(release);
  EXPECT_EQ(window.output().typed_text(), QString());
  EXPECT_EQ(window.status(), QStringLiteral("Clear: both boxes are empty"));
  // The next large action runs after the dropped one on the same thread: nothing of it shows.
  window->facade.roman_to_english = [](std::string_view, const Options*) {
    return TranslationResult{"", "", "fresh"};
  };
  window->txt_in->setPlainText(lines(300 << 10, 79, QLatin1Char('y')));
  window->on_roman_to_english();
  EXPECT_EQ(window.output().typed_text(), QStringLiteral("fresh"));
  window.output().undo();
  // One undo empties the box and no further step remains, so the dropped result did not even leave
  // a trace in the history.
  EXPECT_EQ(window.output().typed_text(), QString());
  EXPECT_FALSE(window.output().document()->isUndoAvailable());
}

TEST(OutputFill, AFailureOffTheEventLoopIsToldAsOnIt) {
  Window window;
  // The exception is thrown off the event loop and has to be carried back to it, where the status
  // line and the message box are filled.
  window->facade.roman_to_english = [](std::string_view, const Options*) -> TranslationResult {
    throw std::runtime_error("the facade broke");
  };
  window->txt_in->setPlainText(lines(300 << 10, 79, QLatin1Char('x')));
  window->on_roman_to_english();
  EXPECT_EQ(window.status(),
            QStringLiteral("Vyrnak Roman → English: failed, the output was not changed"));
  EXPECT_EQ(window.output().typed_text(), QString());
  // Must be an ASSERT: the next line reads the first message, which does not exist if none was
  // recorded.
  ASSERT_EQ(window.desktop().messages.size(), 1U);
  EXPECT_EQ(window.desktop().messages[0].text, QStringLiteral("the facade broke"));
}

}  // namespace
}  // namespace vyrnak::app
