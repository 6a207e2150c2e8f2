// The main window on the offscreen platform: real widgets, real clicks, the real facade,
// the log file, and message boxes and openers through the recording desktop.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "test_files.h"
#include "update_addresses.h"
#include "vyrnak/translator.h"
#include "vyrnak/version.h"

namespace vyrnak::app {
namespace {

using test::RecordingDesktop;

// Source of the copy that install_font_file() makes. Tests that call that helper need this system
// font on the machine; without it QFile::copy fails and the test is reported as failed.
const char* const SYSTEM_RUNE_FONT = "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf";

using test::read_all;

using test::write_all;

// The temporary folder stands in for the program folder: config.json, font/ and LOG are looked up
// below it. Since the fixture is built anew for each test, no settings, log lines or recorded
// messages carry over from one test to the next.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    // The log must be ready before a window is built, because the window takes a reference to it
    // and may write during construction. A fatal failure in SetUp() makes GoogleTest skip the test
    // body.
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
  }

  // Builds the window at the first call and returns the same one afterwards. A test that needs a
  // config.json, a font file or an environment variable must put it in place before this call, and
  // also before input(), output(), child() or click(), which come through here.
  VyrnakApp& window() {
    if (!window_) window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    return *window_;
  }
  template <typename Widget>
  Widget* child(const char* name) {
    // The search by object name goes through nested widgets too, so the layout can be regrouped
    // without touching the tests. Renaming an object breaks them, and the expectation then prints
    // the missing name.
    auto* found = window().findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QPlainTextEdit* input() { return child<QPlainTextEdit>("inputBox"); }
  QPlainTextEdit* output() { return child<QPlainTextEdit>("outputBox"); }
  // The mouse events are delivered before this returns, so a test can check the result of the
  // click on its next line. The window need not be shown for it.
  void click(const char* button_name) {
    QTest::mouseClick(child<QPushButton>(button_name), Qt::LeftButton);
  }
  // Reads the file again at each call, so two calls can be compared to see whether something was
  // logged in between.
  QByteArray log_text() const { return read_all(dir_.filePath("LOG/app.log")); }
  QString font_path() const { return dir_.filePath("font/NotoSansRunic-Regular.ttf"); }
  void install_font_file() {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("font")));
    ASSERT_TRUE(QFile::copy(SYSTEM_RUNE_FONT, font_path()));
  }

  // The order of these members matters. They are destroyed in reverse, so the window goes first,
  // while the desktop and the log it was given still exist, and the folder is removed last.
  QTemporaryDir dir_;
  AppLog log_;
  RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(WindowTest, TitleSizeAndMargins) {
  EXPECT_EQ(window().windowTitle(),
            QStringLiteral("Vyrnak Translator v") + QString::fromLatin1(VERSION));
  // The window has not been shown yet, so this is the size it gives itself, not one chosen by the
  // platform.
  EXPECT_EQ(window().size(), QSize(1100, 800));
  EXPECT_EQ(window().centralWidget()->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
}

TEST_F(WindowTest, EveryControlHasItsText) {
  const struct {
    const char* name;
    const char* text;
  } buttons[] = {{"bothButton", "English → Vyrnak (Both)"},
                 {"runesButton", "English → Runes"},
                 {"toEnglishButton", "Runes → English"},
                 {"romanButton", "Vyrnak Roman → English"},
                 {"clearButton", "Clear"},
                 {"fontButton", "Install VYrnak Rune Font"},
                 {"updateButton", "Check for Updates"}};
  for (const auto& row : buttons) EXPECT_EQ(child<QPushButton>(row.name)->text(), row.text);

  QStringList labels;
  // Without a name the search returns the labels at any depth. The check below asks only whether
  // each text is among them, so a further label does not fail the test.
  for (const QLabel* label : window().findChildren<QLabel*>()) labels << label->text();
  for (const char* text : {"Beware Vyrnak tongue may cause madness", "Rune Style:",
                           "Tip: install the NotoSansRunic-Regular.ttf in the font/ folder for "
                           "proper glyph rendering.",
                           "Input", "Output"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
  // The mask leaves out the vertical flags, which may have any value here.
  EXPECT_EQ(child<QLabel>("bannerLabel")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

  auto* style = child<QComboBox>("runeStyleBox");
  EXPECT_TRUE(style->isEditable());
  EXPECT_EQ(style->count(), 1);
  EXPECT_EQ(style->itemText(0), "standard");
  EXPECT_EQ(style->currentText(), "standard");
  EXPECT_EQ(style->minimumContentsLength(), 12);

  EXPECT_TRUE(input()->toPlainText().isEmpty());
  EXPECT_TRUE(output()->toPlainText().isEmpty());
  EXPECT_FALSE(output()->isReadOnly());
  EXPECT_TRUE(input()->isUndoRedoEnabled());
  EXPECT_EQ(input()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST_F(WindowTest, TranslatorButtonsInCreationOrder) {
  QStringList texts;
  // This list follows creation, not the screen: Clear comes before the font button here, while the
  // layout test finds it at the right end of the row. The update button is not in the list, so
  // code that walks the list has to switch update_btn separately.
  for (const QPushButton* button : window()._translator_buttons) texts << button->text();
  EXPECT_EQ(texts, QStringList({"English → Vyrnak (Both)", "English → Runes", "Runes → English",
                                "Vyrnak Roman → English", "Clear", "Install VYrnak Rune Font"}));
}

// Compares edges in pixels. QRect::bottom() and right() name the last pixel inside the rectangle,
// so the first free pixel is one further: a widget with top 10 and height 20 has bottom 29, and a
// neighbour that touches it has top 30. That is the reason for each "+ 1" below.
TEST_F(WindowTest, LayoutOrderGapsAndStretch) {
  window().show();
  // Geometry is settled only once the window is shown and its layouts have run, so measuring
  // earlier would give meaningless positions.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  QWidget* root = window().centralWidget();
  // Maps to the coordinates of the central widget, so that widgets with different parents can be
  // compared.
  const auto box = [&](const QWidget* w) { return QRect(w->mapTo(root, QPoint()), w->size()); };
  // Finds a label by its text and takes the first match. With no match it records a failure and
  // returns an empty rectangle, so the remaining comparisons still run.
  const auto label = [&](const char* text) {
    for (QLabel* l : window().findChildren<QLabel*>())
      if (l->text() == text) return box(l);
    ADD_FAILURE() << text;
    return QRect();
  };

  // Top to bottom.
  const QRect banner = box(child<QLabel>("bannerLabel"));
  const QRect style = box(child<QComboBox>("runeStyleBox"));
  const QRect both = box(child<QPushButton>("bothButton"));
  const QRect tip = box(child<QLabel>("tipLabel"));
  const QRect input_label = label("Input");
  const QRect in = box(input());
  const QRect output_label = label("Output");
  const QRect out = box(output());
  const QRect update = box(child<QPushButton>("updateButton"));
  EXPECT_EQ(banner.top(), 8);
  EXPECT_LT(banner.bottom(), style.top());
  EXPECT_LT(style.bottom(), both.top());
  EXPECT_LT(both.bottom(), tip.top());
  // Equal edges mean no gap at all: the tip, the Input label and the input box follow each other
  // directly, as do the Output label and its box further down.
  EXPECT_EQ(tip.bottom() + 1, input_label.top());
  EXPECT_EQ(input_label.bottom() + 1, in.top());
  EXPECT_EQ(in.bottom() + 1 + 6, output_label.top());  // gap of 6 below the input box
  EXPECT_EQ(output_label.bottom() + 1, out.top());
  EXPECT_EQ(out.bottom() + 1 + 6, update.top());  // gap of 6 above the footer
  EXPECT_EQ(update.bottom() + 1 + 8, root->height());

  // Full width boxes and the ends of the rows.
  EXPECT_EQ(in.left(), 8);
  EXPECT_EQ(in.right() + 1 + 8, root->width());
  EXPECT_EQ(out.width(), in.width());
  // The window margin of 8 plus 6 of the footer's own space to the left of the button.
  EXPECT_EQ(update.left(), 8 + 6);
  const QRect credit = box(child<QLabel>("creditLabel"));
  EXPECT_EQ(credit.right() + 1 + 8, root->width());
  EXPECT_EQ(label("Rune Style:").left(), 8);
  EXPECT_EQ(style.left(), label("Rune Style:").right() + 1 + 4);

  // The button row: 4 on each side of each button, the last two at the right end.
  const char* order[] = {"bothButton",  "runesButton", "toEnglishButton",
                         "romanButton", "fontButton",  "clearButton"};
  EXPECT_EQ(both.left(), 8 + 4);
  // Five pairs of neighbours among six buttons. Two adjoining buttons each bring 4 of space, so
  // the gap is 8. The pair at i == 3, romanButton and fontButton, is where the row stretches, so
  // its gap must be larger than 8.
  for (int i = 0; i + 1 < 6; ++i) {
    const QRect left = box(child<QPushButton>(order[i]));
    const QRect right = box(child<QPushButton>(order[i + 1]));
    if (i != 3)
      EXPECT_EQ(left.right() + 1 + 8, right.left()) << order[i];
    else
      EXPECT_LT(left.right() + 1 + 8, right.left());
  }
  // The last button ends 4 before the content edge, which itself lies 8 inside the window.
  EXPECT_EQ(box(child<QPushButton>("clearButton")).right() + 1 + 4, root->width() - 8);

  // The two boxes share extra height equally.
  const int heights_before = in.height() + out.height();
  EXPECT_LE(std::abs(in.height() - out.height()), 1);
  // Growing from 800 to 1000 adds 200, and the sum checked below shows that the two boxes take up
  // the whole of it. The pending layout has to run first, and the heights are then read anew
  // because in and out are copies from before the resize.
  window().resize(1100, 1000);
  QApplication::processEvents();
  EXPECT_LE(std::abs(input()->height() - output()->height()), 1);  // an odd pixel goes to one
  EXPECT_EQ(input()->height() + output()->height(), heights_before + 200);
}

TEST_F(WindowTest, CreditLineIsBlueWithAHandAndOpensTheMakersPage) {
  auto* credit = child<QLabel>("creditLabel");
  // The window is not shown in this test, so the label's style is applied by hand; a colour from a
  // style sheet reaches the palette only at that point.
  credit->ensurePolished();
  EXPECT_EQ(credit->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(credit->cursor().shape(), Qt::PointingHandCursor);
  // The right button is tried first, while the list is still empty, to show that the left button
  // alone opens the page.
  QTest::mouseClick(credit, Qt::RightButton);
  EXPECT_TRUE(desktop_.opened_urls.empty());
  QTest::mouseClick(credit, Qt::LeftButton);
  ASSERT_EQ(desktop_.opened_urls.size(), 1u);
  EXPECT_EQ(desktop_.opened_urls[0], QUrl(default_maker_host() + "/"));
}

TEST_F(WindowTest, MakerHostComesFromTheSettings) {
  // Written before the first call of window(), which reads the settings while it is constructed.
  // Scheme, host and port are kept and the path is dropped; the page address then adds a single
  // "/".
  write_all(dir_.filePath("config.json"),
            R"({"maker_host": "https://maker.test:8443/ignored/path"})");
  EXPECT_EQ(window().maker_host(), "https://maker.test:8443");
  EXPECT_EQ(window().maker_page_url(), QUrl("https://maker.test:8443/"));
}

TEST_F(WindowTest, MakerHostFromTheEnvironment) {
  // Set before the window exists and removed after the value is read. The environment belongs to
  // the whole process, so leaving it set would change the maker host in later tests.
  qputenv("VYRNAK_MAKER_HOST", "http://env.test/");
  EXPECT_EQ(window().maker_host(), "http://env.test");
  qunsetenv("VYRNAK_MAKER_HOST");
}

TEST(NormalisedMakerHost, AcceptsOnlyWebAddresses) {
  const QString fallback = "https://fallback.test";
  const struct {
    // Distinguishes a setting that is absent from one that is present with an unusable value; both
    // have to end at the fallback.
    std::optional<Json> setting;
    const char* expected;
  } rows[] = {{std::nullopt, "https://fallback.test"},
              {Json(), "https://fallback.test"},
              {Json::number("5"), "https://fallback.test"},
              {Json::string(""), "https://fallback.test"},
              {Json::string("javascript:alert(1)"), "https://fallback.test"},
              {Json::string("file:///etc/passwd"), "https://fallback.test"},
              {Json::string("maker.test"), "https://fallback.test"},
              {Json::string("HTTPS://Maker.Test/"), "https://maker.test"},
              {Json::string(" https://maker.test/a?b#c "), "https://maker.test"},
              {Json::string("http://user@maker.test:81"), "http://user@maker.test:81"}};
  for (const auto& row : rows)
    EXPECT_EQ(normalised_maker_host(row.setting, fallback), row.expected)
        << (row.setting ? write_json_text(*row.setting) : "absent");
}

TEST_F(WindowTest, ConfigIsLoadedAtConstruction) {
  write_all(dir_.filePath("config.json"), R"({"update_manifest_url": "https://m/x.json"})");
  EXPECT_EQ(window().config_data,
            parse_json_text(R"({"update_manifest_url": "https://m/x.json"})"));
  EXPECT_EQ(window()._get_setting("update_manifest_url"), Json::string("https://m/x.json"));
  // "manifest_url" is not a key of this file, so the default passed in comes back. The similar key
  // "update_manifest_url" must not be taken for it.
  EXPECT_EQ(window()._get_setting("manifest_url", Json::string("d")), Json::string("d"));
  EXPECT_FALSE(log_text().contains("Failed to load config.json"));
}

TEST_F(WindowTest, MissingConfigIsLoggedOnceAndGivesEmptySettings) {
  EXPECT_EQ(window().config_data, Json::object());
  // The count is taken after the settings have been used, so it also shows that reading
  // config_data does not load the file a second time.
  EXPECT_EQ(log_text().count("[ERROR] vyrnak-ui: Failed to load config.json"), 1);
}

TEST_F(WindowTest, CheckForUpdatesIsCreatedDisabledAndEnabledByTheStartupSequence) {
  // This must be checked before events are processed, since the startup sequence enables the
  // button from the event loop. The wait below runs that loop for up to two seconds.
  EXPECT_FALSE(child<QPushButton>("updateButton")->isEnabled());
  for (QPushButton* button : window()._translator_buttons) EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window().update_btn->isEnabled(); }, 2000));
}

// One button press with its input and the output it must give. The rows check that a button is
// wired to the right operation and the right part of its result.
struct ActionCase {
  const char* name;
  const char* button;
  const char* input;
  // Receives the input without its trailing line feeds, so a row can compute its answer with the
  // library instead of spelling out runes.
  std::function<std::string(std::string_view)> expected;
};

class Actions : public WindowTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, ShowTheFacadeResultInTheOutputBox) {
  const ActionCase& row = GetParam();
  // The old text shows that the result replaces the box rather than being added to it, and that an
  // empty result really clears it.
  output()->setPlainText("previous result");
  input()->setPlainText(QString::fromUtf8(row.input));
  click(row.button);
  // The window strips trailing line feeds before it translates, so the expectation gets the same
  // stripped text: "Hello\nworld\n\n" is handed over as "Hello\nworld".
  EXPECT_EQ(output()->toPlainText().toStdString(),
            row.expected(strip_trailing_line_feeds(row.input)));
  EXPECT_EQ(input()->toPlainText(), QString::fromUtf8(row.input));  // untouched
  EXPECT_TRUE(desktop_.messages.empty());
}

// The same options the window passes while the drop-down still has its initial text. Being at
// namespace scope, it can be used by the lambdas below without a capture.
const Options STANDARD{{"rune_style", "standard"}};

// The name of each row becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Window, Actions,
    testing::Values(ActionCase{"both", "bothButton", "The night is dark\n\nand full of law.\n",
                               [](std::string_view in) {
                                 return output_block(translate_to_vyrnak_with_chant(in, &STANDARD));
                               }},
                    ActionCase{"both_of_empty_input_is_one_line_feed", "bothButton", "",
                               [](std::string_view) { return std::string("\n"); }},
                    ActionCase{"runes", "runesButton", "Hello world",
                               [](std::string_view in) {
                                 // This button shows just the glyphs of the result, unlike the
                                 // Both button, whose output goes through output_block().
                                 return translate_to_vyrnak(in, &STANDARD).glyphs;
                               }},
                    ActionCase{"runes_to_english", "toEnglishButton", "ᚲᛚᚨᛗᛖ",
                               [](std::string_view) { return std::string("klame"); }},
                    ActionCase{"runes_to_english_of_latin_text_is_the_text", "toEnglishButton",
                               "Hello\nworld\n\n",
                               [](std::string_view) { return std::string("Hello\nworld"); }},
                    ActionCase{"roman_to_english", "romanButton", "clame",
                               [](std::string_view) { return std::string("claim"); }},
                    ActionCase{"roman_to_english_keeps_case", "romanButton", "Clame",
                               [](std::string_view) { return std::string("Claim"); }},
                    ActionCase{"empty_result_empties_the_box", "romanButton", "\n\n",
                               [](std::string_view) { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// What the facade was handed.
struct Handed {
  // An owned copy, because the string_view passed to an operation need not stay valid after the
  // call.
  std::string text;
  Options options;
};

TranslationFacade::Operation recording(Handed& handed, TranslationResult result = {}) {
  return [&handed, result](std::string_view text, const Options* options) {
    // Null options are recorded as an empty set, so a test sees no difference between the two.
    handed = {std::string(text), options != nullptr ? *options : Options{}};
    return result;
  };
}

TEST_F(WindowTest, OnlyTrailingLineFeedsAreRemovedFromTheInput) {
  Handed handed;
  // Replacing this member is enough, since the button calls the operation through the window's
  // facade at the time of the click.
  window().facade.translate_to_vyrnak_with_chant = recording(handed);
  // Stripping stops at the first character from the end that is not a line feed: "night \n \n"
  // loses one and keeps "night \n ". The last row has a no-break space and a line separator, which
  // QPlainTextEdit::toPlainText() would turn into a space and a line feed, so the window must read
  // the text another way. Its literals are split because "\xA0" directly followed by "b" would be
  // read as one longer hex escape.
  const struct {
    const char* typed;
    const char* handed;
  } rows[] = {{"night\n\n\n", "night"},
              {"  night  ", "  night  "},
              {"\nnight", "\nnight"},
              {"night\t\n", "night\t"},
              {"night \n \n", "night \n "},
              {"\n\n", ""},
              {"a\xC2\xA0"
               "b\xE2\x80\xA8"
               "c",
               "a\xC2\xA0"
               "b\xE2\x80\xA8"
               "c"}};  // kept as typed
  for (const auto& row : rows) {
    input()->setPlainText(QString::fromUtf8(row.typed));
    click("bothButton");
    EXPECT_EQ(handed.text, row.handed) << row.typed;
  }
}

TEST_F(WindowTest, TheOptionsRecordHoldsTheRuneStyleText) {
  Handed handed;
  // The three fields have different texts so that the last check can tell which one is shown: "g",
  // the glyphs.
  window().facade.translate_to_vyrnak = recording(handed, {"r", "g", "e"});
  click("runesButton");
  EXPECT_EQ(handed.options, (Options{{"rune_style", "standard"}}));
  // The text is not an entry of the list. It must reach the options unchanged, including the rune,
  // which shows that the edit text is used and not the selected item.
  child<QComboBox>("runeStyleBox")->setEditText("ornate ᚠ");
  click("runesButton");
  EXPECT_EQ(handed.options, (Options{{"rune_style", "ornate ᚠ"}}));
  EXPECT_EQ(output()->toPlainText(), "g");
}

TEST_F(WindowTest, AnyRuneStyleGivesTheSameOutput) {
  input()->setPlainText("Power and order");
  click("bothButton");
  const QString standard = output()->toPlainText();
  child<QComboBox>("runeStyleBox")->setEditText("anything");
  click("bothButton");
  EXPECT_EQ(output()->toPlainText(), standard);
}

struct FailureCase {
  const char* name;
  const char* button;
  // A pointer to a member of the facade, so that one test body can replace whichever operation
  // belongs to the button.
  TranslationFacade::Operation TranslationFacade::*operation;
  // First line of the log record; the description of the exception follows on the next line.
  const char* label;
};

class FailingAction : public WindowTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingAction, IsLoggedUnderItsLabelAndShownInAnErrorBox) {
  const FailureCase& row = GetParam();
  // The return type has to be written out. A lambda that only throws would be deduced to return
  // void and could not be stored as an Operation.
  window().facade.*row.operation = [](std::string_view, const Options*) -> TranslationResult {
    throw std::runtime_error("the store broke");
  };
  output()->setPlainText("previous result");
  input()->setPlainText("some text");
  click(row.button);

  // The output may be replaced only after the operation has succeeded, so a failure leaves the
  // earlier result in place.
  EXPECT_EQ(output()->toPlainText(), "previous result");
  EXPECT_EQ(input()->toPlainText(), "some text");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop_.messages[0].title, "Error");
  EXPECT_EQ(desktop_.messages[0].text, "the store broke");
  // The log gets the type of the exception as well as its text, while the box shows the text
  // alone. For the first row this is "[ERROR] vyrnak-ui: Both failed", then "std::runtime_error:
  // the store broke". It is searched for within the log, which already holds the line about the
  // missing config.json.
  const QByteArray expected =
      QByteArray("[ERROR] vyrnak-ui: ") + row.label + "\nstd::runtime_error: the store broke\n";
  EXPECT_TRUE(log_text().contains(expected)) << log_text().data();
  // The window stays usable.
  EXPECT_TRUE(child<QPushButton>(row.button)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Window, FailingAction,
    testing::Values(FailureCase{"both", "bothButton",
                                &TranslationFacade::translate_to_vyrnak_with_chant, "Both failed"},
                    FailureCase{"runes", "runesButton", &TranslationFacade::translate_to_vyrnak,
                                "Runes failed"},
                    FailureCase{"glyphs", "toEnglishButton",
                                &TranslationFacade::detect_and_to_english,
                                "Glyphs->English failed"},
                    FailureCase{"roman", "romanButton", &TranslationFacade::roman_to_english,
                                "Roman->English failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AFailureOfAnUnknownKindIsStillCaught) {
  window().facade.roman_to_english = [](std::string_view, const Options*) -> TranslationResult {
    // An int is not derived from std::exception, so only a catch-all handler can stop it. There is
    // no text to take from it, and the log says "unknown error" instead.
    throw 7;
  };
  click("romanButton");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].title, "Error");
  EXPECT_TRUE(log_text().contains("[ERROR] vyrnak-ui: Roman->English failed\nunknown error"));
}

TEST_F(WindowTest, ClearEmptiesBothBoxesSilently) {
  input()->setPlainText("in");
  output()->setPlainText("out");
  // Taken after input() has built the window, so the line about the missing config.json is already
  // in it and cannot be mistaken for a line from Clear.
  const QByteArray log_before = log_text();
  click("clearButton");
  EXPECT_TRUE(input()->toPlainText().isEmpty());
  EXPECT_TRUE(output()->toPlainText().isEmpty());
  click("clearButton");  // already empty: nothing happens
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(log_text(), log_before);
}

TEST_F(WindowTest, ReplacingTheOutputCanBeUndone) {
  // setPlainText() discards the undo history, so the one step left to undo later is the
  // replacement made by the click. For the same reason the window itself cannot use setPlainText()
  // to show a result.
  output()->setPlainText("mine");
  input()->setPlainText("clame");
  click("romanButton");
  EXPECT_EQ(output()->toPlainText(), "claim");
  // A single undo must bring the old text back, so removing it and inserting the new one has to
  // count as one edit.
  output()->undo();
  EXPECT_EQ(output()->toPlainText(), "mine");
}

TEST_F(WindowTest, CtrlReturnInTheInputBoxRunsBoth) {
  input()->setPlainText("night");
  input()->setFocus();
  QTest::keyClick(input(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(input()->toPlainText(), "night");  // no line feed typed
  EXPECT_EQ(output()->toPlainText().toStdString(),
            output_block(translate_to_vyrnak_with_chant("night", &STANDARD)));
  // setPlainText() leaves the cursor at the start, where the line feed would come before "night".
  input()->moveCursor(QTextCursor::End);
  QTest::keyClick(input(), Qt::Key_Return, Qt::ShiftModifier);  // a plain line feed
  EXPECT_EQ(input()->toPlainText(), "night\n");
}

TEST_F(WindowTest, FontMissingNamesTheExpectedPath) {
  click("fontButton");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::information);
  EXPECT_EQ(desktop_.messages[0].title, "Install Font");
  EXPECT_EQ(desktop_.messages[0].text,
            "Place NotoSansRunic-Regular.ttf here:\n" + QDir::toNativeSeparators(font_path()));
  EXPECT_TRUE(desktop_.started.empty());
  EXPECT_TRUE(desktop_.shell_opened.empty());
  // A missing font is told to the user but is not an error, so nothing about it goes to the log.
  EXPECT_TRUE(desktop_.messages.size() == 1 && !log_text().contains("Install"));
}

TEST_F(WindowTest, FontPresentIsHandedToTheDesktopOpener) {
  install_font_file();
  click("fontButton");
  // The expectation follows the platform the test runs on: either the shell opens the font, or a
  // program such as xdg-open is started with the path as its one argument.
  const FileOpener opener = file_opener_for_platform(current_platform_name());
  if (opener.use_shell_open) {
    ASSERT_EQ(desktop_.shell_opened.size(), 1u);
    EXPECT_EQ(desktop_.shell_opened[0], QDir::toNativeSeparators(font_path()));
  } else {
    ASSERT_EQ(desktop_.started.size(), 1u);
    EXPECT_EQ(desktop_.started[0].program, opener.program);
    EXPECT_EQ(desktop_.started[0].arguments, QStringList{QDir::toNativeSeparators(font_path())});
  }
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(WindowTest, FontOpenerFailureTellsHowToInstallByHand) {
  install_font_file();
  // Both ways of opening are made to fail, so the test holds whichever one the platform uses.
  desktop_.start_fails = desktop_.shell_open_fails = true;
  desktop_.failure_text = "xdg-open: not found";
  click("fontButton");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::information);
  EXPECT_EQ(desktop_.messages[0].title, "Install Font");
  EXPECT_EQ(desktop_.messages[0].text, "Open and install this font manually:\n" +
                                           QDir::toNativeSeparators(font_path()) +
                                           "\n\nxdg-open: not found");
}

// The match is exact and case-sensitive: "Darwin" is not "darwin", and "cygwin" does not count as
// Windows although it ends in "win". Names that are not recognised, the empty one included, get
// xdg-open.
TEST(FileOpener, ByPlatformName) {
  const struct {
    const char* platform;
    FileOpener expected;
  } rows[] = {{"win32", {true, {}}},
              {"win64", {true, {}}},
              {"darwin", {false, "open"}},
              {"linux", {false, "xdg-open"}},
              {"cygwin", {false, "xdg-open"}},
              {"Darwin", {false, "xdg-open"}},
              {"freebsd14", {false, "xdg-open"}},
              {"", {false, "xdg-open"}}};
  for (const auto& row : rows)
    EXPECT_EQ(file_opener_for_platform(row.platform), row.expected) << row.platform;
}

TEST(FileOpener, TheRealDesktopReportsAMissingOpener) {
  QString error;
  // Uses the real desktop, not the recording one, with a path that does not exist, so no program
  // is started. The failure must come back as false with a text, which the font message relies on.
  EXPECT_FALSE(real_desktop().start_detached("/nonexistent/vyrnak-opener", {"x"}, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(WindowTest, RuneFontOfTheProgramFolderIsUsedByBothBoxesOnceShown) {
  install_font_file();
  window().show();
  // The font is picked up some time after the window is shown, so the event loop has to run; both
  // boxes are expected to have it by then.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return input()->font().families().contains("Noto Sans Runic"); }, 2000));
  EXPECT_TRUE(output()->font().families().contains("Noto Sans Runic"));
}

// The window is not shown here, so the click itself has to load the font. The second click checks
// that the family is not added to the list again.
TEST_F(WindowTest, RuneFontIsUsedByTheFirstTranslationAtTheLatest) {
  install_font_file();
  input()->setPlainText("night");
  click("runesButton");
  EXPECT_TRUE(output()->font().families().contains("Noto Sans Runic"));
  EXPECT_EQ(output()->font().families().count("Noto Sans Runic"), 1);
  click("runesButton");
  EXPECT_EQ(output()->font().families().count("Noto Sans Runic"), 1);
}

TEST_F(WindowTest, WithoutTheFontFileTheBoxesKeepTheSystemFonts) {
  // The click is a moment at which the font would be loaded, so the check means more than one on
  // an untouched window.
  click("runesButton");
  EXPECT_FALSE(input()->font().families().contains("Noto Sans Runic"));
}

TEST_F(WindowTest, DisablingSwitchesButtonsAndBoxesButNotTheDropDown) {
  window()._set_translator_enabled(false);
  EXPECT_FALSE(window().update_btn->isEnabled());
  for (QPushButton* button : window()._translator_buttons) EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(input()->isReadOnly());
  EXPECT_TRUE(output()->isReadOnly());
  EXPECT_TRUE(child<QComboBox>("runeStyleBox")->isEnabled());
  EXPECT_TRUE(child<QLabel>("creditLabel")->isEnabled());

  // Read-only stops the user's edits, not setPlainText(), so the test can still fill the box. An
  // empty output afterwards then comes from the disabled button and not from a lack of input.
  input()->setPlainText("x");
  click("bothButton");  // a disabled button does not react
  EXPECT_TRUE(output()->toPlainText().isEmpty());

  window()._set_translator_enabled(true);
  EXPECT_TRUE(window().update_btn->isEnabled());
  for (QPushButton* button : window()._translator_buttons) EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(input()->isReadOnly());
  EXPECT_FALSE(output()->isReadOnly());
}

TEST_F(WindowTest, DisablingSkipsControlsThatDoNotExist) {
  VyrnakApp& app = window();
  // Copies of the pointers, since the test overwrites the window's own. The widgets still belong
  // to the window, and the pointers are put back at the end so that it is left and destroyed in
  // its normal state.
  const auto saved_buttons = app._translator_buttons;
  QPushButton* saved_update = app.update_btn;
  QPlainTextEdit* saved_in = app.txt_in;
  QPlainTextEdit* saved_out = app.txt_out;
  // The null comes first to show that it is skipped and the walk goes on to the next button.
  // Button 0 is no longer in the list, so it must stay enabled.
  app._translator_buttons = {nullptr, saved_buttons[1]};
  app.update_btn = nullptr;
  app.txt_in = app.txt_out = nullptr;
  app._set_translator_enabled(false);
  EXPECT_FALSE(saved_buttons[1]->isEnabled());
  EXPECT_TRUE(saved_buttons[0]->isEnabled());
  app._translator_buttons.clear();
  app._set_translator_enabled(true);  // nothing at all: nothing happens
  app._translator_buttons = saved_buttons;
  app.update_btn = saved_update;
  app.txt_in = saved_in;
  app.txt_out = saved_out;
}

TEST_F(WindowTest, ShortcutsCutCopyAndPaste) {
  QClipboard* clipboard = QApplication::clipboard();
  // A known text first, so that a copy that did nothing would be noticed instead of passing on old
  // clipboard content.
  clipboard->setText("before");
  input()->setPlainText("ᚠ rune text");
  input()->setFocus();
  input()->selectAll();
  QTest::keyClick(input(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "ᚠ rune text");
  QTest::keyClick(input(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(input()->toPlainText().isEmpty());
  // The key event goes straight to the output box, so it needs no focus. This also proves that Cut
  // put the text on the clipboard before removing it.
  QTest::keyClick(output(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(output()->toPlainText(), "ᚠ rune text");
}

TEST_F(WindowTest, RightClickPopsUpCutCopyPaste) {
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  for (QPlainTextEdit* box : {input(), output()}) {
    box->setPlainText("menu text");
    box->selectAll();
    const QPoint at(20, 10);
    // Built by hand because a simulated mouse click does not bring a context menu event with it.
    // It goes to the viewport, as a real one would, with the same point in local and in global
    // coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &event);
    // Found as a child of the box, so each of the two boxes must own its menu. The code gets here
    // while the menu is open, which means it has to be popped up without waiting for a choice; a
    // blocking menu would hold up sendEvent().
    QMenu* menu = box->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 1000));
    EXPECT_FALSE(menu->isTearOffEnabled());
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries, QStringList({"Cut", "Copy", "Paste"}));
    EXPECT_EQ(menu->pos(), box->viewport()->mapToGlobal(at));

    QApplication::clipboard()->clear();
    // The indexes rely on the order of entries checked above. Copy runs first because it leaves
    // the selection in place for Cut, and Paste then restores what Cut removed.
    menu->actions()[1]->trigger();  // Copy
    EXPECT_EQ(QApplication::clipboard()->text(), "menu text");
    menu->actions()[0]->trigger();  // Cut
    EXPECT_TRUE(box->toPlainText().isEmpty());
    menu->actions()[2]->trigger();  // Paste
    EXPECT_EQ(box->toPlainText(), "menu text");
    // An open popup takes the mouse and keyboard input, so it is closed before the other box has
    // its turn.
    menu->hide();
  }
}

}  // namespace
}  // namespace vyrnak::app
