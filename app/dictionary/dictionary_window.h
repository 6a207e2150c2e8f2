// The Dictionary window: the remembered phrases, remembered words and common words, a tab
// each, edited in place with undo, filtered as typed, checked by the same check as
// vyrnak-cli --check after every edit, and saved through the dictionary writer. A file that
// cannot be read as a dictionary opens read-only and is never written over.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dictionary_file.h"
#include "dictionary/dictionary_model.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QUndoStack;

namespace vyrnak::app {

class DictionaryWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum Pane { phrases = 0, words = 1, common = 2 };

  DictionaryWindow(std::string remembered_path, std::string common_path, QWidget* parent = nullptr);
  ~DictionaryWindow() override;

  // The questions and messages the window asks; tests answer them. warn shows a message,
  // ask gives the button chosen.
  std::function<void(const QString& title, const QString& text)> warn;
  std::function<QMessageBox::StandardButton(const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons)>
      ask;
  // Told after a save has replaced a file (the translator's store is already rebuilt).
  std::function<void()> on_saved;

  // Writes every file whose tables changed. False when a file was not written.
  bool save();
  // Reads both files again, dropping the edits.
  void reload();
  // Whether there are edits not saved.
  bool modified() const;
  // Keeps the broken file of a pane as NAME.broken-<time> and starts it empty.
  void start_new_file(Pane pane);

  DictionaryModel* model(Pane pane) const { return panes_[pane].model; }
  DictionaryFilter* filter_model(Pane pane) const { return panes_[pane].filter; }
  QTableView* view(Pane pane) const { return panes_[pane].view; }
  const DictionaryFile& file(Pane pane) const { return files_[file_of(pane)]; }
  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* filter_box() const { return filter_; }
  QListWidget* findings_list() const { return findings_; }
  QLabel* findings_count() const { return count_; }
  QLabel* broken_label(Pane pane) const { return panes_[pane].broken; }
  QUndoStack* undo_stack() const { return undo_; }
  // The findings as vyrnak-cli --check prints them, in file order, remembered words first.
  QStringList finding_lines() const;

  // Runs the check now rather than when the event loop is next idle.
  void check_now();
  // Jumps to the finding at the given line of the list: its tab, its row.
  void jump_to_finding(int index);
  void next_finding();
  void add_entry();
  void delete_selected();
  void apply_filter(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PaneWidgets {
    DictionaryModel* model = nullptr;
    DictionaryFilter* filter = nullptr;
    QTableView* view = nullptr;
    QLabel* broken = nullptr;
    QPushButton* start_new = nullptr;
  };
  struct Jump {
    int pane = -1;
    std::string lower;
  };
  static int file_of(Pane pane) { return pane == common ? 1 : 0; }
  Pane current_pane() const;
  void load(int file);
  void show_file_state(int file);
  bool file_modified(int file) const;
  std::vector<EditedEntry> entries_of(int file, TableName table) const;
  void schedule_check();
  bool save_file(int file, bool& any_saved);
  void build_menus();

  std::array<DictionaryFile, 2> files_;
  std::array<PaneWidgets, 3> panes_;
  QTabWidget* tabs_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QListWidget* findings_ = nullptr;
  QLabel* count_ = nullptr;
  QUndoStack* undo_ = nullptr;
  QTimer* check_timer_ = nullptr;
  std::vector<Jump> jumps_;
  QStringList lines_;
};

}  // namespace vyrnak::app
