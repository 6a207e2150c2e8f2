// The History dock and the recorder behind the four actions, on the offscreen platform with
// real widgets, real key events and a real history file in a temporary program folder.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "history_panel.h"
#include "live_translation.h"
#include "main_window.h"
#include "menu_bar.h"
#include "state_store.h"
#include "test_files.h"
#include "update_addresses.h"

namespace vyrnak::app {
namespace {

using test::RecordingDesktop;

// Runs translations in a real window and checks what the recorder writes to the history file and
// what the History dock shows of it. translate fills the Input box, clicks a button and then calls
// settle, because records go through a writer and reach the panel by way of the event queue. The
// lists are read from the panel's model with column, newest record first. panel() is null until
// History has been opened, so open_panel comes before column and select_row. Questions to the user
// are answered by replacing the recorder's ask_clear and ask_export.
class HistoryPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    open_window();
  }
  void open_window() {
    // The old window goes first: the assignment alone would build the new one on the same folder
    // while the old one still lived.
    window_.reset();
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    window_->activateWindow();
    // The tests check focusWidget(), which depends on an active window, so they start only once it
    // is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  VyrnakApp& window() { return *window_; }
  HistoryRecorder& recorder() { return *window().history; }
  HistoryPanel* panel() { return recorder().panel; }
  // Every record handed to the writer is in the file and the panel has read it again.
  void settle() {
    // Flushing comes first: the panel's reading waits in the event queue and can only find records
    // that are already in the file.
    recorder().flush();
    QApplication::processEvents();
  }
  void translate(const QString& text, const char* button = "bothButton") {
    window().txt_in->setPlainText(text);
    window().findChild<QPushButton*>(QLatin1String(button))->click();
    settle();
  }
  void open_panel() {
    recorder().history_action->setChecked(true);
    settle();
    ASSERT_NE(panel(), nullptr);
  }
  QStringList column(int which) {
    QStringList texts;
    // The model holds the rows the search field lets through, so the result is the list as the
    // panel shows it.
    const auto* model = panel()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      texts << model->data(model->index(row, which), Qt::DisplayRole).toString();
    return texts;
  }
  void select_row(int row) {
    panel()->list->setFocus();
    panel()->list->setCurrentIndex(panel()->model()->index(row, 0));
  }
  QString history_file() const { return dir_.filePath(QString::fromLatin1(history::HISTORY_FILE)); }

  QTemporaryDir dir_;
  AppLog log_;
  RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(HistoryPanelTest, ClosedAtFirstAndCtrlHOpensAndClosesIt) {
  EXPECT_EQ(panel(), nullptr);  // the window is as it was until History is opened
  EXPECT_FALSE(recorder().history_action->isChecked());
  EXPECT_TRUE(recorder().keep_history_action->isChecked());
  EXPECT_FALSE(QFileInfo::exists(history_file()));  // nothing written before it is needed
  const QList<QAction*> view = window().menus->view_menu->actions();
  for (QAction* action :
       {recorder().history_action, recorder().keep_history_action, recorder().clear_history_action})
    EXPECT_TRUE(view.contains(action)) << action->text().toStdString();

  // The shortcut is tried from both places: from the Input box it opens the panel and moves the
  // focus to the search field, and from there it closes the panel again.
  QTest::keyClick(window().txt_in, Qt::Key_H, Qt::ControlModifier);
  settle();
  ASSERT_NE(panel(), nullptr);
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(window().dockWidgetArea(panel()), Qt::RightDockWidgetArea);
  EXPECT_EQ(QApplication::focusWidget(), panel()->search_field);
  QTest::keyClick(panel()->search_field, Qt::Key_H, Qt::ControlModifier);
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_FALSE(recorder().history_action->isChecked());
}

TEST_F(HistoryPanelTest, EachActionIsListedNewestFirstAndRestoreIsOneUndoStepInEachBox) {
  // The two line breaks at the end are not kept in the record: the list and the restored Input
  // both say night.
  translate(QStringLiteral("night\n\n"));
  translate(QStringLiteral("day"), "runesButton");
  translate(QStringLiteral("ᚾᛟᚲ"), "toEnglishButton");
  open_panel();
  EXPECT_EQ(column(HistoryModel::action_column),
            (QStringList{"Runes → English", "English → Runes", "English → Vyrnak (Both)"}));
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"ᚾᛟᚲ", "day", "night"}));
  // The expected Output is read back from the file through a read-only store. list() is newest
  // first, so back() is the night entry, the same one as row 2.
  const QString night_output = [&] {
    const auto store = history::HistoryStore::open_read_only(recorder().file());
    return QString::fromStdString(store->list().back().output);
  }();
  EXPECT_TRUE(night_output.startsWith(QStringLiteral("[Vyrnak Roman]\n")));

  window().txt_in->setPlainText(QStringLiteral("typed since"));
  window().txt_out->setPlainText(QStringLiteral("shown since"));
  select_row(2);
  QTest::keyClick(panel()->list, Qt::Key_Return);
  EXPECT_EQ(window().txt_in->toPlainText(), QStringLiteral("night"));
  EXPECT_EQ(window().txt_out->toPlainText(), night_output);
  // One undo in each box must bring back the whole text from before the restore; had it been made
  // in several steps, something in between would show here.
  window().txt_in->undo();
  window().txt_out->undo();
  EXPECT_EQ(window().txt_in->toPlainText(), QStringLiteral("typed since"));
  EXPECT_EQ(window().txt_out->toPlainText(), QStringLiteral("shown since"));
}

TEST_F(HistoryPanelTest, TheSearchFieldFiltersAsTheUserTypes) {
  translate(QStringLiteral("dark night"));
  translate(QStringLiteral("bright day"));
  translate(QStringLiteral("night sky"));
  open_panel();
  QTest::keyClicks(panel()->search_field, QStringLiteral("nig"));
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"night sky", "dark night"}));
  // The field now holds "night da". Both parts must be found, in any order: dark night has them,
  // while bright day has no night in it.
  QTest::keyClicks(panel()->search_field, QStringLiteral("ht da"));
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"dark night"}));
  panel()->search_field->clear();
  EXPECT_EQ(column(HistoryModel::input_column).size(), 3);
  // Down from the field reaches the list, whose first row becomes current.
  panel()->search_field->setFocus();
  QTest::keyClick(panel()->search_field, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), panel()->list);
  EXPECT_EQ(panel()->list->currentIndex().row(), 0);
}

TEST_F(HistoryPanelTest, PinCopyDeleteAndClearWorkOnTheCurrentEntry) {
  for (const char* text : {"one", "two", "three"}) translate(QString::fromLatin1(text));
  open_panel();
  select_row(2);  // "one"
  EXPECT_EQ(panel()->pin_button->text(), QStringLiteral("Pin"));
  panel()->pin_button->click();
  settle();
  // Pinning puts a star in the time column but leaves the entry in its place, so the oldest text
  // is still in row 2.
  EXPECT_TRUE(column(HistoryModel::time_column)[2].startsWith(QStringLiteral("★ ")));
  EXPECT_EQ(panel()->pin_button->text(), QStringLiteral("Unpin"));  // still the current row

  panel()->copy_input_button->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one"));
  panel()->copy_output_button->click();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("[Vyrnak Roman]")));

  select_row(0);
  QTest::keyClick(panel()->list, Qt::Key_Delete);
  settle();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"two", "one"}));

  // The question is answered by a function instead of a dialog. The three answers remove more each
  // time: cancel nothing, unpinned the entry "two" but not the pinned "one", everything the pinned
  // entry as well.
  recorder().ask_clear = [] { return ClearChoice::cancel; };
  recorder().clear_history_action->trigger();
  settle();
  EXPECT_EQ(column(HistoryModel::input_column).size(), 2);
  recorder().ask_clear = [] { return ClearChoice::unpinned; };
  recorder().clear_history_action->trigger();
  settle();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"one"}));
  recorder().ask_clear = [] { return ClearChoice::everything; };
  recorder().clear_history_action->trigger();
  settle();
  EXPECT_TRUE(column(HistoryModel::input_column).isEmpty());
  EXPECT_FALSE(panel()->restore_button->isEnabled());
}

TEST_F(HistoryPanelTest, KeepHistoryOffRecordsNothingAndIsRemembered) {
  translate(QStringLiteral("kept"));
  recorder().keep_history_action->setChecked(false);
  translate(QStringLiteral("not kept"));
  EXPECT_FALSE(window().txt_out->toPlainText().isEmpty());  // the translation itself ran
  open_panel();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"kept"}));
  // The choice has to outlive the window: a new one on the same folder must start with the action
  // unchecked, and its first translation must leave no record.
  window().close();
  open_window();
  EXPECT_FALSE(recorder().keep_history_action->isChecked());
  translate(QStringLiteral("still not kept"));
  recorder().keep_history_action->setChecked(true);
  translate(QStringLiteral("kept again"));
  open_panel();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"kept again", "kept"}));
}

TEST_F(HistoryPanelTest, ExportWritesTheShownRecordsAndSaysHowMany) {
  for (const char* text : {"dark night", "bright day", "night sky"})
    translate(QString::fromLatin1(text));
  open_panel();
  QTest::keyClicks(panel()->search_field, QStringLiteral("night"));
  std::size_t asked_shown = 0, asked_all = 0;
  const QString path = dir_.filePath(QStringLiteral("cards.csv"));
  bool every_record = false;
  // The function captures by reference, so it hands both counts out to the test and reads
  // every_record afresh on each export; setting that to true below changes the next answer.
  recorder().ask_export = [&](std::size_t shown, std::size_t all) {
    asked_shown = shown;
    asked_all = all;
    return ExportChoice{path, history::ExportFormat::csv, every_record};
  };
  panel()->export_button->click();
  EXPECT_EQ(asked_shown, 2u);
  EXPECT_EQ(asked_all, 3u);
  const QByteArray csv = test::read_all(path);
  EXPECT_TRUE(csv.startsWith("time,action,english,vyrnak_roman,vyrnak_glyphs\r\n"));
  EXPECT_EQ(csv.count("\"english_to_both\""), 2);
  ASSERT_FALSE(desktop_.messages.empty());
  EXPECT_EQ(desktop_.messages.back().text,
            QStringLiteral("2 records were written to %1.").arg(QDir::toNativeSeparators(path)));
  every_record = true;
  panel()->export_button->click();
  // Three and not five: the second export replaces the file at the same path instead of adding to
  // it.
  EXPECT_EQ(test::read_all(path).count("\"english_to_both\""), 3);
  EXPECT_TRUE(desktop_.messages.back().text.startsWith(QStringLiteral("3 records were written")));
}

TEST_F(HistoryPanelTest, ADamagedFileIsSetAsideWithOneWarningAndTranslationsGoOn) {
  {
    // The window is already open, but no history file is made before one is needed, so junk can
    // still be put in its place. The block closes the file before translate runs.
    QFile junk(history_file());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
  }
  translate(QStringLiteral("first"));
  translate(QStringLiteral("second"));
  // Two translations were made but one warning came: after the file is set aside a fresh one takes
  // over, and it holds both records at the end.
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::warning);
  EXPECT_EQ(desktop_.messages[0].title, QStringLiteral("History"));
  EXPECT_TRUE(desktop_.messages[0].text.contains(QStringLiteral("history.sqlite.bad-")));
  EXPECT_EQ(
      test::read_all(dir_.filePath(QStringLiteral("LOG/app.log"))).count("history.sqlite.bad-"), 1);
  open_panel();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"second", "first"}));
}

TEST_F(HistoryPanelTest, AutomaticRunsOnAGrowingTextMakeOneRecord) {
  for (const char* typed : {"n", "ni", "night"}) {
    // The guard makes translations during its life count as automatic, and it ends with each
    // round. The texts n, ni and night grow from one another and share one record; the press below
    // runs without a guard and gets its own.
    const HistoryRecorder::AutomaticRun automatic(recorder());
    translate(QString::fromLatin1(typed));
  }
  translate(QStringLiteral("night"));  // a button press is a record of its own
  open_panel();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"night", "night"}));
  EXPECT_EQ(column(HistoryModel::action_column)[1],
            QStringLiteral("English → Vyrnak (Both) (as you type)"));
}

TEST_F(HistoryPanelTest, TranslatingAsYouTypeKeepsOneRecordOfTheTypedText) {
  window()._set_translator_enabled(true);
  window().live_translation->set_delay(std::chrono::milliseconds(1));
  window().live_translation->set_enabled(true);
  window().txt_in->setFocus();
  // Waiting after each key gives a run for each text from n up to night, not one run for the
  // finished word, so the single record at the end shows that the runs were merged.
  for (const char key : std::string("night")) {
    QTest::keyClick(window().txt_in, key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().live_translation->pending(); }));
    settle();
  }
  open_panel();
  EXPECT_EQ(column(HistoryModel::input_column), (QStringList{"night"}));
  EXPECT_EQ(column(HistoryModel::action_column),
            (QStringList{"English → Vyrnak (Both) (as you type)"}));
}

TEST_F(HistoryPanelTest, EveryPartIsNamedForScreenReaders) {
  translate(QStringLiteral("night"));
  open_panel();
  // The element type is spelled out because the members point to different widget classes, from
  // which no common type could be deduced.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           panel(), panel()->search_field, panel()->list, panel()->restore_button,
           panel()->pin_button, panel()->copy_input_button, panel()->copy_output_button,
           panel()->delete_button, panel()->export_button}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << widget->objectName().toStdString();
    if (widget != panel()) {  // the dock itself is reached by Ctrl+H
      EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << widget->objectName().toStdString();
    }
  }
  EXPECT_EQ(recorder().history_action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
}

}  // namespace
}  // namespace vyrnak::app
