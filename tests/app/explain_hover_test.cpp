// Hovering over the Output box on the offscreen platform: the tooltip's text, the light
// marks in both boxes, and when there is nothing to explain.
#include <QApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explain_hover.h"
#include "fake_desktop.h"
#include "main_window.h"
#include "output_filler.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

using Span = ExplainHover::Span;

// Drives a real main window and checks what the hover tells about places of the Output. A test
// runs translate, finds a word with output_position_of, then asks hit_at directly or sends a
// tooltip event with rest_on and reads the marks back with marks_of. Spans are half-open pairs of
// positions in UTF-16 units, as QTextDocument counts them. Later tests compare one paragraph's
// explanation with that of the whole text, and check that a result made on a thread is dropped
// once a newer action or Clear overtakes it. The wording is checked last, on hand-made segments
// without a window.
class HoverTest : public testing::Test {
 protected:
  // The window must be exposed before a test begins, because point_of works from the Output's
  // laid-out geometry. A failed ASSERT_TRUE in SetUp keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void translate(const QString& english, const char* button) {
    window_->txt_in->setPlainText(english);
    QTest::mouseClick(window_->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
  }
  ExplainHover& hover() { return *window_->explain_hover; }
  int output_position_of(const QString& text) const {
    return static_cast<int>(window_->txt_out->toPlainText().indexOf(text));
  }

  // The middle of the character at a position of the output, in viewport coordinates.
  QPoint point_of(int position) const {
    // The caret's left edges before and after the character are averaged: edges at 40 and 48 give
    // 44. A character must therefore follow the position, on the same line.
    QTextCursor cursor(window_->txt_out->document());
    cursor.setPosition(position);
    const QRect left = window_->txt_out->cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect right = window_->txt_out->cursorRect(cursor);
    return {(left.left() + right.left()) / 2, left.center().y()};
  }
  void rest_on(int position) {
    const QPoint point = point_of(position);
    // The event carries the point in viewport and in global coordinates, as Qt's own tooltip
    // events do. sendEvent returns after the handler has run, so marks can be checked right away.
    QHelpEvent event(QEvent::ToolTip, point, window_->txt_out->viewport()->mapToGlobal(point));
    QApplication::sendEvent(window_->txt_out->viewport(), &event);
  }
  static std::vector<Span> marks_of(const QPlainTextEdit* box) {
    std::vector<Span> spans;
    for (const QTextEdit::ExtraSelection& mark : box->extraSelections())
      spans.push_back({mark.cursor.selectionStart(), mark.cursor.selectionEnd()});
    return spans;
  }

  // window_ is declared last and so destroyed first, while the folder, log and desktop it was
  // built with still exist.
  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(HoverTest, BothShowsWhereTheWordCameFromAndMarksItsEnglishAndRunes) {
  translate(QStringLiteral("The first power."), "bothButton");
  const QString shown = window_->txt_out->toPlainText();
  const int roman = output_position_of(QStringLiteral("potencee·"));
  const int glyphs = output_position_of(QStringLiteral("ᛈᛟᛏᛖᚾᚲᛖᛖ·"));
  const auto hit = hover().hit_at(roman + 3);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tooltip,
            "power → potencee· · base lexicon · invocation drift · comes back as: potencee·");
  // In "The first power." the word power starts at 10 and its five letters end before 15. The
  // Roman form and the rune form are nine characters each, the closing · included, hence the + 9
  // in both layers.
  EXPECT_EQ(hit->input, (Span{10, 15}));
  EXPECT_EQ(hit->output, (Span{roman, roman + 9}));
  EXPECT_EQ(hit->other_layer, (Span{glyphs, glyphs + 9}));
  // The same word from its runes.
  const auto from_runes = hover().hit_at(glyphs);
  ASSERT_TRUE(from_runes);
  EXPECT_EQ(from_runes->other_layer, hit->output);
  // Spaces, headings and punctuation explain nothing.
  EXPECT_FALSE(hover().hit_at(roman - 1));
  // Position 2 lies inside the heading that opens the Output, and roman + 9 is the full stop just
  // behind the nine-character word.
  EXPECT_FALSE(hover().hit_at(2));
  EXPECT_FALSE(hover().hit_at(roman + 9));

  rest_on(roman + 3);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("base lexicon")));
  EXPECT_EQ(marks_of(window_->txt_in), (std::vector<Span>{{10, 15}}));
  EXPECT_EQ(marks_of(window_->txt_out),
            (std::vector<Span>{{roman, roman + 9}, {glyphs, glyphs + 9}}));
  EXPECT_EQ(window_->txt_out->toPlainText(), shown);  // marks change no text

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window_->txt_out->viewport(), &leave);
  EXPECT_TRUE(marks_of(window_->txt_in).empty());
  EXPECT_TRUE(marks_of(window_->txt_out).empty());
}

TEST_F(HoverTest, RunesAloneMarkTheEnglish) {
  translate(QStringLiteral("Dragon and the cat"), "runesButton");
  // Position 0 is already a rune, as this action writes no heading. With a single layer,
  // other_layer stays the empty span {0, 0}, and rest_on leaves one mark of nine characters.
  const auto hit = hover().hit_at(0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tooltip,
            "Dragon → Dnougr’ar · made from the unknown word: reordered, vowels shifted, letter "
            "pairs split by an apostrophe · comes back as: Dnougr’ar");
  EXPECT_EQ(hit->input, (Span{0, 6}));
  EXPECT_EQ(hit->other_layer, (Span{0, 0}));
  rest_on(0);
  EXPECT_EQ(marks_of(window_->txt_in), (std::vector<Span>{{0, 6}}));
  EXPECT_EQ(marks_of(window_->txt_out), (std::vector<Span>{{0, 9}}));
}

TEST_F(HoverTest, TheMarkGoesWhenEitherBoxChanges) {
  translate(QStringLiteral("The stone"), "bothButton");
  const int roman = output_position_of(QStringLiteral("Te"));
  rest_on(roman);
  ASSERT_EQ(marks_of(window_->txt_in).size(), 1u);
  window_->txt_in->appendPlainText(QStringLiteral(" more"));
  EXPECT_TRUE(marks_of(window_->txt_in).empty());
  EXPECT_TRUE(marks_of(window_->txt_out).empty());
  EXPECT_FALSE(hover().active());

  translate(QStringLiteral("The stone"), "bothButton");
  ASSERT_TRUE(hover().active());
  // The edit is appended behind the explained text, so the word at roman has not moved. hit_at
  // still gives nothing, as the explanation belongs to the exact Output it was made for.
  window_->txt_out->appendPlainText(QStringLiteral("edited"));
  EXPECT_FALSE(hover().active());
  EXPECT_FALSE(hover().hit_at(roman));
}

TEST_F(HoverTest, TheOtherActionsHaveNoExplanation) {
  for (const char* button : {"toEnglishButton", "romanButton"}) {
    // Each round begins with Both, so that there is an explanation to lose; otherwise the later
    // check could not tell that the button removed it.
    translate(QStringLiteral("The stone"), "bothButton");
    ASSERT_TRUE(hover().active());
    translate(QStringLiteral("Te petra"), button);
    EXPECT_FALSE(hover().active()) << button;
    rest_on(0);
    EXPECT_TRUE(marks_of(window_->txt_in).empty()) << button;
  }
}

TEST_F(HoverTest, AnOutputThatIsNotTheExplainedOneShowsNothing) {
  // A facade that gives something else: the hover does not guess.
  window_->facade.translate_to_vyrnak_with_chant = [](std::string_view, const Options*) {
    return TranslationResult{"other", "ᛟᛏᚺᛖᚱ", ""};
  };
  translate(QStringLiteral("The stone"), "bothButton");
  EXPECT_FALSE(hover().active());
}

TEST_F(HoverTest, LineBreaksAndCharactersBeyondTheBmpKeepThePlacesInStep) {
  translate(QStringLiteral("😀 the\n\nstone 😀 power"), "bothButton");
  const int roman = output_position_of(QStringLiteral("potencee·"));
  const auto hit = hover().hit_at(roman);
  ASSERT_TRUE(hit);
  // Positions count UTF-16 units: each 😀 takes two and each line break one. That puts stone at 8,
  // the second 😀 at 14 and power at 17 to 22; counting code points would give 15.
  EXPECT_EQ(hit->input, (Span{17, 22}));
  const int glyphs = output_position_of(QStringLiteral("ᛈᛟᛏᛖᚾᚲᛖᛖ·"));
  EXPECT_EQ(hit->other_layer, (Span{glyphs, glyphs + 9}));
}

// Remembered phrases (one across a paragraph break), words and common words for the
// window's translations while a test lives.
class WithOverrides {
 public:
  // The current store is kept before the body replaces it, so the destructor can put the same one
  // back and later tests in the process see the usual words again.
  WithOverrides() : before_(_store_handle()) {
    // In a raw string the line breaks of the second phrase stay JSON escapes, which the JSON
    // reader decodes. That phrase thereby crosses a paragraph boundary.
    const std::string remembered = R"({"phrases": {"The Old Ones": "Eld Onis", "sky\n\nsea":
        "caelum mare", "the stone. the flame": "petra flamma", "5": "quinque", "0": ""},
        "words": {"and": "et", "dragon": "Drakon"}})";
    const std::string common = R"({"words": {"law": "lex", "stone": "lith"}})";
    _replace_store(std::make_shared<const RuleStore>(
        RuleStore::from_texts(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered, common)));
  }
  ~WithOverrides() { _replace_store(before_); }
  WithOverrides(const WithOverrides&) = delete;
  WithOverrides& operator=(const WithOverrides&) = delete;

 private:
  std::shared_ptr<const RuleStore> before_;
};

// Each paragraph explained alone for the first hover gives, at every place of the Output,
// what the whole explanation gives there: tooltip, the three lit spans and the texts.
TEST_F(HoverTest, AParagraphExplainedAloneShowsWhatTheWholeExplanationShows) {
  const WithOverrides overrides;
  hover().set_making(ExplainHover::Making::whole_when_needed);  // no thread between the two
  const char* const texts[] = {
      "The first power.\n\nThe invocation is known. Truth and chaos!\nThe old ones\n\n\nsky",
      "The sky\n\nsea is old.\n\nThe stone. The flame of the law 5 0\n\nDragon and the cat",
      "\n\n😀 the\n\nstone 😀 power\n \nthe Old ones 😀.\n\n", "The stone   \n\n  the flame  \n\n   ",
      "chaos and order, the spellbook and the thunderstorm.\n\n\n\n42! (\n\nx_y 4x4"};
  for (const char* const button : {"bothButton", "runesButton"}) {
    for (const char* const text : texts) {
      SCOPED_TRACE(std::string(button) + ": " + text);
      translate(QString::fromUtf8(text), button);
      // characterCount includes the paragraph separator that closes a QTextDocument, so the loop
      // also asks at the place just behind the last character.
      const int length = window_->txt_out->document()->characterCount();
      std::vector<std::optional<ExplainHover::Hit>> alone;
      for (int position = 0; position < length; ++position) {
        // Two optionals are nested here. The outer one is empty when the paragraph cannot be
        // explained alone, the inner one when it is explained but there is nothing to say at this
        // position.
        const auto known = hover().paragraph_hit_at(position);
        ASSERT_TRUE(known) << position;  // every paragraph here is explained alone
        alone.push_back(*known);
      }
      // The paragraph answers are all collected before the whole explanation is asked for, so the
      // second loop compares two separate ways to the same result.
      ASSERT_TRUE(hover().active());
      int words = 0;
      for (int position = 0; position < length; ++position) {
        const std::optional<ExplainHover::Hit> whole = hover().hit_at(position);
        const std::optional<ExplainHover::Hit>& hit = alone[static_cast<std::size_t>(position)];
        ASSERT_EQ(hit.has_value(), whole.has_value()) << position;
        if (!whole) continue;
        ++words;
        EXPECT_EQ(hit->tooltip, whole->tooltip) << position;
        EXPECT_EQ(hit->input, whole->input) << position;
        EXPECT_EQ(hit->output, whole->output) << position;
        EXPECT_EQ(hit->other_layer, whole->other_layer) << position;
        EXPECT_EQ(hit->english, whole->english) << position;
        EXPECT_EQ(hit->roman, whole->roman) << position;
      }
      // words counts positions with a hit, not distinct words. Without this check a hover that
      // explained nothing would pass each comparison above.
      EXPECT_GT(words, 0);
    }
  }
}

TEST_F(HoverTest, AParagraphNotAsTheBoxShowsItWaitsForTheWholeExplanation) {
  hover().set_making(ExplainHover::Making::whole_when_needed);
  // The Output's Roman text differs from the explanation's in its second paragraph only.
  window_->facade.translate_to_vyrnak_with_chant = [](std::string_view text, const Options*) {
    TranslationResult result = english_to_both(text);
    // The new word has the same length, so the positions behind it stay put and only the text
    // differs. flamma has to occur in the Roman text: replace throws std::out_of_range when find
    // gives npos.
    result.roman.replace(result.roman.find("flamma"), 6, "FLAMMA");
    return result;
  };
  translate(QStringLiteral("The stone\n\nThe flame"), "bothButton");
  EXPECT_TRUE(hover().paragraph_hit_at(output_position_of(QStringLiteral("Te"))).value());
  EXPECT_FALSE(hover().paragraph_hit_at(output_position_of(QStringLiteral("FLAMMA"))));
  EXPECT_FALSE(hover().hit_at(output_position_of(QStringLiteral("FLAMMA"))));
  EXPECT_FALSE(hover().active());  // the whole explanation does not match either
}

// English of about 200 KiB in paragraphs: its explanation takes a moment on the thread.
QString long_english() {
  QString text;
  // Each round adds 51 characters, so the loop stops after 4016 rounds at 204816, the first
  // multiple of 51 to reach 204800.
  while (text.size() < 200 * 1024)
    text += QStringLiteral("The first power of the dragon and the old castle.\n\n");
  return text;
}

// Both on text, until its explanation is being made on the thread.
void explain_ahead(VyrnakApp& window, const QString& text) {
  window.txt_in->setPlainText(text);
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("bothButton")), Qt::LeftButton);
  // The Output may still be filling when the click returns, and qWaitFor runs events until it is
  // done. A failed ASSERT_TRUE leaves only this helper, not the calling test.
  ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.output_filler->filling(); }));
  QApplication::processEvents();  // the boxes are read and the thread starts
}

TEST_F(HoverTest, TheExplanationMadeAheadIsTheLastActionsOnly) {
  explain_ahead(*window_, long_english());
  translate(QStringLiteral("The stone"), "bothButton");  // the first one's is dropped
  // Both threads' results come through the event queue; only the last action's is taken.
  QTest::qWait(50);
  ASSERT_TRUE(hover().active());
  const auto hit = hover().hit_at(output_position_of(QStringLiteral("petraa·")));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->english, QStringLiteral("stone"));
  // A second wait gives a late result of the long text another chance to arrive. That text has no
  // stone in it, so the same answer afterwards shows the newer explanation still stands.
  QTest::qWait(50);
  EXPECT_TRUE(hover().active());
  EXPECT_EQ(hover().hit_at(output_position_of(QStringLiteral("petraa·")))->english,
            QStringLiteral("stone"));
}

TEST_F(HoverTest, ClearAndClosingDropAnExplanationBeingMade) {
  explain_ahead(*window_, long_english());
  QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("clearButton")),
                    Qt::LeftButton);
  EXPECT_FALSE(hover().active());
  QTest::qWait(20);
  EXPECT_FALSE(hover().active());
  explain_ahead(*window_, long_english());
  // Nothing is left to compare after this; the test passes if neither the destructor nor a result
  // arriving during the wait brings the process down.
  window_.reset();  // the thread may still be explaining
  QTest::qWait(20);
}

struct TextRow {
  const char* name;
  ExplainedSegment segment;
  const char* tooltip;
};

TEST(HoverText, SaysTheSourceInWords) {
  const auto segment = [](std::string english, std::string roman, SegmentSource source,
                          std::string back, SegmentMarks marks = {}) {
    ExplainedSegment s;
    s.english = std::move(english);
    s.roman = std::move(roman);
    s.source = source;
    s.back = std::move(back);
    s.marks = marks;
    return s;
  };
  // Where back equals the English, as for law, the tooltip has no "comes back as" part; ~and~
  // differs from and, so it has one. Phrases, remembered and common words name their file, the
  // lexicon does not. An unknown word that stays the same gets its own wording, and a control
  // character is shown as U+FFFD.
  const TextRow rows[] = {
      {"phrase", segment("the old ones", "Eld Onis", SegmentSource::phrase, "the old ones"),
       "the old ones → Eld Onis · remembered phrase (remembered_words.json)"},
      {"remembered",
       segment("and", "~et~", SegmentSource::remembered, "~and~", {false, true, false}),
       "and → ~et~ · remembered word (remembered_words.json) · binding marks · comes back as: "
       "~and~"},
      {"common", segment("law", "lex", SegmentSource::common, "law"),
       "law → lex · common word (common_words.json)"},
      {"lexicon", segment("power", "potence", SegmentSource::lexicon, "power"),
       "power → potence · base lexicon"},
      {"stress",
       segment("invocation", ":invocation", SegmentSource::lexicon, ":invocation",
               {true, false, false}),
       "invocation → :invocation · base lexicon · stress mark · comes back as: :invocation"},
      {"unchanged", segment("日本", "日本", SegmentSource::mutation, "日本"),
       "日本 → 日本 · an unknown word, kept as it is"},
      {"control_characters", segment("a\x01", "b", SegmentSource::lexicon, "a\x01"),
       "a\uFFFD → b · base lexicon"},
  };
  for (const TextRow& row : rows)
    EXPECT_EQ(hover_text(row.segment, "remembered_words.json", "common_words.json"), row.tooltip)
        << row.name;
}

}  // namespace
}  // namespace vyrnak::app
