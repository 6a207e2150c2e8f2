// The window's menu bar: File, Edit, Translate, View, Tools and Help. Each entry that stands
// for a button clicks it, and is enabled exactly while the button is; the Edit entries act on
// the text box that last had the focus.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vyrnak::app {

class BoxZoom;
class FileDialogs;
class VyrnakApp;

class WindowMenus : public QObject {
  Q_OBJECT

 public:
  // Builds the menus into the window's menu bar; the window's controls must exist.
  explicit WindowMenus(VyrnakApp& window);
  ~WindowMenus() override;

  // The file dialogs used from now on (tests hand in their own).
  void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs);
  // A file to save into, chosen through those dialogs in the last folder with name suggested;
  // the folder is remembered. Empty when cancelled.
  QString choose_file_to_save(QWidget* parent, const QString& title, const QString& name,
                              const QString& filter, const QString& suffix);

  // Reads the file into Input, or shows a box why not and leaves Input as it was.
  void open_text_file(const QString& path);
  // Saves Output's text to the file; a box says why when that fails.
  void save_output_to(const QString& path);
  // The findings of the dictionary check: file, line and column, one a line.
  void on_check_dictionaries();

  // Brings every entry's enabled state in line with its control.
  void refresh();

  BoxZoom* zoom = nullptr;

  QMenu* file_menu = nullptr;
  QMenu* edit_menu = nullptr;
  QMenu* translate_menu = nullptr;
  QMenu* view_menu = nullptr;
  QMenu* tools_menu = nullptr;
  QMenu* help_menu = nullptr;

  QAction* open_text = nullptr;
  QAction* save_output = nullptr;
  QAction* quit = nullptr;
  QAction* undo = nullptr;
  QAction* redo = nullptr;
  QAction* cut = nullptr;
  QAction* copy = nullptr;
  QAction* paste = nullptr;
  QAction* select_all = nullptr;
  QAction* copy_result = nullptr;
  QAction* to_both = nullptr;
  QAction* to_runes = nullptr;
  QAction* glyphs_to_english = nullptr;
  QAction* roman_to_english = nullptr;
  QAction* clear = nullptr;
  QAction* zoom_in = nullptr;
  QAction* zoom_out = nullptr;
  QAction* actual_size = nullptr;
  QAction* translate_as_you_type = nullptr;  // checkable, off at first
  QAction* check_dictionaries = nullptr;
  QAction* open_program_folder = nullptr;
  QAction* about = nullptr;
  QAction* check_updates = nullptr;
  QAction* open_log_folder = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* add(QMenu* menu, const QString& text, const std::function<void()>& run);
  QAction* add_for_button(QMenu* menu, QPushButton* button);
  QPlainTextEdit* edited_box() const;
  void choose_and_open();
  void choose_and_save();
  void remember_folder_of(const QString& path);
  QString last_folder() const;
  void open_folder(const QString& folder);
  void show_about();

  VyrnakApp& window_;
  std::unique_ptr<FileDialogs> dialogs_;
  QPointer<QPlainTextEdit> last_box_;
  // The controls as they were when the menus were built; each entry follows its own.
  struct Followed {
    QAction* action;
    QPointer<QPushButton> button;
  };
  QList<Followed> followed_;
  QPointer<QPlainTextEdit> input_;
  QPointer<QPlainTextEdit> output_;
};

}  // namespace vyrnak::app
