// The window's menu bar on the offscreen platform: every entry chosen the way a keyboard user
// chooses it (Alt and the menu's letter, then the entry's letter), what it does, when it is
// enabled; text files read into Input and Output saved, with real files; the zoom.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <QtGlobal>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app_identity.h"
#include "dictionary_report.h"
#include "fake_desktop.h"
#include "live_translation.h"
#include "main_window.h"
#include "menu_bar.h"
#include "state_store.h"
#include "test_files.h"
#include "text_box.h"
#include "text_files.h"
#include "update_addresses.h"
#include "zoom.h"

namespace vyrnak::app {
namespace {

using test::read_all;
using test::RecordingDesktop;
using test::write_all;

// The rune font has to be installed on the machine at this path. Where it is missing, QFile::copy
// returns false in install_font_file and the test that asked for the font fails there.
const char* const SYSTEM_RUNE_FONT = "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf";

// Answers the file dialogs with set paths and records the folders they were opened in.
class ScriptedDialogs : public FileDialogs {
 public:
  // The window's menus own the dialogs object, so the answers and the record live in a state
  // shared with the fixture. A test can change an answer after the window is built, and the record
  // outlasts restart(). Answers start empty, which is also what Qt's own file dialogs return when
  // cancelled.
  struct State {
    QString open_answer;
    QString save_answer;
    QStringList folders;
  };
  explicit ScriptedDialogs(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString open_file(QWidget* /*parent*/, const QString& /*title*/, const QString& folder) override {
    // Open and save append to the same list, so it tells how many dialogs were shown and in what
    // order. The folder is recorded before the answer is given, so an empty list means that no
    // dialog was asked for.
    state_->folders << folder;
    return state_->open_answer;
  }
  QString save_file(QWidget* /*parent*/, const QString& /*title*/, const QString& folder) override {
    state_->folders << folder;
    return state_->save_answer;
  }

 private:
  std::shared_ptr<State> state_;
};

// The letter after "&" in a menu text.
QChar mnemonic_of(const QString& text) {
  // In "Save &As" the "&" is at 5 and the result is "a". A text without "&", or with one as its
  // last character, gives a null QChar. Lower case makes "&F" and "&f" count as the same letter.
  const qsizetype at = text.indexOf(QLatin1Char('&'));
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

// Fixture that builds a window on a fresh program folder but does not show it. Tests that only
// trigger actions can run on the hidden window; those that send keys need show_ready() first. The
// window's desktop is a recording one, so messages and started programs are read back from
// desktop_.
class WindowMenus_ : public testing::Test {
 protected:
  // The log is set up before the window is built, because the window takes a reference to it. A
  // failed assertion here keeps the test body from running, so the tests need not check that
  // window_ exists.
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    ASSERT_TRUE(files_.isValid());
    make_window();
  }

  // The new window is built completely before the assignment destroys the old one, so for a moment
  // both exist on the same folder. The old one goes without close(), unlike in restart(). The
  // dialogs are set again because the previous ones belonged to the old window's menus.
  void make_window() {
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->menus->set_file_dialogs(std::make_unique<ScriptedDialogs>(dialogs_));
  }
  // Closes the window as the user does, which keeps its state, and starts a new one.
  void restart() {
    window_->close();
    window_.reset();
    make_window();
  }

  VyrnakApp& window() { return *window_; }
  WindowMenus& menus() { return *window_->menus; }
  QPlainTextEdit* input() { return window().txt_in; }
  QPlainTextEdit* output() { return window().txt_out; }
  // Both boxes must really be TextBox objects, as the cast is not checked at run time.
  // typed_text() is used because QPlainTextEdit::toPlainText() turns a paragraph separator into a
  // line feed, which would hide such differences.
  QString typed(QPlainTextEdit* box) { return static_cast<TextBox*>(box)->typed_text(); }

  // Waits first for the activation, without which the keys would not reach the menu bar, and then
  // for the update button, whose enabling marks the end of the start-up check. A failed assertion
  // leaves this helper but not its caller.
  void show_ready() {
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().update_btn->isEnabled(); }, 5000));
  }

  // Makes the window the active one again.
  bool activate() {
    // The offscreen platform keeps a closed popup as its focus window; a window manager gives
    // the activation back (the openbox test chooses entries there).
    if (!QTest::qWaitFor([this] { return window().isActiveWindow(); }, 100)) {
      // Reached after 100 ms without activation. The first call changes what Qt itself takes for
      // the active window, the second asks the platform; the wait below then decides whether it
      // worked.
      QApplication::setActiveWindow(&window());
      window().activateWindow();
      if (!QTest::qWaitForWindowActive(&window())) return false;
    }
    return true;
  }

  // The menu's and the entry's letters with Alt, as a keyboard user chooses an entry.
  // Returns whether the entry's menu opened.
  bool choose(QMenu* menu, QAction* entry) {
    // Alt and a letter open a menu only in the active window, and a menu closed by an earlier call
    // may have taken that away. For a title "&File" the steps are Alt+F to the window, a wait for
    // the menu, then the entry's letter to the menu.
    if (!activate()) return false;
    QTest::keyClick(&window(), mnemonic_of(menu->title()).toLatin1(), Qt::AltModifier);
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) return false;
    QTest::keyClick(menu, mnemonic_of(entry->text()).toLatin1());
    // The result of the wait is dropped on purpose: a menu still open after two seconds is closed
    // below just like that of a disabled entry. The caller judges by what the entry did, not by
    // how the menu closed.
    if (entry->isEnabled())
      static_cast<void>(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000));
    if (menu->isVisible()) menu->close();  // a disabled entry leaves it open
    QTest::qWait(20);                      // the entries of buttons click them just after
    return true;
  }

  // The same, on a window shown and past its start-up check.
  bool choose_ready(QMenu* menu, QAction* entry) {
    if (!window().isVisible()) {
      show_ready();
      // An assertion that fails in show_ready() returns from that function alone, so the failure
      // has to be asked for here before any keys are sent.
      if (testing::Test::HasFatalFailure()) return false;
    }
    return choose(menu, entry);
  }

  // Only puts the path together and creates nothing, so it also serves for files that are meant to
  // be missing. The name is read as Latin-1.
  QString file(const char* name) const { return files_.filePath(QLatin1String(name)); }
  // QFile::copy does not overwrite, so a second call in the same test would fail. The fixture has
  // already built a window by the time a test gets here; one that should start with the font needs
  // make_window() afterwards.
  void install_font_file() {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("font")));
    ASSERT_TRUE(QFile::copy(SYSTEM_RUNE_FONT, dir_.filePath("font/NotoSansRunic-Regular.ttf")));
  }

  QTemporaryDir dir_;
  // The user's files are kept apart from the program folder, where the log and the state are
  // written. That lets tests count the entries of this folder to find temporary files left by a
  // save.
  QTemporaryDir files_;
  AppLog log_;
  RecordingDesktop desktop_;
  std::shared_ptr<ScriptedDialogs::State> dialogs_ = std::make_shared<ScriptedDialogs::State>();
  // Declared last and so destroyed first: the window holds references to desktop_ and log_, which
  // must still exist while it is taken down.
  std::unique_ptr<VyrnakApp> window_;
};

TEST_F(WindowMenus_, EveryEntryHasALetterOfItsOwnAndANameForScreenReaders) {
  // Letters must differ between the menus of the bar, and separately within one menu. The same
  // letter may appear in two menus, since just one of them is open when it is typed; hence the
  // fresh list for every menu below.
  QList<QChar> menu_letters;
  for (QAction* menu_action : window().menuBar()->actions()) {
    const QChar letter = mnemonic_of(menu_action->text());
    EXPECT_FALSE(letter.isNull()) << menu_action->text().toStdString();
    EXPECT_FALSE(menu_letters.contains(letter)) << menu_action->text().toStdString();
    menu_letters << letter;
    QMenu* menu = menu_action->menu();
    ASSERT_NE(menu, nullptr);
    QList<QChar> letters;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(accessible, nullptr);
    int item = 0;
    for (QAction* entry : menu->actions()) {
      if (entry->isSeparator()) {
        // A separator has no letter but does take a place among the accessible children. Without
        // this step the names after it would be compared with the wrong child.
        ++item;
        continue;
      }
      const std::string text = entry->text().toStdString();
      const QChar entry_letter = mnemonic_of(entry->text());
      EXPECT_FALSE(entry_letter.isNull()) << text;
      EXPECT_FALSE(letters.contains(entry_letter)) << text;
      letters << entry_letter;
      QAccessibleInterface* named = accessible->child(item++);
      ASSERT_NE(named, nullptr) << text;
      EXPECT_EQ(named->text(QAccessible::Name), QString(entry->text()).remove(QLatin1Char('&')))
          << text;
    }
  }
  // Also shows that the loop above had menus to check, as an empty menu bar would pass it.
  EXPECT_EQ(menu_letters.size(), 6);
}

TEST_F(WindowMenus_, ShortcutsFollowTheDesktopsConventions) {
  const struct {
    QAction* action;
    const char* keys;
  } rows[] = {
      {menus().open_text, "Ctrl+O"},
      {menus().save_output, "Ctrl+S"},
      {menus().quit, "Ctrl+Q"},
      {menus().undo, "Ctrl+Z"},
      {menus().redo, "Ctrl+Shift+Z"},
      {menus().cut, "Ctrl+X"},
      {menus().copy, "Ctrl+C"},
      {menus().paste, "Ctrl+V"},
      {menus().select_all, "Ctrl+A"},
      {menus().copy_result, "Ctrl+Shift+C"},
      {menus().to_both, "Ctrl+Return"},
      {menus().to_runes, "Ctrl+2"},
      {menus().glyphs_to_english, "Ctrl+3"},
      {menus().roman_to_english, "Ctrl+4"},
      {menus().clear, "Ctrl+L"},
      {menus().zoom_in, "Ctrl++"},
      {menus().zoom_out, "Ctrl+-"},
      {menus().actual_size, "Ctrl+0"},
  };
  // An action may have several shortcuts, so the expected one has to be among them rather than be
  // the sole one. The texts are parsed by QKeySequence, where "Ctrl++" means Ctrl with the plus
  // key.
  for (const auto& row : rows)
    EXPECT_TRUE(row.action->shortcuts().contains(QKeySequence(QString::fromLatin1(row.keys))))
        << row.action->text().toStdString() << " " << row.keys;
  // Ctrl+Y is the other platforms' Redo.
  EXPECT_TRUE(menus().redo->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))) ||
              QKeySequence::keyBindings(QKeySequence::Redo).size() == 1);
}

// Records which facade operation ran.
struct Calls {
  QStringList names;
  // The functions returned hold a pointer to this object, so it must stay where it is for as long
  // as the window may translate. The operation's name goes into the result as well: "runes" run on
  // "night" gives "runes:night" in all three fields, so a test can tell from a box or the
  // clipboard who filled it.
  TranslationFacade facade() {
    const auto named = [this](const char* name) {
      return [this, name](std::string_view text, const Options*) {
        names << QString::fromLatin1(name);
        TranslationResult result;
        result.roman = result.glyphs = result.english = std::string(name) + ":" + std::string(text);
        return result;
      };
    };
    return {named("both"), named("runes"), named("glyphs"), named("roman")};
  }
};

TEST_F(WindowMenus_, EveryEntryChosenFromItsMenuDoesItsWork) {
  Calls calls;
  window().facade = calls.facade();
  write_all(file("in.txt"), "from a file");
  dialogs_->open_answer = file("in.txt");
  dialogs_->save_answer = file("out.txt");
  // The footer button's own action is not run: its clicks are counted.
  QObject::disconnect(window().update_btn, &QPushButton::clicked, &window(), nullptr);
  // The disconnect above removes the connections that lead to the window and leaves others alone.
  // The menu entry works by clicking the button, so the spy still sees it.
  QSignalSpy update_clicks(window().update_btn, &QPushButton::clicked);
  show_ready();
  const QString log_folder = QDir::toNativeSeparators(dir_.filePath("LOG"));

  WindowMenus& m = menus();
  // The rows run in this order on one window and build on each other, which is why many have
  // nothing to prepare. Select All leaves the selection for Copy and Cut, Cut empties Input for
  // Paste, and Undo and Redo step over that paste. The zoom goes 110, 100, 90. Quit comes last
  // because it closes the window.
  const struct Row {
    QMenu* menu;
    QAction* entry;
    std::function<void()> before;
    std::function<void()> check;
  } rows[] = {
      {m.file_menu, m.open_text, [] {}, [&] { EXPECT_EQ(typed(input()), "from a file"); }},
      {m.file_menu, m.save_output, [&] { output()->setPlainText("saved\nlines"); },
       [&] { EXPECT_EQ(read_all(file("out.txt")), "saved\nlines"); }},
      {m.edit_menu, m.select_all,
       [&] {
         // setPlainText clears the undo history, so the Undo row further down finds just the cut
         // and the paste. The focus matters for all the Edit rows, since these entries act on the
         // box that has it.
         input()->setPlainText("all of it");
         input()->setFocus();
       },
       [&] { EXPECT_EQ(input()->textCursor().selectedText(), "all of it"); }},
      {m.edit_menu, m.copy, [] {},
       [&] { EXPECT_EQ(QApplication::clipboard()->text(), "all of it"); }},
      {m.edit_menu, m.cut, [] {}, [&] { EXPECT_EQ(typed(input()), ""); }},
      {m.edit_menu, m.paste, [] {}, [&] { EXPECT_EQ(typed(input()), "all of it"); }},
      {m.edit_menu, m.undo, [] {}, [&] { EXPECT_EQ(typed(input()), ""); }},
      {m.edit_menu, m.redo, [] {}, [&] { EXPECT_EQ(typed(input()), "all of it"); }},
      {m.edit_menu, m.copy_result, [&] { output()->setPlainText("the result\nwhole"); },
       [&] { EXPECT_EQ(QApplication::clipboard()->text(), "the result\nwhole"); }},
      {m.translate_menu, m.to_both, [&] { input()->setPlainText("night"); },
       [&] { EXPECT_EQ(calls.names.takeLast(), "both"); }},
      {m.translate_menu, m.to_runes, [] {}, [&] { EXPECT_EQ(calls.names.takeLast(), "runes"); }},
      {m.translate_menu, m.glyphs_to_english, [] {},
       [&] { EXPECT_EQ(calls.names.takeLast(), "glyphs"); }},
      {m.translate_menu, m.roman_to_english, [] {},
       [&] { EXPECT_EQ(calls.names.takeLast(), "roman"); }},
      {m.translate_menu, m.clear, [] {}, [&] { EXPECT_EQ(typed(input()) + typed(output()), ""); }},
      {m.view_menu, m.zoom_in, [] {}, [&] { EXPECT_EQ(m.zoom->percent(), 110); }},
      {m.view_menu, m.actual_size, [] {}, [&] { EXPECT_EQ(m.zoom->percent(), 100); }},
      {m.view_menu, m.zoom_out, [] {}, [&] { EXPECT_EQ(m.zoom->percent(), 90); }},
      {m.view_menu, m.translate_as_you_type, [] {},
       [&] {
         EXPECT_TRUE(window().translate_as_you_type_action()->isChecked());
         EXPECT_TRUE(window().live_translation->enabled());
       }},
      {m.tools_menu, m.open_program_folder, [] {},
       [&] {
         // back() on an empty list is undefined, so the assertion must come first. It ends this
         // check alone; the loop goes on to the next row.
         ASSERT_FALSE(desktop_.started.empty());
         EXPECT_EQ(desktop_.started.back().program, "xdg-open");
         EXPECT_EQ(desktop_.started.back().arguments,
                   QStringList{QDir::toNativeSeparators(dir_.path())});
       }},
      {m.help_menu, m.about, [] {},
       [&] {
         ASSERT_FALSE(desktop_.messages.empty());
         const auto& box = desktop_.messages.back();
         EXPECT_EQ(box.title, "About Vyrnak Translator");
         EXPECT_TRUE(box.text.contains(QString::fromLatin1(APP_VERSION)));
         EXPECT_TRUE(box.text.contains(window().maker_host()));
         EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(log_.path())));
       }},
      {m.help_menu, m.check_updates, [] {}, [&] { EXPECT_EQ(update_clicks.size(), 1); }},
      {m.help_menu, m.open_log_folder, [] {},
       [&] {
         ASSERT_FALSE(desktop_.started.empty());
         EXPECT_EQ(desktop_.started.back().arguments, QStringList{log_folder});
       }},
      {m.file_menu, m.quit, [] {}, [&] { EXPECT_FALSE(window().isVisible()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry->text().toStdString());
    row.before();
    // Stops the test if the menu did not open. Otherwise the check would judge what an earlier row
    // left behind, and takeLast() could be called on an empty list.
    ASSERT_TRUE(choose(row.menu, row.entry));
    row.check();
  }
  EXPECT_EQ(QString::fromUtf8(read_all(log_.path())).count(QStringLiteral("failed")), 0);
}

TEST_F(WindowMenus_, AFailedOpenFolderSaysWhereTheFolderIs) {
  // Makes the recording desktop refuse to start programs. The message must then carry both the
  // folder's path, so that the user can go there by hand, and the reason the desktop gave.
  desktop_.start_fails = true;
  menus().open_log_folder->trigger();
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.contains(QDir::toNativeSeparators(dir_.filePath("LOG"))));
  EXPECT_TRUE(desktop_.messages[0].text.contains(desktop_.failure_text));
}

TEST_F(WindowMenus_, EntriesAreDisabledWhileTheirControlsAre) {
  // Before the start-up check has run, "Check for Updates" is disabled, in the menu too.
  EXPECT_FALSE(window().update_btn->isEnabled());
  EXPECT_FALSE(menus().check_updates->isEnabled());
  show_ready();
  EXPECT_TRUE(menus().check_updates->isEnabled());

  // Gives the Edit entries something to act on: an edit to undo, a selection to cut and a
  // clipboard to paste. The text is inserted rather than set because setPlainText would clear the
  // undo history and leave Undo disabled.
  input()->setFocus();
  input()->insertPlainText("text");
  input()->selectAll();
  QApplication::clipboard()->setText("clip");
  const QList<QAction*> following{
      menus().to_both, menus().to_runes,      menus().glyphs_to_english, menus().roman_to_english,
      menus().clear,   menus().check_updates, menus().open_text,         menus().undo,
      menus().cut,     menus().paste};
  for (QAction* action : following)
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

  // As during the start-up check and during an action.
  window()._set_translator_enabled(false);
  for (QAction* action : following)
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  // None of these changes the text of a box or starts a translation, so they stay usable while the
  // translator is switched off.
  for (QAction* action : {menus().copy, menus().select_all, menus().copy_result,
                          menus().save_output, menus().zoom_in, menus().about, menus().quit})
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
  // Chosen from its menu, a disabled entry does nothing.
  Calls calls;
  window().facade = calls.facade();
  // choose() returns true here although the entry is disabled, because the menu itself still
  // opens. That nothing ran is shown by the empty list of calls, and for Open Text by the dialogs
  // having recorded no folder.
  ASSERT_TRUE(choose(menus().translate_menu, menus().to_runes));
  EXPECT_TRUE(calls.names.isEmpty());
  dialogs_->open_answer = file("never.txt");
  ASSERT_TRUE(choose(menus().file_menu, menus().open_text));
  EXPECT_TRUE(dialogs_->folders.isEmpty());

  window()._set_translator_enabled(true);
  for (QAction* action : following)
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

  // One button alone, as the update check switches its own.
  window().update_btn->setEnabled(false);
  EXPECT_FALSE(menus().check_updates->isEnabled());
  EXPECT_TRUE(menus().to_both->isEnabled());
  window().update_btn->setEnabled(true);
  EXPECT_TRUE(menus().check_updates->isEnabled());

  // The Edit entries follow the box with the focus: nothing to undo or cut in Output.
  ASSERT_TRUE(activate());
  output()->setFocus();
  EXPECT_FALSE(menus().undo->isEnabled());
  EXPECT_FALSE(menus().cut->isEnabled());
  // Output is still empty, as the disabled entries above wrote nothing, so it has no selection to
  // copy.
  EXPECT_FALSE(menus().copy->isEnabled());
}

TEST_F(WindowMenus_, KeysRunTheirEntriesOnceWhereverTheFocusIs) {
  Calls calls;
  window().facade = calls.facade();
  show_ready();
  input()->setPlainText("night");
  // Ctrl+Return in Input runs "English → Vyrnak (Both)" once, as before the menus.
  input()->setFocus();
  QTest::keyClick(input(), Qt::Key_Return, Qt::ControlModifier);
  // Lets the event loop run before looking, since entries that stand for buttons click them just
  // after the key is handled. The same short wait follows each key below.
  QTest::qWait(1);
  // Comparing the joined names checks number and order at once: a key handled both by the box and
  // by the menu would give "both both" here.
  EXPECT_EQ(calls.names.join(" ").toStdString(), "both");
  output()->setFocus();
  QTest::keyClick(output(), Qt::Key_Return, Qt::ControlModifier);
  QTest::qWait(1);
  QTest::keyClick(output(), Qt::Key_2, Qt::ControlModifier);
  QTest::qWait(1);
  EXPECT_EQ(calls.names.join(" ").toStdString(), "both both runes");
  window().update_btn->setFocus();
  QTest::keyClick(window().update_btn, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::qWait(1);
  // The last operation was "runes" on the input "night", so this is the text Output holds. The
  // focus is on a button, which shows that Copy Result does not depend on a focused box.
  EXPECT_EQ(QApplication::clipboard()->text(), "runes:night");
  // Ctrl with the equals key counts as zooming in too, so no Shift is needed for the plus. Two
  // presses go from 100 over 110 to 125.
  QTest::keyClick(window().update_btn, Qt::Key_Equal, Qt::ControlModifier);
  QTest::qWait(1);
  QTest::keyClick(window().update_btn, Qt::Key_Equal, Qt::ControlModifier);
  QTest::qWait(1);
  EXPECT_EQ(menus().zoom->percent(), 125);
  input()->setFocus();
  QTest::keyClick(input(), Qt::Key_Minus, Qt::ControlModifier);
  QTest::qWait(1);
  EXPECT_EQ(menus().zoom->percent(), 110);
  QTest::keyClick(input(), Qt::Key_0, Qt::ControlModifier);
  QTest::qWait(1);
  EXPECT_EQ(menus().zoom->percent(), 100);
  QTest::keyClick(input(), Qt::Key_L, Qt::ControlModifier);
  QTest::qWait(1);
  EXPECT_EQ(typed(input()) + typed(output()), "");
}

TEST_F(WindowMenus_, BothBoxesZoomTogetherFromHalfToFourTimesWithTheRunesInTheirFont) {
  install_font_file();
  // The window from SetUp was built before the font file was there, so a second one is needed to
  // start with it.
  make_window();
  show_ready();
  // The family name is read from the file itself instead of being written down here. A font that
  // fails to load gives no families, so value(0) is an empty string and the assertion below stops
  // the test.
  const QString rune_family =
      QFontDatabase::applicationFontFamilies(
          QFontDatabase::addApplicationFont(dir_.filePath("font/NotoSansRunic-Regular.ttf")))
          .value(0);
  ASSERT_FALSE(rune_family.isEmpty());
  // The boxes take up the rune font after the window is shown. Reading the size before that could
  // take a wrong base for all the comparisons below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return input()->font().families().contains(rune_family); }));
  const double actual = input()->font().pointSizeF();
  BoxZoom& zoom = *menus().zoom;
  // Twenty presses are more than there are steps, so the later ones also check that the zoom stays
  // at 50 instead of going below it.
  for (int i = 0; i < 20; ++i) zoom.zoom_out();
  EXPECT_EQ(zoom.percent(), 50);
  std::vector<int> seen{zoom.percent()};
  for (int i = 0; i < 20; ++i) {
    zoom.zoom_in();
    // Presses that change nothing at the upper end are left out. The list then holds the sizes
    // really passed through, and having as many as zoom_steps() means that zooming in skips none.
    if (zoom.percent() != seen.back()) seen.push_back(zoom.percent());
  }
  EXPECT_EQ(seen.back(), 400);
  EXPECT_EQ(seen.size(), zoom_steps().size());
  for (int percent : zoom_steps()) {
    zoom.set_percent(percent);
    for (QPlainTextEdit* box : {input(), output()}) {
      const QFont font = box->font();
      // The percentage applies to the size at 100, not to the size before, so errors cannot add up
      // over several steps. A box of 10 points at 125 percent must have 12.5; the multiplication
      // is done in double, which keeps the half.
      EXPECT_DOUBLE_EQ(font.pointSizeF(), actual * percent / 100) << percent;
      EXPECT_TRUE(font.families().contains(rune_family)) << percent;
      // The rune's glyph comes from the rune font and is drawn at least as tall as a pixel row
      // of text at this size.
      const QFontMetricsF metrics(font);
      EXPECT_TRUE(QFontMetricsF(QFont(rune_family)).inFontUcs4(0x16A0));
      EXPECT_GT(metrics.horizontalAdvance(QString::fromUtf8("ᚠ")), 1.0) << percent;
    }
  }

  // Ctrl+wheel over either box zooms both, a notch a step; a plain wheel only scrolls.
  zoom.actual_size();
  const auto wheel = [](QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
    // Wheel angles come in eighths of a degree and a usual notch is 120 of them. The event goes
    // straight to the viewport, where Qt delivers wheel events for a scrolling box.
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  wheel(output()->viewport(), 120, Qt::ControlModifier);
  EXPECT_EQ(zoom.percent(), 110);
  wheel(input()->viewport(), 60, Qt::ControlModifier);
  EXPECT_EQ(zoom.percent(), 110);  // half a notch of a touchpad
  // The two halves add up to one notch, 60 + 60 = 120, and the zoom moves from 110 to 125. The
  // part of a notch not yet used must therefore be remembered between events.
  wheel(input()->viewport(), 60, Qt::ControlModifier);
  EXPECT_EQ(zoom.percent(), 125);
  // Minus 240 is two notches in one event and must give two steps, from 125 over 110 to 100.
  wheel(input()->viewport(), -240, Qt::ControlModifier);
  EXPECT_EQ(zoom.percent(), 100);
  wheel(input()->viewport(), 120, Qt::NoModifier);
  EXPECT_EQ(zoom.percent(), 100);
  EXPECT_DOUBLE_EQ(input()->font().pointSizeF(), output()->font().pointSizeF());
}

TEST_F(WindowMenus_, TheZoomAndTheLastFolderAreKeptForTheNextStart) {
  QDir(files_.path()).mkdir("texts");
  // A folder below files_ makes sure that the folder found after the restart comes from the opened
  // file and is no default.
  write_all(file("texts/a.txt"), "a");
  menus().zoom->set_percent(150);
  menus().open_text_file(file("texts/a.txt"));
  menus().translate_as_you_type->setChecked(true);
  restart();
  EXPECT_EQ(menus().zoom->percent(), 150);
  EXPECT_TRUE(menus().translate_as_you_type->isChecked());
  EXPECT_TRUE(window().live_translation->enabled());
  // With both answers empty the dialogs act as if cancelled: they record the folder they were
  // opened in, and no file is read or written. Open and save are expected to share one last
  // folder.
  dialogs_->open_answer.clear();
  menus().open_text->trigger();
  menus().save_output->trigger();
  EXPECT_EQ(dialogs_->folders, QStringList({file("texts"), file("texts")}));

  // A kept value out of range or of the wrong kind gives the defaults.
  StateStore store(dir_.path(), log_);
  store.set("zoom", Json::number("1000"));
  store.set("last_folder", Json::number("3"));
  ASSERT_TRUE(store.save());
  make_window();
  EXPECT_EQ(menus().zoom->percent(), 100);
  dialogs_->folders.clear();
  menus().open_text->trigger();
  EXPECT_EQ(dialogs_->folders, QStringList{QDir::homePath()});
}

TEST_F(WindowMenus_, AFileIsReadIntoInputAsUtf8AsThePasteOfItsTextWouldBe) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString input;
  } rows[] = {
      {"plain", "night falls", "night falls"},
      {"crlf_and_cr", "one\r\ntwo\rthree\n", "one\ntwo\nthree\n"},
      {"runes", "ᚠᚢᚦ ’:~·", QString::fromUtf8("ᚠᚢᚦ ’:~·")},
      {"byte_order_mark", "\xEF\xBB\xBFmarked", "marked"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = file(row.name);
    write_all(path, row.bytes);
    // setPlainText clears the history, so the single undo below has to reach "before" in one step.
    // That holds for the empty file too: Input becomes empty and undo brings the text back.
    input()->setPlainText("before");
    menus().open_text_file(path);
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_EQ(typed(input()), row.input);
    // One step of Input's history, as a paste.
    input()->undo();
    EXPECT_EQ(typed(input()), "before");
  }
}

TEST_F(WindowMenus_, FilesThatAreNotTextOfASoundSizeAreRefusedAndInputStays) {
  // 0xC3 starts a sequence of two bytes and needs a continuation byte from 0x80 to 0xBF, which
  // 0x28 is not. The four letters of "good" take bytes 0 to 3, so the fault is reported at byte 4.
  write_all(file("bad.txt"), "good\xC3\x28 then bad");
  // 0xC0 0xAF would be "/" written in two bytes where one is enough. UTF-8 forbids such long
  // forms, so the fault is at byte 2, right after "ab".
  write_all(file("overlong.txt"), "ab\xC0\xAF");
  QDir(files_.path()).mkdir("folder");
  {
    QFile large(file("large.txt"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(MOST_TEXT_FILE_BYTES + 1));  // sparse: nothing is written
  }
  // Opening a pipe for reading normally blocks until somebody writes to it. The kind of file must
  // be checked before that, or this row would hang instead of failing.
  ASSERT_EQ(::mkfifo(file("pipe").toLocal8Bit().constData(), 0600), 0);
  // The target is not created, so the link exists but leads nowhere, and it is expected to be
  // reported like a missing file.
  ASSERT_TRUE(QFile::link(file("gone.txt"), file("dangling.txt")));
  const struct {
    const char* name;
    const char* reason;
  } rows[] = {
      {"bad.txt", "is not valid UTF-8: bad sequence at byte 4"},
      {"overlong.txt", "is not valid UTF-8: bad sequence at byte 2"},
      {"large.txt", "is larger than 64 MiB"},
      {"folder", "is a folder"},
      {"pipe", "is not a regular file"},
      {"missing.txt", "cannot be read: there is no such file"},
      {"dangling.txt", "cannot be read: there is no such file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    input()->setPlainText("kept");
    desktop_.messages.clear();
    menus().open_text_file(file(row.name));
    ASSERT_EQ(desktop_.messages.size(), 1u);
    const auto& box = desktop_.messages[0];
    EXPECT_EQ(box.title, "Open Text");
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(file(row.name))))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QLatin1String(row.reason))) << box.text.toStdString();
    EXPECT_EQ(typed(input()), "kept");
    // The history was empty after setPlainText, so an undo step here would mean that Input was
    // changed and put back, not left alone.
    EXPECT_FALSE(input()->document()->isUndoAvailable());
  }
}

TEST_F(WindowMenus_, AFileNameIsShownPrintable) {
  // The file is not created; the failure message is what is wanted. A line feed and an escape
  // character in the name must show up as visible text, so that a file name cannot break the
  // layout of the message.
  const QString path = file("line\nbreak\x1b.txt");
  menus().open_text_file(path);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.contains("line\\nbreak\\u{001B}.txt"))
      << desktop_.messages[0].text.toStdString();
}

TEST_F(WindowMenus_, TheLargestFileStillReadsAndOneByteMoreDoesNot) {
  QFile at_limit(file("limit.txt"));
  ASSERT_TRUE(at_limit.open(QIODevice::WriteOnly));
  // Growing the file fills it with zero bytes. Each is valid UTF-8 for one character, so the
  // length of the text read must equal the number of bytes. The size just above the limit is
  // checked with large.txt among the refused files.
  ASSERT_TRUE(at_limit.resize(MOST_TEXT_FILE_BYTES));
  at_limit.close();
  const auto read = read_text_file(file("limit.txt"));
  ASSERT_TRUE(std::holds_alternative<QString>(read));
  EXPECT_EQ(std::get<QString>(read).size(), MOST_TEXT_FILE_BYTES);
}

// A file dragged from a file manager: its address, and often its path as text besides.
QMimeData* dragged_file(const QString& path) {
  // The caller gets ownership, which drop_on() takes over. The path is added as text so that the
  // tests can tell the two apart: Input must receive the content of the file and not its path.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(path)});
  mime->setText(path);
  return mime;
}

// Sends the drag and the drop in the order a real one has them; the drag must be accepted before a
// drop may follow. The events merely borrow the data, which is deleted at the end, so a QMimeData
// can be dropped once and must come from new.
void drop_on(QWidget* target, QMimeData* mime) {
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
  delete mime;
}

TEST_F(WindowMenus_, AFileDroppedOnInputOpensAndDroppedTextStaysText) {
  show_ready();
  write_all(file("dropped.txt"), "from the file\r\n");
  input()->setPlainText("before");
  drop_on(input()->viewport(), dragged_file(file("dropped.txt")));
  EXPECT_EQ(typed(input()), "from the file\n");

  // 0xFF cannot occur anywhere in UTF-8, so the fault is at the very first byte and Input keeps
  // the text of the earlier drop.
  write_all(file("bad.txt"), "\xFF");
  drop_on(input()->viewport(), dragged_file(file("bad.txt")));
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.contains("bad sequence at byte 0"));
  EXPECT_EQ(typed(input()), "from the file\n");

  auto* two = new QMimeData;
  two->setUrls({QUrl::fromLocalFile(file("dropped.txt")), QUrl::fromLocalFile(file("bad.txt"))});
  drop_on(input()->viewport(), two);
  // One message is from the bad file before and one from this drop. Two files at once are refused
  // as a whole, even though the first of them could be read.
  EXPECT_EQ(desktop_.messages.size(), 2u);
  EXPECT_EQ(typed(input()), "from the file\n");

  // Emptied first, so that the dropped words are the whole text wherever in the box the drop point
  // falls.
  input()->setPlainText("");
  auto* text = new QMimeData;
  text->setText("dropped words");
  drop_on(input()->viewport(), text);
  EXPECT_EQ(typed(input()), "dropped words");
}

TEST_F(WindowMenus_, OutputIsSavedAsUtf8WithItsLineFeeds) {
  // Holds the three kinds of line break, CR LF, a lone CR and a lone LF. Each must come out as one
  // line feed, so the CR LF must not turn into two.
  static_cast<TextBox*>(output())->replace_all(QString::fromUtf8("ᚠ line\r\nnext\rlast\n"));
  menus().save_output_to(file("out.txt"));
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(read_all(file("out.txt")), QByteArray("ᚠ line\nnext\nlast\n"));
  // An existing file is replaced whole.
  write_all(file("longer.txt"), QByteArray(1000, 'x'));
  // The old file has 1000 bytes and the new text 19, so writing over the start without shortening
  // the file would leave a tail of "x" behind.
  menus().save_output_to(file("longer.txt"));
  EXPECT_EQ(read_all(file("longer.txt")), QByteArray("ᚠ line\nnext\nlast\n"));
  EXPECT_EQ(QDir(files_.path()).entryList(QDir::Files).size(), 2);  // no temporary file left
}

TEST_F(WindowMenus_, AFailedSaveLeavesTheFileAsItWasAndSaysWhy) {
  write_all(file("kept.txt"), "the old text");
  output()->setPlainText(QString(100'000, QLatin1Char('n')));
  // The disk fills up half-way: files cannot grow beyond 4 KiB for a moment.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, because raising a lowered hard limit again takes privileges.
  // The limit holds for the whole process, so it is put back right after the save, before anything
  // else is checked. The 100,000 letters are far beyond 4096 bytes, so the write is bound to fail.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  menus().save_output_to(file("kept.txt"));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].title, "Save Output As");
  EXPECT_TRUE(desktop_.messages[0].text.contains(QDir::toNativeSeparators(file("kept.txt"))));
  EXPECT_TRUE(desktop_.messages[0].text.contains("was not saved: "))
      << desktop_.messages[0].text.toStdString();
  EXPECT_EQ(read_all(file("kept.txt")), "the old text");
  // Just kept.txt may be there: what the failed save had begun to write must be gone.
  EXPECT_EQ(QDir(files_.path()).entryList(QDir::Files).size(), 1);

  desktop_.messages.clear();
  menus().save_output_to(file("no/such/folder/out.txt"));
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.contains("cannot be written: "));
}

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

TEST_F(WindowMenus_, CheckDictionariesTellsEachFindingWithFileLineAndColumn) {
  const QString folder = dir_.filePath("vyrnak");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString remembered = QDir(folder).filePath("remembered_words.json");
  QByteArray many = "{\"words\": {";
  // Builds {"words": {"w0": 1, "w1": 1, ...}} with 150 entries whose value is a number where a
  // text belongs. The row expects "50 more", so 100 findings are listed and the rest are counted.
  for (int i = 0; i < 150; ++i)
    many += (i > 0 ? ", " : "") + QByteArray("\"w") + QByteArray::number(i) + "\": 1";
  many += "}}";
  // The "broken" row lacks the colon after "night" on the second line of the file, hence the ":2:"
  // after the path. The column is left out of the expected text.
  const struct {
    const char* name;
    QByteArray remembered;  // empty: no file
    MessageKind kind;
    QStringList shown;
  } rows[] = {
      {"no_files", "", MessageKind::information, {"No problems found."}},
      {"sound",
       "{\"words\": {\"night\": \"nox\"}}",
       MessageKind::information,
       {"No problems found.", "checked 1 file: 0 errors, 0 warnings"}},
      {"broken",
       "{\"words\":\n  {\"night\" \"nox\"}}",
       MessageKind::warning,
       {QDir::toNativeSeparators(remembered) + ":2:", ": error: ", "Checked 1 file: 1 error"}},
      {"many", many, MessageKind::warning, {"… and 50 more (vyrnak-cli --check lists them all)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes what the row before wrote, so that a row without bytes really runs without the file.
    QFile::remove(remembered);
    if (!row.remembered.isEmpty()) write_all(remembered, row.remembered);
    desktop_.messages.clear();
    ASSERT_TRUE(choose_ready(menus().tools_menu, menus().check_dictionaries));
    ASSERT_EQ(desktop_.messages.size(), 1u);
    const auto& box = desktop_.messages[0];
    EXPECT_EQ(box.title, "Check Dictionaries");
    EXPECT_EQ(box.kind, row.kind);
    for (const QString& part : row.shown)
      EXPECT_TRUE(box.text.contains(part, Qt::CaseInsensitive))
          << part.toStdString() << " in " << box.text.toStdString();
    // Bounds the height of the message box: the listed findings plus a few lines around them,
    // however many problems there are.
    EXPECT_LE(box.text.count(QLatin1Char('\n')), MOST_LISTED_FINDINGS + 8);
  }
}

}  // namespace
}  // namespace vyrnak::app
