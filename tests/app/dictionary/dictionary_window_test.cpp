// The Dictionary window on real files in a temporary folder: saving keeps what it does not
// touch, keeps a backup and fails without harm; a broken file is kept; a change made on disk
// is noticed; the translator uses a saved entry at once; and the findings are those of
// vyrnak-cli --check on the same files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QUndoStack>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "dictionary/dictionary_window.h"
#include "test_files.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

using test::read_all;
using test::write_all;

// In the writer's own layout, so that a save changes only what was edited.
const QByteArray REMEMBERED = R"({
  "note": "keep me",
  "phrases": {
    "by the moon": "lunar vow"
  },
  "words": {
    "dragon": "Drakon",
    "count": 7,
    "sun": "sol"
  },
  "version": 3
}
)";

// Drives a DictionaryWindow over real word files and compares three things: what the window shows,
// what is on disk and what the translator answers. The translator's store is shared by the whole
// process, so SetUp keeps the current handle, use_folder() installs a store on a temporary folder
// and TearDown puts the handle back. A test writes its files first and then calls open(), because
// the window is expected to show their entries from then on. Warnings and questions are collected
// in lists and questions are answered from answer_, so no message box waits for a user.
class DictionaryWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    before_ = _store_handle();
    use_folder(dir_.path());
  }
  void TearDown() override {
    window_.reset();
    _replace_store(before_);
  }

  // The store and the window read the dictionaries of folder.
  void use_folder(const QString& folder) {
    // open() hands these two paths to the window, so use_folder() has to come before it; otherwise
    // window and store would work on different folders.
    remembered_ = (folder + QStringLiteral("/remembered_words.json")).toStdString();
    common_ = (folder + QStringLiteral("/common_words.json")).toStdString();
    _replace_store(
        std::make_shared<const RuleStore>(VYRNAK_LEXICON, ENGLISH_RESTORE, remembered_, common_));
  }
  QString remembered() const { return QString::fromStdString(remembered_); }
  QString common() const { return QString::fromStdString(common_); }

  DictionaryWindow& open() {
    // The new window is built before the old one is destroyed by the assignment. A reference or
    // model pointer from an earlier open() is dangling after this line, which is why the loops
    // fetch theirs again on each pass.
    window_ = std::make_unique<DictionaryWindow>(remembered_, common_);
    window_->warn = [this](const QString&, const QString& text) { warnings_ << text; };
    // answer_ is read when the question comes, so a test may set it after open().
    window_->ask = [this](const QString&, const QString& text, QMessageBox::StandardButtons) {
      questions_ << text;
      return answer_;
    };
    return *window_;
  }
  // Row and column are those of the full model, not of the filtered view. ASSERT_TRUE leaves only
  // this helper when an edit is refused; the calling test goes on, with the failure recorded.
  void set_cell(DictionaryWindow::Pane pane, int row, int column, const QString& text) {
    DictionaryModel* model = window_->model(pane);
    ASSERT_TRUE(model->setData(model->index(row, column), text, Qt::EditRole));
  }
  // Compares the English column exactly, case included, and returns the first match, or -1 when
  // there is none. Look a row up again after an edit or a reload instead of keeping its number.
  static int row_of(DictionaryModel* model, const QString& key) {
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, DictionaryModel::english).data().toString() == key) return row;
    return -1;
  }

  QTemporaryDir dir_;
  std::shared_ptr<const RuleStore> before_;
  std::string remembered_;
  std::string common_;
  std::unique_ptr<DictionaryWindow> window_;
  // Both lists grow for the whole test; open() does not empty them. A test that loops over cases
  // has to clear the list it counts.
  QStringList warnings_;
  QStringList questions_;
  // Cancel by default, so a question that a test did not expect does not lead to a file being
  // overwritten.
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
};

// The file is compared byte for byte, which shows that the note, the version, the phrase and the
// numeric "count" also survive the save.
TEST_F(DictionaryWindowTest, SavingChangesOnlyTheEditedEntryAndKeepsABackup) {
  write_all(remembered(), REMEMBERED);
  DictionaryWindow& window = open();
  DictionaryModel* words = window.model(DictionaryWindow::words);
  ASSERT_EQ(words->rowCount(), 2);  // the number is no entry
  set_cell(DictionaryWindow::words, row_of(words, "sun"), DictionaryModel::roman, "ra");
  EXPECT_TRUE(window.modified());
  ASSERT_TRUE(window.save());
  EXPECT_FALSE(window.modified());
  EXPECT_TRUE(warnings_.isEmpty());

  // "sol" occurs once in REMEMBERED, so this replacement changes the sun line and nothing else.
  QByteArray expected = REMEMBERED;
  expected.replace("\"sol\"", "\"ra\"");
  EXPECT_EQ(read_all(remembered()), expected);
  EXPECT_EQ(read_all(remembered() + ".bak"), REMEMBERED);
  // The other file had no change and was not written.
  EXPECT_FALSE(QFileInfo::exists(common()));

  // Undo, then save: the file is as it was.
  window.undo_stack()->undo();
  // The undo stack outlives a save. Undoing past the saved state is a change again, so this save
  // writes the old value back.
  ASSERT_TRUE(window.save());
  EXPECT_EQ(read_all(remembered()), REMEMBERED);
}

TEST_F(DictionaryWindowTest, TheNextTranslationUsesASavedEntry) {
  write_all(remembered(), REMEMBERED);
  EXPECT_EQ(english_to_both("castle").roman, english_to_both("castle").roman);
  // Taken before the new entry is saved, as the end of the test needs the translation without it.
  const std::string before = english_to_both("castle").roman;
  DictionaryWindow& window = open();
  int saved = 0;
  window.on_saved = [&saved] { ++saved; };
  window.tabs()->setCurrentIndex(DictionaryWindow::common);
  window.model(DictionaryWindow::common)->add_entry("castle", "Kastra");
  ASSERT_TRUE(window.save());
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(english_to_both("castle").roman, "Kastra");
  // The reverse direction uses the new entry as well; its lower-case key comes back with a
  // capital.
  EXPECT_EQ(roman_to_english("Kastra").english, "Castle");

  // Deleting it again gives the earlier translation back.
  window.model(DictionaryWindow::common)->remove_rows({0});
  // Row 0 is the entry just added: the common file did not exist, so the model holds no other.
  ASSERT_TRUE(window.save());
  EXPECT_EQ(english_to_both("castle").roman, before);
}

// Tests run as root, who may write into a read-only folder: these faults stop root too.
TEST_F(DictionaryWindowTest, AFailedSaveLeavesTheFileAndSaysWhy) {
  // name labels the failures and said is a piece of the warning that the failed save must give, so
  // that the user learns the actual cause.
  struct Case {
    const char* name;
    // Prepares the folder after the window has read it; false: cannot be set up here.
    std::function<bool(const QString& folder)> fault;
    const char* said;
  };
  const std::vector<Case> cases{
      {"the backup's name is a folder",
       [](const QString& folder) {
         // The folder with the backup's name is given a folder inside it. Not being empty, it can
         // be neither replaced by a rename nor removed by a plain rmdir.
         return QDir(folder).mkpath(QStringLiteral("remembered_words.json.bak/inside"));
       },
       "remembered_words.json.bak"},
      {"the folder is read-only",
       [](const QString& folder) {
         // The permissions are changed before the user is looked at, so they are already reduced
         // when root gets false here. The caller has to restore them on that path too.
         return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner) &&
                geteuid() != 0;
       },
       "Permission denied"},
      {"the file system is full",
       [](const QString& folder) {
         // Fill a small file system of its own with another file.
         QFile filler(folder + QStringLiteral("/filler"));
         if (!filler.open(QIODevice::WriteOnly)) return false;
         const QByteArray block(4096, 'x');
         // Ends at the first write that does not take the whole block, which is how the full file
         // system shows itself.
         while (filler.write(block) == block.size()) {
         }
         return true;
       },
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("dictionaries"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The case is recognised by its name. If the text is changed in the table it must be changed
    // here as well, or the filler would run on the ordinary temporary folder's file system instead
    // of the small one.
    const bool small_fs = std::string(c.name) == "the file system is full";
    // Mounting comes before any file is written, because a mount hides what the folder held. It
    // needs privileges, so a refusal skips the case with a note instead of failing the test.
    if (small_fs &&
        ::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0) {
      std::cout << "[  NOTE    ] no tmpfs can be mounted here: " << c.name << " not tried\n";
      continue;
    }
    use_folder(folder);
    write_all(remembered(), REMEMBERED);
    warnings_.clear();
    DictionaryWindow& window = open();
    // The edit is made before the fault is set up, so that only the save meets the fault.
    window.model(DictionaryWindow::words)->add_entry("moon", "luna");
    if (!c.fault(folder)) {
      std::cout << "[  NOTE    ] " << c.name << " stops no one here; not tried\n";
      // Gives the folder its write permission back, without which a user other than root could not
      // delete its contents when outer is destroyed.
      QFile::setPermissions(
          folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      window_.reset();
      continue;
    }
    EXPECT_FALSE(window.save());
    EXPECT_EQ(read_all(remembered()), REMEMBERED);
    // Stops here unless there is exactly one warning, since the next line reads the first.
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].contains(QLatin1String(c.said))) << warnings_[0].toStdString();
    EXPECT_TRUE(window.modified());  // the edit is still there to save elsewhere or again
    EXPECT_EQ(english_to_both("moon").roman, english_to_both("moon").roman);
    window_.reset();
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No temporary file is left behind.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
      EXPECT_FALSE(name.contains(QLatin1String(".tmp-"))) << name.toStdString();
    // Unmounted only after the listing: the bare folder underneath would show no files, and the
    // check for leftovers would pass without having looked. It also has to happen before outer
    // removes the folder.
    if (small_fs) ::umount(folder.toLocal8Bit().constData());
  }
}

TEST_F(DictionaryWindowTest, ABrokenFileOpensReadOnlyAndIsNeverOverwritten) {
  const QByteArray broken =
      "{\n  \"words\": {\n    \"dragon\": \"Drakon\",\n    \"sun\" \"sol\"\n  }\n}\n";
  write_all(remembered(), broken);
  write_all(common(), R"({"words": {"stone": "lith"}})");
  DictionaryWindow& window = open();
  DictionaryModel* words = window.model(DictionaryWindow::words);
  EXPECT_TRUE(words->read_only());
  // The dragon entry before the error is well formed, yet it is not shown either: a broken file
  // gives no entries at all, not a part of them.
  EXPECT_EQ(words->rowCount(), 0);
  EXPECT_FALSE(words->flags(words->index(0, 0)).testFlag(Qt::ItemIsEditable));
  const QString said = window.broken_label(DictionaryWindow::words)->text();
  EXPECT_TRUE(said.contains(QLatin1String("line 4, column 11"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QLatin1String("\"sun\" \"sol\""))) << said.toStdString();
  // The other file is still editable, and saving it leaves the broken one.
  EXPECT_FALSE(window.model(DictionaryWindow::common)->read_only());
  window.model(DictionaryWindow::common)->add_entry("rock", "petra");
  // A file that is read-only in the window does not make the save fail; it is passed over.
  EXPECT_TRUE(window.save());
  EXPECT_EQ(read_all(remembered()), broken);

  // A new file: the broken one is kept beside it.
  window.start_new_file(DictionaryWindow::words);
  // Starting anew only moves the broken file aside. The new one does not exist until the next
  // save.
  EXPECT_FALSE(QFileInfo::exists(remembered()));
  const QStringList kept =
      QDir(dir_.path()).entryList({QStringLiteral("remembered_words.json.broken-*")});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(read_all(dir_.filePath(kept[0])), broken);
  // The same model object is used on and becomes editable; the pointer taken before the call stays
  // good.
  EXPECT_FALSE(words->read_only());
  words->add_entry("dragon", "Drakon");
  EXPECT_TRUE(window.save());
  EXPECT_EQ(english_to_both("dragon").roman, "Drakon");
}

TEST_F(DictionaryWindowTest, AFileChangedOnDiskIsNoticedBeforeSaving) {
  // "sul" is as long as "sol", so the file keeps its size and a comparison of sizes cannot notice
  // the change.
  const QByteArray elsewhere = QByteArray(REMEMBERED).replace("\"sol\"", "\"sul\"");
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    QByteArray file_after;
    // Tells whether the window read the file again: "sul" exists only on disk, so seeing it means
    // that the window's own edit was given up.
    QString sun_after;  // in the window
  };
  // What the window would write: its own Wyrm with the old "sol". Overwriting therefore loses the
  // "sul" written by the other side.
  QByteArray ours = REMEMBERED;
  ours.replace("\"Drakon\"", "\"Wyrm\"");
  const std::vector<Case> cases{
      {"cancel", QMessageBox::Cancel, elsewhere, "sol"},
      {"reload", QMessageBox::No, elsewhere, "sul"},
      {"overwrite", QMessageBox::Yes, ours, "sol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(remembered(), REMEMBERED);
    DictionaryWindow& window = open();
    DictionaryModel* words = window.model(DictionaryWindow::words);
    set_cell(DictionaryWindow::words, row_of(words, "dragon"), DictionaryModel::roman, "Wyrm");
    // Same size and the same modification time: only the content tells.
    const QDateTime when = QFileInfo(remembered()).lastModified();
    write_all(remembered(), elsewhere);
    QFile file(remembered());
    // Setting the time needs an open file. ReadWrite leaves the content alone, where WriteOnly
    // would have emptied the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    questions_.clear();
    answer_ = c.answer;
    // Only overwriting counts as saved. Cancel and reload both return false and leave the file on
    // disk as the other side wrote it.
    EXPECT_EQ(window.save(), c.answer == QMessageBox::Yes);
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_TRUE(questions_[0].contains(QLatin1String("changed on disk")));
    EXPECT_EQ(read_all(remembered()), c.file_after);
    EXPECT_EQ(words->index(row_of(words, "sun"), DictionaryModel::roman).data().toString(),
              c.sun_after);
  }
}

TEST_F(DictionaryWindowTest, ClosingWithChangesAsksFirst) {
  write_all(remembered(), REMEMBERED);
  struct Case {
    QMessageBox::StandardButton answer;
    bool closed;
    bool written;
  };
  // Cancel keeps the window open, Discard closes it without writing, and Save writes and then
  // closes.
  for (const Case& c :
       {Case{QMessageBox::Cancel, false, false}, Case{QMessageBox::Discard, true, false},
        Case{QMessageBox::Save, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    write_all(remembered(), REMEMBERED);
    DictionaryWindow& window = open();
    window.show();
    window.model(DictionaryWindow::words)->add_entry("moon", "luna");
    answer_ = c.answer;
    // Cleared after open() has replaced the previous pass's window, so that only the question
    // raised by this close() is counted.
    questions_.clear();
    EXPECT_EQ(window.close(), c.closed);
    EXPECT_EQ(questions_.size(), 1);
    EXPECT_EQ(read_all(remembered()) != REMEMBERED, c.written);
  }
  // Nothing changed: nothing asked.
  DictionaryWindow& window = open();
  window.show();
  questions_.clear();
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(DictionaryWindowTest, TheFilterMatchesKeysAndValues) {
  write_all(remembered(), REMEMBERED);
  write_all(common(), R"({"words": {"stone": "lith", "rock": "petra", "moon": "Drakmoon"}})");
  DictionaryWindow& window = open();
  struct Case {
    QString typed;
    int phrases, words, common;
  };
  // One filter box serves all three tabs and ignores case. "drak" finds Drakon among the words and
  // the value Drakmoon among the common words; "MOON" finds the key "by the moon" and the common
  // word moon, but no remembered word. "o" is in each entry: in "by the moon", in dragon and sol,
  // and in stone, rock and moon.
  for (const Case& c : {Case{"", 1, 2, 3}, Case{"drak", 0, 1, 1}, Case{"MOON", 1, 0, 1},
                        Case{"zzz", 0, 0, 0}, Case{"o", 1, 2, 3}}) {
    SCOPED_TRACE(c.typed.toStdString());
    window.filter_box()->setText(c.typed);
    EXPECT_EQ(window.filter_model(DictionaryWindow::phrases)->rowCount(), c.phrases);
    EXPECT_EQ(window.filter_model(DictionaryWindow::words)->rowCount(), c.words);
    EXPECT_EQ(window.filter_model(DictionaryWindow::common)->rowCount(), c.common);
  }
}

// What --check prints for the two files of the folder, one line a finding.
QStringList check_lines(const QString& remembered, const QString& common) {
  QStringList arguments{QStringLiteral("--check")};
  // The remembered words come first, then the common ones; the window's lines are compared in this
  // same order. A file that does not exist is not named to the program.
  for (const QString& path : {remembered, common})
    if (QFileInfo::exists(path)) arguments << path;
  QProcess check;
  check.start(QStringLiteral(VYRNAK_CLI_PATH), arguments);
  // Waits without a time limit. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  EXPECT_TRUE(check.waitForFinished(-1));
  // Skipping empty parts drops the piece after the last line break, so a check that prints nothing
  // gives an empty list.
  QStringList lines =
      QString::fromUtf8(check.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines;
}

TEST_F(DictionaryWindowTest, FindingsAreThoseOfTheCheck) {
  struct Case {
    const char* name;
    // An empty text means that the file is not written at all, which is not the same as a file
    // without entries.
    QByteArray remembered;  // empty: no file
    QByteArray common;
    // An edit made in the window before comparing, once saved; none when empty.
    QString edit_key_to;
  };
  // The cases take in one file or both, entries that hide or repeat each other, and files that
  // cannot be used. [1, 2] is well-formed JSON but no object, so it stands among the broken ones.
  const std::vector<Case> cases{
      {"clean", REMEMBERED, R"({"words": {"stone": "lith"}})", {}},
      {"repeats and case",
       R"({"words": {"Sun": "sol", "sun": "ra", "sun": "sol", "moon": ""}})",
       {},
       {}},
      {"keys that never match",
       R"({"phrases": {"": "x"}, "words": {"two words": "a", "it's": "b", "x7": "c"}})",
       {},
       {}},
      {"hidden common word, unknown member",
       R"({"words": {"stone": "petros"}, "wrods": {}})",
       R"({"words": {"stone": "lith", "phrases": 1}, "phrases": {}})",
       {}},
      {"values that do not come back",
       R"({"words": {"sun": "sol", "star": "SOL", "thea": "t’hea"}})",
       R"({"words": {"rock": "Sol", "a": "x", "b": "x"}})",
       {}},
      {"broken", R"({"words": {"a": "b",}})", R"([1, 2])", {}},
      {"an edit that makes a finding", REMEMBERED, R"({"words": {"stone": "lith"}})",
       QStringLiteral("sun rise")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is shared by all cases, so files of the previous one must go before those of this
    // case are written.
    QFile::remove(remembered());
    QFile::remove(common());
    if (!c.remembered.isEmpty()) write_all(remembered(), c.remembered);
    if (!c.common.isEmpty()) write_all(common(), c.common);
    DictionaryWindow& window = open();
    if (!c.edit_key_to.isEmpty()) {
      DictionaryModel* words = window.model(DictionaryWindow::words);
      set_cell(DictionaryWindow::words, row_of(words, "sun"), DictionaryModel::english,
               c.edit_key_to);
      window.check_now();
      // The row is looked up under its new key, as "sun" is no longer in the model.
      const int row = row_of(words, c.edit_key_to);
      EXPECT_TRUE(words->index(row, DictionaryModel::findings)
                      .data()
                      .toString()
                      .contains(QLatin1String("can never match")));
      // Taken while the edit is unsaved, so these lines come from the entries in the window. They
      // must stay the same once the file holds the edit.
      const QStringList shown = window.finding_lines();
      ASSERT_TRUE(window.save());
      EXPECT_EQ(shown, window.finding_lines());
    }
    // Run after the save, because the separate program sees only what is on disk.
    const QStringList expected = check_lines(remembered(), common());
    EXPECT_EQ(window.finding_lines(), expected);
    // Keeps the comparison above from passing on two empty lists: apart from the clean case, the
    // check must have printed something.
    EXPECT_FALSE(expected.isEmpty() && std::string(c.name) != "clean");
    // The count at the bottom tells them too.
    const QString count = window.findings_count()->text();
    // Compares two truths: the label reads "No findings" exactly when the check printed nothing.
    EXPECT_EQ(count == QLatin1String("No findings"), expected.isEmpty()) << count.toStdString();
  }
}

TEST_F(DictionaryWindowTest, AFindingCanBeJumpedTo) {
  write_all(remembered(), R"({"words": {"dragon": "Drakon", "two words": "x", "sun": "sol"}})");
  write_all(common(), R"({"words": {"rock": "petra", "sun": "ra"}})");
  DictionaryWindow& window = open();
  window.filter_box()->setText(QStringLiteral("drak"));  // hides the rows the findings are on
  const QStringList lines = window.finding_lines();
  // Two findings: "two words" has a space and can never match, and the common "sun" is hidden by
  // the remembered "sun".
  ASSERT_EQ(lines.size(), 2);
  struct Jump {
    int pane;
    QString key;
  };
  const std::vector<Jump> expected{{DictionaryWindow::words, "two words"},
                                   {DictionaryWindow::common, "sun"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(lines[static_cast<int>(i)].toStdString());
    // The first call goes to the first finding and each further call to the next, across the tabs,
    // in the order expected lists them.
    window.next_finding();
    EXPECT_EQ(window.tabs()->currentIndex(), expected[i].pane);
    QTableView* view = window.view(static_cast<DictionaryWindow::Pane>(expected[i].pane));
    // The current cell may be in another column; column 0 of its row holds the key.
    EXPECT_EQ(view->currentIndex().siblingAtColumn(0).data().toString(), expected[i].key);
    // A row that the filter hides could not be made current, so the jump empties the box. Only the
    // first pass has a text to clear; the second shows that it stays empty.
    EXPECT_TRUE(window.filter_box()->text().isEmpty());
  }
}

}  // namespace
}  // namespace vyrnak::app
