// The translation history in the window: the recorder behind the four actions, the History
// dock (list, search, Restore, Pin, Copy, Delete, Export…) and the View actions that drive it
// ("History", "Keep History", "Clear History…").
#pragma once

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vyrnak/history.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vyrnak::app {

class AppLog;
class Desktop;
class StateStore;

// The shown records, newest first: Time, Action, Input, Output (the start of each side).
class HistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  enum Column { time_column, action_column, input_column, output_column, column_count };
  // Characters of each side that a row shows.
  static constexpr std::size_t PREVIEW_CHARS = 80;

  void set_records(std::vector<history::Record> records);
  const std::vector<history::Record>& records() const { return records_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<history::Record> records_;
};

// What Clear History… asks.
enum class ClearChoice { cancel, unpinned, everything };
// What Export… asks: the file, its format, and every record or the shown ones.
struct ExportChoice {
  QString path;
  history::ExportFormat format = history::ExportFormat::csv;
  bool every_record = false;
};

class HistoryPanel;

// Records each finished action into program_dir/history.sqlite on a thread of its own (opened
// with the first record or when the panel opens: no start-up cost, no file before it is used).
class HistoryRecorder : public QObject {
  Q_OBJECT

 public:
  HistoryRecorder(QString program_dir, StateStore& state, AppLog& log, Desktop& desktop,
                  QWidget* window);
  ~HistoryRecorder() override;

  // One finished action; nothing when Keep History is off.
  void record(const char* action, std::string input, std::string output, std::string rune_style);
  // While one lives, records are marked as translate-as-you-type runs, which merge.
  class AutomaticRun {
   public:
    explicit AutomaticRun(HistoryRecorder& recorder) : recorder_(recorder) {
      ++recorder_.automatic_depth_;
    }
    ~AutomaticRun() { --recorder_.automatic_depth_; }
    AutomaticRun(const AutomaticRun&) = delete;
    AutomaticRun& operator=(const AutomaticRun&) = delete;

   private:
    HistoryRecorder& recorder_;
  };

  bool keeping() const;
  void set_keeping(bool keep);
  // Asks, then clears; returns whether it cleared.
  bool clear_history();
  // The writer, started on first use.
  history::HistoryWriter& writer();
  // Waits for every record and change handed to the writer so far (tests, closing).
  void flush();
  std::filesystem::path file() const;

  // View → History (Ctrl+H), View → Keep History, View → Clear History…; the window adds them
  // to its View menu.
  QAction* history_action = nullptr;
  QAction* keep_history_action = nullptr;
  QAction* clear_history_action = nullptr;
  // The dock, made when History is first opened.
  HistoryPanel* panel = nullptr;
  // Puts both texts back into Input and Output.
  std::function<void(const QString& input, const QString& output)> restore;
  // Shows a warning of the history (once per kind and run); a message box unless set.
  std::function<void(const QString&)> show_warning;
  // The questions of Clear History… and Export…; tests answer them.
  std::function<ClearChoice()> ask_clear;
  std::function<std::optional<ExportChoice>(std::size_t shown, std::size_t all)> ask_export;

 signals:
  void changed();

 private:
  void show_panel(bool shown);
  void after_change();

  QString program_dir_;
  StateStore& state_;
  AppLog& log_;
  Desktop& desktop_;
  QWidget* window_;
  int automatic_depth_ = 0;
  std::unique_ptr<history::HistoryWriter> writer_;
};

class HistoryPanel : public QDockWidget {
  Q_OBJECT

 public:
  HistoryPanel(HistoryRecorder& recorder, Desktop& desktop, QWidget* parent);

  // Reads the list again with the search field's words.
  void refresh();
  HistoryModel* model() const { return model_; }
  QLineEdit* search_field = nullptr;
  QTableView* list = nullptr;
  QPushButton* restore_button = nullptr;
  QPushButton* pin_button = nullptr;
  QPushButton* copy_input_button = nullptr;
  QPushButton* copy_output_button = nullptr;
  QPushButton* delete_button = nullptr;
  QPushButton* export_button = nullptr;

  // The entry's actions, on the current row.
  void restore_current();
  void toggle_pin_current();
  void copy_current(bool input_side);
  void delete_current();
  void export_records();

 private:
  std::optional<history::Record> current_record() const;
  void update_buttons();

  HistoryRecorder& recorder_;
  Desktop& desktop_;
  HistoryModel* model_ = nullptr;
  std::unique_ptr<history::HistoryStore> reader_;
};

}  // namespace vyrnak::app
