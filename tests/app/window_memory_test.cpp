// What the program remembers between runs (state.json): windows closed and opened again on
// the same program folder, the real program started twice, and files that are damaged or
// cannot be written.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "live_translation.h"
#include "main_window.h"
#include "state_store.h"
#include "test_files.h"
#include "text_box.h"
#include "update_addresses.h"
#include "vyrnak/json_text.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;
using test::read_all;
using test::write_all;

class WindowMemory : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
  }
  // A window whose facade counts its calls.
  std::unique_ptr<VyrnakApp> open(const QString& folder = QString()) {
    auto window =
        std::make_unique<VyrnakApp>(folder.isEmpty() ? dir_.path() : folder, desktop_, log_);
    const auto count = [this](std::string_view, const Options*) {
      ++translations;
      return TranslationResult{"r", "g", "e"};
    };
    window->facade = {count, count, count, count};
    return window;
  }
  static void close(std::unique_ptr<VyrnakApp>& window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    window.reset();
  }
  QByteArray log_text() const { return read_all(dir_.filePath("LOG/app.log")); }
  Json state_file() const {
    const QByteArray bytes = read_all(dir_.filePath("state.json"));
    return parse_json_text(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  }

  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  int translations = 0;
};

TEST_F(WindowMemory, TheWindowComesBackAsItWasLeftWithNothingTranslated) {
  const QByteArray config = R"({"maker_host": "https://vyrnak.example.org"})";
  write_all(dir_.filePath("config.json"), config);
  // Line breaks of every kind, runes, a letter beyond the BMP, a tab, a trailing line feed.
  const QString typed = QString::fromUtf8("The night\r\nfalls\u2029ᚾᛁᚷᚺᛏ \U0001D400\tend\n");
  // With the rune font, which the boxes take up once shown.
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("font")));
  ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf",
                          dir_.filePath("font/NotoSansRunic-Regular.ttf")));
  QString kept_text;
  {
    auto window = open();
    window->rune_style->setCurrentText("my own style");
    window->live_translation->set_enabled(true);
    auto* input = static_cast<TextBox*>(window->txt_in);
    QApplication::clipboard()->setText(typed);
    input->paste();  // as typed: the U+2029 stays one
    kept_text = input->typed_text();
    ASSERT_TRUE(kept_text.contains(QChar::ParagraphSeparator));
    window->txt_out->setPlainText("an output is not kept");
    close(window);
  }
  EXPECT_EQ(read_all(dir_.filePath("config.json")), config);  // the user's file, untouched
  EXPECT_FALSE(read_all(dir_.filePath("state.json")).contains("an output is not kept"));

  auto window = open();
  window->live_translation->set_delay(1ms);
  EXPECT_EQ(window->rune_style->currentText(), "my own style");
  EXPECT_EQ(window->ui_get_options(), (Options{{"rune_style", "my own style"}}));
  EXPECT_TRUE(window->live_translation->enabled());
  EXPECT_EQ(static_cast<TextBox*>(window->txt_in)->typed_text(), kept_text);
  EXPECT_EQ(window->txt_in->textCursor().position(), 0);
  EXPECT_FALSE(window->txt_in->document()->isUndoAvailable());  // Ctrl+Z does not empty it
  // Shown, its font loaded, the start-up sequence run: still nothing translated.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->txt_in->font().families().contains("Noto Sans Runic"); }, 5000));
  QTest::qWait(50);
  EXPECT_FALSE(window->live_translation->pending());
  EXPECT_EQ(translations, 0);
  EXPECT_EQ(window->txt_out->toPlainText(), "");
  // Typing translates again.
  window->txt_in->appendPlainText("more");
  EXPECT_TRUE(QTest::qWaitFor([&] { return translations == 1; }, 5000));

  // Switched off and closed: it stays off.
  window->live_translation->set_enabled(false);
  close(window);
  EXPECT_EQ(state_file().find("translate_as_you_type")->as_boolean(), false);
  EXPECT_FALSE(open()->live_translation->enabled());
  EXPECT_FALSE(log_text().contains("WARNING")) << log_text().data();
}

TEST_F(WindowMemory, OnlyInputTextsUpTo1MiBAreKept) {
  const qsizetype mib = 1024 * 1024;
  // Lines of 80 characters, as pasted text has them (one line of a megabyte lays out slowly).
  const auto lines = [](qsizetype size, QChar letter) {
    QString text(size, letter);
    for (qsizetype at = 80; at < size; at += 81) text[at] = QLatin1Char('\n');
    return text;
  };
  struct Case {
    const char* name;
    QString text;
    bool kept;
  };
  const QList<Case> cases{
      {"exactly 1 MiB", lines(mib, QLatin1Char('a')), true},
      {"one byte more", lines(mib + 1, QLatin1Char('a')), false},
      {"runes over it in fewer letters", lines(mib / 2, QChar(0x16A0)), false},
      {"empty", QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto window = open();
      window->txt_in->setPlainText("an earlier text");
      close(window);
      window = open();
      window->txt_in->setPlainText(c.text);
      close(window);
    }
    EXPECT_EQ(open()->txt_in->toPlainText(), c.kept ? c.text : QString());
  }
}

TEST_F(WindowMemory, AValueOfTheWrongKindSetsTheFileAsideWithOneWarning) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* fault;
  };
  const QList<Case> cases{
      {"a number for the Rune Style", R"({"input": "night", "rune_style": 5})",
       R"("rune_style" holds a number, not text)"},
      {"an array for the input", R"({"rune_style": "mine", "input": ["night"]})",
       R"("input" holds an array, not text)"},
      {"text for the switch", R"({"translate_as_you_type": "true"})",
       R"("translate_as_you_type" holds text, not a boolean)"},
      {"null for the input", R"({"input": null, "translate_as_you_type": true})",
       R"("input" holds null, not text)"},
      {"an object for the Rune Style", R"({"rune_style": {"name": "mine"}})",
       R"("rune_style" holds an object, not text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(dir_.filePath("LOG/app.log"));
    QFile::remove(dir_.filePath("state.json.bad"));
    write_all(dir_.filePath("state.json"), c.bytes);
    auto window = open();
    EXPECT_EQ(window->rune_style->currentText(), "standard");
    EXPECT_EQ(window->txt_in->toPlainText(), "");
    EXPECT_FALSE(window->live_translation->enabled());
    EXPECT_FALSE(QFile::exists(dir_.filePath("state.json")));
    EXPECT_EQ(read_all(dir_.filePath("state.json.bad")), c.bytes);
    EXPECT_EQ(log_text().count("[WARNING]"), 1) << log_text().data();
    EXPECT_TRUE(log_text().contains("state.json is damaged")) << log_text().data();
    EXPECT_TRUE(log_text().contains(c.fault)) << log_text().data();
    // The next close writes a sound file again.
    close(window);
    EXPECT_EQ(state_file().find("rune_style")->as_string(), "standard");
  }
}

TEST_F(WindowMemory, AStateThatCannotBeWrittenWarnsOnceAndTheWindowWorksOn) {
  // A program folder that has gone (as unwritable as a read-only one, even for root).
  const QString gone = dir_.filePath("gone");
  auto window = open(gone);
  window->live_translation->set_delay(1ms);
  window->_set_translator_enabled(true);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    window->live_translation->set_enabled(round % 2 == 1);
    window->rune_style->setCurrentText(QString("style %1").arg(round));
    window->txt_in->setPlainText(QString("night %1").arg(round));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    window->keep_state();  // as when the program quits
  }
  window->live_translation->set_enabled(true);
  const int before = translations;
  window->txt_in->setPlainText("still translated");
  EXPECT_TRUE(QTest::qWaitFor([&] { return translations == before + 1; }, 5000));
  EXPECT_FALSE(QFile::exists(gone));
  // One warning for each file the folder cannot take: state.json, and the translation history
  // of the runs as you type.
  EXPECT_EQ(log_text().count("[WARNING]"), 2) << log_text().data();
  EXPECT_EQ(log_text().count("Cannot write"), 1) << log_text().data();
  EXPECT_EQ(log_text().count("The translation history"), 1) << log_text().data();
}

// The real program, started twice from one program folder of its own.
TEST(ProgramRestart, TheSecondRunFindsWhatTheFirstLeft) {
  QTemporaryDir folder;
  QTemporaryDir runtime;  // the user's runtime folder, for the one-running-program socket
  const QString program = folder.filePath("vyrnak-translator");
  ASSERT_TRUE(QFile::copy(QStringLiteral(VYRNAK_PROGRAM), program));
  const auto run = [&](const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    for (const char* name : {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL"})
      environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
  };
  const QString state = folder.filePath("state.json");
  const auto kept = [&] {
    const QByteArray bytes = test::read_all(state);
    return parse_json_text(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  };

  // The first run types a text, translates it and quits.
  run({"--demo-text", "The night falls", "--screenshot", folder.filePath("first.png")});
  ASSERT_TRUE(QFile::exists(state));
  EXPECT_EQ(kept().find("input")->as_string(), "The night falls");
  EXPECT_EQ(kept().find("rune_style")->as_string(), "standard");
  EXPECT_EQ(kept().find("translate_as_you_type")->as_boolean(), false);
  ASSERT_NE(kept().find("window"), nullptr);

  // As if the user had switched translate as you type on and typed a style before quitting.
  Json changed = kept();
  changed.set("rune_style", Json::string("my own style"));
  changed.set("translate_as_you_type", Json::boolean(true));
  const std::string text = write_json_text(changed);
  test::write_all(state, QByteArray(text.data(), qsizetype(text.size())));

  // The second run starts with all of it and keeps it when it quits.
  run({"--exit-when-shown"});
  EXPECT_EQ(kept(), changed);
  EXPECT_FALSE(QFile::exists(folder.filePath("config.json")));
  EXPECT_FALSE(test::read_all(folder.filePath("LOG/app.log")).contains("WARNING"));
}

}  // namespace
}  // namespace vyrnak::app
