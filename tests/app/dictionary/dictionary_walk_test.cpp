// The dictionaries with the keyboard alone, from the main window: open the Dictionary window,
// add a word, save, close; Remember This Word from the caret in Output; and the entry removed
// again, which gives the earlier output back.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/dictionary_window.h"
#include "dictionary/remember_word_dialog.h"
#include "fake_desktop.h"
#include "main_window.h"
#include "status_explanation.h"
#include "test_files.h"
#include "update_addresses.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

class DictionaryWalk : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    before_ = _store_handle();
    remembered_ = dir_.filePath(QStringLiteral("remembered_words.json"));
    _replace_store(std::make_shared<const RuleStore>(
        VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_.toStdString(),
        dir_.filePath(QStringLiteral("common_words.json")).toStdString()));
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->update_btn->isEnabled(); }));
  }
  void TearDown() override {
    window_.reset();
    _replace_store(before_);
  }
  // A window with a parent shares its activation, so QTest::qWaitForWindowActive would not wait.
  static bool active(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  static void keys(const QString& text) { QTest::keyClicks(focused(), text); }
  static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), k, modifiers);
    QApplication::processEvents();  // an item editor commits on Return from the event loop
  }
  QString output() const { return window_->txt_out->toPlainText(); }

  QTemporaryDir dir_;
  std::shared_ptr<const RuleStore> before_;
  QString remembered_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(DictionaryWalk, AddAWordSaveAndClose) {
  // Both entries are in the Tools menu with their keys.
  QMenu* tools = window_->menuBar()->findChild<QMenu*>(QStringLiteral("toolsMenu"));
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->actions().contains(window_->dictionary_action));
  EXPECT_TRUE(tools->actions().contains(window_->remember_action));
  EXPECT_EQ(window_->dictionary_action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
  EXPECT_EQ(window_->remember_action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

  window_->txt_in->setFocus();
  keys(QStringLiteral("the wyvern"));
  key(Qt::Key_Return, Qt::ControlModifier);
  const QString before = output();
  ASSERT_FALSE(before.contains(QLatin1String("Vouivre")));

  key(Qt::Key_D, Qt::ControlModifier);
  DictionaryWindow* dictionary = window_->dictionary_window();
  ASSERT_NE(dictionary, nullptr);
  ASSERT_TRUE(active(dictionary));
  key(Qt::Key_W, Qt::AltModifier);  // the "Remembered Words" tab
  EXPECT_EQ(dictionary->tabs()->currentIndex(), DictionaryWindow::words);
  key(Qt::Key_N, Qt::ControlModifier);  // a new entry, its English being edited
  keys(QStringLiteral("wyvern"));
  key(Qt::Key_Tab);  // on to its Vyrnak Roman
  keys(QStringLiteral("Vouivre"));
  key(Qt::Key_Return);
  DictionaryModel* words = dictionary->model(DictionaryWindow::words);
  ASSERT_EQ(words->rowCount(), 1);
  EXPECT_EQ(words->index(0, DictionaryModel::english).data().toString(), "wyvern");
  EXPECT_EQ(words->index(0, DictionaryModel::roman).data().toString(), "Vouivre");
  EXPECT_EQ(words->index(0, DictionaryModel::runes).data().toString().toStdString(),
            roman_to_runes_block("Vouivre"));

  key(Qt::Key_S, Qt::ControlModifier);  // Save, in this window
  EXPECT_FALSE(dictionary->modified());
  EXPECT_TRUE(test::read_all(remembered_).contains("\"wyvern\": \"Vouivre\""));
  // The main window ran its action again with the new table.
  EXPECT_TRUE(output().contains(QLatin1String("Vouivre"))) << output().toStdString();
  key(Qt::Key_W, Qt::ControlModifier);  // Close
  EXPECT_FALSE(dictionary->isVisible());
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(DictionaryWalk, RememberThisWordFromTheCaretAndForgetItAgain) {
  window_->txt_in->setFocus();
  keys(QStringLiteral("The dragon sleeps."));
  key(Qt::Key_Return, Qt::ControlModifier);
  const QString before = output();
  window_->txt_out->setFocus(Qt::TabFocusReason);
  QTextCursor cursor = window_->txt_out->textCursor();
  cursor.movePosition(QTextCursor::Start);
  window_->txt_out->setTextCursor(cursor);
  key(Qt::Key_Down);  // the Roman line
  key(Qt::Key_Home);
  key(Qt::Key_Right, Qt::ControlModifier);  // the second word: dragon's
  const QString explained = window_->status_line->text();
  ASSERT_TRUE(explained.startsWith(QStringLiteral("dragon → "))) << explained.toStdString();
  QWidget* status_key = window_->status_line->findChild<QWidget*>("rememberWordKey");
  ASSERT_NE(status_key, nullptr);
  EXPECT_TRUE(status_key->isVisible());

  bool asked = false;
  window_->on_remember_dialog = [&](QDialog& shown) {
    asked = true;
    auto& dialog = static_cast<RememberWordDialog&>(shown);
    dialog.show();
    ASSERT_TRUE(active(&dialog));
    EXPECT_EQ(dialog.english_box()->text(), "dragon");
    EXPECT_EQ(dialog.place_box()->currentIndex(), RememberWordDialog::remembered_word);
    EXPECT_EQ(focused(), dialog.roman_box());  // its Roman, selected, ready to be typed over
    keys(QStringLiteral("Drakon"));
    EXPECT_EQ(dialog.runes_label()->text().toStdString(), roman_to_runes_block("Drakon"));
    EXPECT_EQ(dialog.findings_label()->text(), "none");
    // The entry's findings are told as it is typed: a word with a space never matches.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), dialog.english_box());
    key(Qt::Key_End);
    keys(QStringLiteral(" x"));
    EXPECT_TRUE(dialog.findings_label()->text().contains(QLatin1String("can never match")));
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(dialog.findings_label()->text(), "none");
    key(Qt::Key_Return);  // OK
  };
  key(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(output().contains(QLatin1String("Drakon"))) << output().toStdString();
  // The caret's word is explained again, now from the remembered words.
  window_->activateWindow();  // the window manager's part when a dialog closes
  ASSERT_TRUE(active(window_.get()));
  window_->txt_out->setFocus();
  cursor = window_->txt_out->textCursor();
  cursor.setPosition(static_cast<int>(output().indexOf(QLatin1String("Drakon"))));
  window_->txt_out->setTextCursor(cursor);
  EXPECT_TRUE(window_->status_line->text().contains(QLatin1String("remembered")))
      << window_->status_line->text().toStdString();

  // Removed again in the Dictionary window and saved: the earlier output, exactly.
  key(Qt::Key_D, Qt::ControlModifier);
  DictionaryWindow* dictionary = window_->dictionary_window();
  ASSERT_TRUE(active(dictionary));
  key(Qt::Key_W, Qt::AltModifier);
  QTableView* view = dictionary->view(DictionaryWindow::words);
  view->setFocus();
  key(Qt::Key_Down);  // the first row
  ASSERT_EQ(dictionary->model(DictionaryWindow::words)->rowCount(), 1);
  key(Qt::Key_Delete);
  EXPECT_EQ(dictionary->model(DictionaryWindow::words)->rowCount(), 0);
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(output(), before);

  // Input changed since: a save leaves Output as it is.
  window_->txt_in->setPlainText(QStringLiteral("Another text."));
  dictionary->model(DictionaryWindow::words)->add_entry("dragon", "Drakon");
  ASSERT_TRUE(dictionary->save());
  EXPECT_EQ(output(), before);
}

TEST_F(DictionaryWalk, OutputsContextMenuOffersAWordItsEntry) {
  window_->txt_in->setPlainText(QStringLiteral("The dragon sleeps."));
  window_->on_english_to_both();
  const QString shown = output();
  struct Case {
    const char* name;
    QString at;       // the text right-clicked in Output
    QString english;  // the dialog's word; empty: no entry on the menu
  };
  const std::vector<Case> cases{{"a word", QStringLiteral("nougr"), QStringLiteral("dragon")},
                                {"the heading", QStringLiteral("Vyrnak Roman]"), QString()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTextCursor cursor(window_->txt_out->document());
    cursor.setPosition(static_cast<int>(shown.indexOf(c.at)));
    const QPoint at = window_->txt_out->cursorRect(cursor).center() + QPoint(2, 0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            window_->txt_out->viewport()->mapToGlobal(at));
    QApplication::sendEvent(window_->txt_out->viewport(), &event);
    QMenu* menu = window_->txt_out->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    const bool offered = entries.contains(window_->remember_menu_action);
    EXPECT_EQ(offered, !c.english.isEmpty());
    menu->hide();
    if (!offered) continue;
    QString asked;
    window_->on_remember_dialog = [&asked](QDialog& dialog) {
      asked = static_cast<RememberWordDialog&>(dialog).english_box()->text();
    };
    window_->remember_menu_action->trigger();
    EXPECT_EQ(asked, c.english);
    EXPECT_EQ(output(), shown);  // cancelled: nothing changed
  }
}

TEST_F(DictionaryWalk, ClosingTheMainWindowAsksForTheDictionarysEdits) {
  window_->on_dictionary();
  DictionaryWindow* dictionary = window_->dictionary_window();
  QStringList asked;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  dictionary->ask = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
    asked << text;
    return answer;
  };
  dictionary->model(DictionaryWindow::words)->add_entry("wyvern", "Vouivre");
  EXPECT_FALSE(window_->close());  // cancelled: both stay
  EXPECT_TRUE(dictionary->isVisible());
  EXPECT_EQ(asked.size(), 1);
  answer = QMessageBox::Save;
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(test::read_all(remembered_).contains("\"wyvern\": \"Vouivre\""));
}

}  // namespace
}  // namespace vyrnak::app
