/*
 * Builds the main window's menu bar and carries out its entries. Entries are made by add(), and
 * those that repeat a push button go through add_for_button(), which clicks the real button, so
 * the work itself stays with the window. Signals from the boxes, the clipboard and the focus,
 * together with the event filter, lead to refresh(), which works out afresh what is enabled. A
 * file picked in the dialog and one dropped on Input meet in open_text_file(); results go to the
 * status line, refusals and failures to a message of the window's Desktop. The window's boxes,
 * buttons and state store must exist before the constructor runs.
 */
#include "menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QUrl>

#include <variant>

#include "app_identity.h"
#include "dictionary_report.h"
#include "main_window.h"
#include "printable.h"
#include "state_store.h"
#include "status_explanation.h"
#include "text_box.h"
#include "text_files.h"
#include "zoom.h"

namespace vyrnak::app {
namespace {

// Key in the window's state store for the folder where the file dialogs start; opening, saving and
// choose_file_to_save() share it.
constexpr char LAST_FOLDER_KEY[] = "last_folder";
const QString OPEN_TITLE = QStringLiteral("Open Text");
const QString SAVE_TITLE = QStringLiteral("Save Output As");

// The platform's standard keys for the entry, or fallback where the platform has none.
QList<QKeySequence> standard_or(QKeySequence::StandardKey key, const QKeySequence& fallback) {
  // An empty list given to setShortcuts() would leave the entry without a key: where Qt binds
  // nothing to Quit, for example, the list becomes just Ctrl+Q.
  QList<QKeySequence> keys = QKeySequence::keyBindings(key);
  if (keys.isEmpty()) keys << fallback;
  return keys;
}

// A TextBox answers with its own typed_text(), any other box with toPlainText(). The box must not
// be null, because the second branch calls it unchecked.
QString typed_text_of(const QPlainTextEdit* box) {
  const auto* typed = dynamic_cast<const TextBox*>(box);
  return typed != nullptr ? typed->typed_text() : box->toPlainText();
}

// The local files a drag carries, or nothing when it carries none.
QStringList dragged_files(const QMimeData* mime) {
  // Addresses that are not local files are passed over, so a drag of one file and two web links
  // counts as a single file.
  QStringList files;
  if (mime == nullptr || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

// Reads the window's boxes, its update button and the first five translator buttons at once, so
// the window must have built them before. The entries' callbacks look up the status line, log and
// program folder when they run.
WindowMenus::WindowMenus(VyrnakApp& window)
    : QObject(&window),
      window_(window),
      dialogs_(std::make_unique<RealFileDialogs>()),
      input_(window.txt_in),
      output_(window.txt_out) {
  QMenuBar* bar = window_.menuBar();
  bar->setAccessibleName(QStringLiteral("Menu bar"));
  // The accessible name is the title without its mnemonic mark: "T&ools" is announced as "Tools".
  const auto menu = [bar](const QString& title, const char* name) {
    QMenu* made = bar->addMenu(title);
    made->setObjectName(QLatin1String(name));
    made->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    return made;
  };
  QPlainTextEdit* input = window_.txt_in;
  QPlainTextEdit* output = window_.txt_out;
  const QList<QPushButton*>& buttons = window_._translator_buttons;

  file_menu = menu(QStringLiteral("&File"), "fileMenu");
  open_text = add(file_menu, QStringLiteral("&Open Text…"), [this] { choose_and_open(); });
  open_text->setShortcuts(standard_or(QKeySequence::Open, QKeySequence(QStringLiteral("Ctrl+O"))));
  save_output = add(file_menu, QStringLiteral("&Save Output As…"), [this] { choose_and_save(); });
  save_output->setShortcuts(
      standard_or(QKeySequence::Save, QKeySequence(QStringLiteral("Ctrl+S"))));
  file_menu->addSeparator();
  // Goes through the window's close(), so closeEvent() runs just as it does for the title bar's
  // button.
  quit = add(file_menu, QStringLiteral("&Quit"), [this] { window_.close(); });
  quit->setShortcuts(standard_or(QKeySequence::Quit, QKeySequence(QStringLiteral("Ctrl+Q"))));
  // On macOS Qt moves an entry with this role into the application menu; the About entry's role
  // works the same way.
  quit->setMenuRole(QAction::QuitRole);

  edit_menu = menu(QStringLiteral("&Edit"), "editMenu");
  // Turns a QPlainTextEdit slot into a callback that finds its box when the entry is triggered,
  // not now. One Undo entry can therefore serve both boxes. Both captures are by value, because
  // the callback outlives this constructor.
  const auto on_box = [this](void (QPlainTextEdit::*request)()) {
    return [this, request] {
      if (QPlainTextEdit* box = edited_box()) (box->*request)();
    };
  };
  undo = add(edit_menu, QStringLiteral("&Undo"), on_box(&QPlainTextEdit::undo));
  undo->setShortcuts(QKeySequence::Undo);
  redo = add(edit_menu, QStringLiteral("&Redo"), on_box(&QPlainTextEdit::redo));
  redo->setShortcuts(QKeySequence::Redo);
  edit_menu->addSeparator();
  cut = add(edit_menu, QStringLiteral("Cu&t"), on_box(&QPlainTextEdit::cut));
  cut->setShortcuts(QKeySequence::Cut);
  copy = add(edit_menu, QStringLiteral("&Copy"), on_box(&QPlainTextEdit::copy));
  copy->setShortcuts(QKeySequence::Copy);
  paste = add(edit_menu, QStringLiteral("&Paste"), on_box(&QPlainTextEdit::paste));
  paste->setShortcuts(QKeySequence::Paste);
  select_all = add(edit_menu, QStringLiteral("Select &All"), on_box(&QPlainTextEdit::selectAll));
  select_all->setShortcuts(QKeySequence::SelectAll);
  edit_menu->addSeparator();
  // Takes the whole of Output, whatever is selected and whichever box was used last, unlike Copy
  // above.
  copy_result = add(edit_menu, QStringLiteral("Copy Re&sult"), [this, output] {
    QApplication::clipboard()->setText(typed_text_of(output));
    window_.status_line->say_done(QStringLiteral("Copy Result: Output is on the clipboard"));
  });
  copy_result->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));

  translate_menu = menu(QStringLiteral("&Translate"), "translateMenu");
  // The indexes follow the creation order of _translator_buttons: 0 to 3 are the four translations
  // and 4 is Clear. Changing that order in the window without changing it here would tie entries
  // to the wrong buttons.
  to_both = add_for_button(translate_menu, buttons[0]);
  to_both->setText(QStringLiteral("English → Vyrnak (&Both)"));
  // Ctrl+Return as in the input box, where the box's own key handling runs it.
  to_both->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Return")),
                         QKeySequence(QStringLiteral("Ctrl+Enter")),
                         QKeySequence(QStringLiteral("Ctrl+1"))});
  to_runes = add_for_button(translate_menu, buttons[1]);
  to_runes->setText(QStringLiteral("English → &Runes"));
  to_runes->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
  glyphs_to_english = add_for_button(translate_menu, buttons[2]);
  glyphs_to_english->setText(QStringLiteral("Runes → &English"));
  glyphs_to_english->setShortcut(QKeySequence(QStringLiteral("Ctrl+3")));
  roman_to_english = add_for_button(translate_menu, buttons[3]);
  roman_to_english->setText(QStringLiteral("Vyrnak R&oman → English"));
  roman_to_english->setShortcut(QKeySequence(QStringLiteral("Ctrl+4")));
  translate_menu->addSeparator();
  clear = add_for_button(translate_menu, buttons[4]);
  clear->setText(QStringLiteral("&Clear"));
  clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));

  view_menu = menu(QStringLiteral("&View"), "viewMenu");
  // Made before its entries, whose callbacks reach it through the member when they are triggered.
  zoom = new BoxZoom(input, output, window_.state(), this);
  zoom_in = add(view_menu, QStringLiteral("Zoom &In"), [this] { zoom->zoom_in(); });
  // Ctrl+= too: the key that carries "+" on many keyboards, without Shift.
  QList<QKeySequence> in_keys =
      standard_or(QKeySequence::ZoomIn, QKeySequence(QStringLiteral("Ctrl++")));
  in_keys << QKeySequence(QStringLiteral("Ctrl+="));
  zoom_in->setShortcuts(in_keys);
  zoom_out = add(view_menu, QStringLiteral("Zoom &Out"), [this] { zoom->zoom_out(); });
  zoom_out->setShortcuts(
      standard_or(QKeySequence::ZoomOut, QKeySequence(QStringLiteral("Ctrl+-"))));
  actual_size = add(view_menu, QStringLiteral("&Actual Size"), [this] { zoom->actual_size(); });
  actual_size->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
  // arg() replaces just the %1, so the last percent sign stays: 110 is shown as "Zoom: 110 %".
  connect(zoom, &BoxZoom::changed, this, [this](int percent) {
    window_.status_line->say_done(QStringLiteral("Zoom: %1 %").arg(percent));
    refresh();
  });
  view_menu->addSeparator();
  // With no callback, add() connects nothing; here the entry is just a switch that starts off.
  translate_as_you_type = add(view_menu, QStringLiteral("Translate As You &Type"), nullptr);
  translate_as_you_type->setCheckable(true);
  translate_as_you_type->setChecked(false);

  tools_menu = menu(QStringLiteral("T&ools"), "toolsMenu");
  check_dictionaries =
      add(tools_menu, QStringLiteral("Check &Dictionaries"), [this] { on_check_dictionaries(); });
  open_program_folder = add(tools_menu, QStringLiteral("Open &Program Folder"),
                            [this] { open_folder(window_.program_dir()); });

  help_menu = menu(QStringLiteral("&Help"), "helpMenu");
  about = add(help_menu, QStringLiteral("&About Vyrnak Translator"), [this] { show_about(); });
  about->setMenuRole(QAction::AboutRole);
  check_updates = add_for_button(help_menu, window_.update_btn);
  check_updates->setText(QStringLiteral("Check for &Updates"));
  // The log's path is asked for at each use. With a log file the folder that holds it opens; with
  // an empty path it is LOG under the program folder.
  open_log_folder = add(help_menu, QStringLiteral("Open &Log Folder"), [this] {
    const QString log_file = window_.log().path();
    open_folder(log_file.isEmpty() ? QDir(window_.program_dir()).filePath(QStringLiteral("LOG"))
                                   : QFileInfo(log_file).absolutePath());
  });

  // The Edit entries follow the box the user works in, and what that box can do now.
  last_box_ = input;
  // Focus moving to a button, or to nothing at all, leaves last_box_ as it was, so Copy still acts
  // on the box used before. The cast holds because the pointer has just been found equal to one of
  // the two boxes.
  connect(qApp, &QApplication::focusChanged, this, [this, input, output](QWidget*, QWidget* now) {
    if (now == input || now == output) last_box_ = static_cast<QPlainTextEdit*>(now);
    refresh();
  });
  // These signals announce changes in what refresh() reads: the undo history, the redo history and
  // the selection.
  for (QPlainTextEdit* box : {input, output}) {
    connect(box, &QPlainTextEdit::undoAvailable, this, &WindowMenus::refresh);
    connect(box, &QPlainTextEdit::redoAvailable, this, &WindowMenus::refresh);
    connect(box, &QPlainTextEdit::copyAvailable, this, &WindowMenus::refresh);
  }
  // Whether a box can paste depends on what the clipboard holds, which another program may change
  // at any time.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &WindowMenus::refresh);
  // A file dropped on Input opens as Open Text does; dropped text stays text.
  input->viewport()->installEventFilter(this);
  refresh();
}

WindowMenus::~WindowMenus() = default;

// Takes ownership and destroys the dialogs used until now. The new pointer must not be null, since
// the choosing methods use it unchecked.
void WindowMenus::set_file_dialogs(std::unique_ptr<FileDialogs> dialogs) {
  dialogs_ = std::move(dialogs);
}

// Offers name inside the last folder: "a.png" with last folder /home/u starts at /home/u/a.png. An
// empty result means that no file was chosen, and then the remembered folder stays. Nothing is
// written here; that is left to the caller.
QString WindowMenus::choose_file_to_save(QWidget* parent, const QString& title, const QString& name,
                                         const QString& filter, const QString& suffix) {
  const QString path =
      dialogs_->save_file_as(parent, title, QDir(last_folder()).filePath(name), filter, suffix);
  if (!path.isEmpty()) remember_folder_of(path);
  return path;
}

// The menu owns the action. An empty run is allowed and leaves the action unconnected.
QAction* WindowMenus::add(QMenu* menu, const QString& text, const std::function<void()>& run) {
  auto* action = menu->addAction(text);
  if (run) connect(action, &QAction::triggered, this, run);
  window_.addAction(action);  // its shortcut works while the menus are closed
  return action;
}

QAction* WindowMenus::add_for_button(QMenu* menu, QPushButton* button) {
  // The button's own click: what it does, and nothing while it is disabled. It runs once the
  // menu has closed, so that a long translation does not start under an open menu.
  QAction* action = add(menu, button->text(), [button] {
    // The button is also the context of the queued call: if it is destroyed before the event loop
    // gets there, the click is dropped.
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
  });
  // The filter reports when the button is enabled or disabled, and the pair kept in followed_ lets
  // refresh() copy that state to the entry. Without the filter the entry would lag behind its
  // button until some other signal came.
  button->installEventFilter(this);
  followed_.push_back({action, button});
  return action;
}

// Input stands in when the last used box is gone. The result is null once Input is gone too, so
// callers check it.
QPlainTextEdit* WindowMenus::edited_box() const {
  return last_box_ ? last_box_.data() : input_.data();
}

// Computes each state from the widgets and keeps nothing from earlier calls, so it may be called
// from any signal, in any order and repeatedly. A disabled entry's shortcut is dead too, which
// makes this matter while the menus are closed.
void WindowMenus::refresh() {
  for (const Followed& entry : followed_)
    if (entry.button) entry.action->setEnabled(entry.button->isEnabled());
  // Tied to Input rather than to the last used box, because an opened file goes into Input.
  if (input_) open_text->setEnabled(!input_->isReadOnly());

  const QPlainTextEdit* box = edited_box();
  if (box == nullptr) return;
  const bool writable = !box->isReadOnly();
  const bool selected = box->textCursor().hasSelection();
  // Undo, redo, cut and paste change the text and so need a writable box; Copy needs just a
  // selection. In a read-only Output with a word selected, Copy is enabled and Cut is not.
  undo->setEnabled(writable && box->document()->isUndoAvailable());
  redo->setEnabled(writable && box->document()->isRedoAvailable());
  cut->setEnabled(writable && selected);
  copy->setEnabled(selected);
  paste->setEnabled(writable && box->canPaste());
}

// Watches the followed buttons and Input's viewport. Returning true keeps the event from the
// widget; false lets the widget handle it as usual, which is how dragged text still reaches the
// box.
bool WindowMenus::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::EnabledChange: refresh(); return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (dragged_files(drag->mimeData()).isEmpty()) return false;
      // The event is refused yet still reported as handled; otherwise the box would go on to judge
      // the drag for itself.
      if (input_->isReadOnly()) {
        drag->ignore();
      } else {
        // Asks for a copy even if the source proposes a move, since after a move the source may
        // delete the original file.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList files = dragged_files(drop->mimeData());
      if (files.isEmpty()) return false;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Checked again because Input may have turned read-only after the drag was accepted, for
      // instance when an action started meanwhile. The drop then has no effect.
      if (input_->isReadOnly()) return true;
      // With two or more files none is opened, rather than one picked by its place in the list.
      if (files.size() > 1) {
        window_.desktop().show_message(&window_, MessageKind::warning, OPEN_TITLE,
                                       QStringLiteral("Drop one file at a time: Input holds "
                                                      "the text of one file."));
        return true;
      }
      open_text_file(files.front());
      return true;
    }
    // The event type alone decides; the cast merely marks the parameter as used.
    default: static_cast<void>(watched); return false;
  }
}

// Falls back to the home folder when nothing is kept, when the value is not a text or is empty,
// and when the folder no longer exists, such as one on a drive since removed.
QString WindowMenus::last_folder() const {
  const Json* kept = window_.state().find(LAST_FOLDER_KEY);
  if (kept != nullptr && kept->is_string()) {
    const QString folder = QString::fromStdString(kept->as_string());
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return QDir::homePath();
}

void WindowMenus::remember_folder_of(const QString& path) {
  // Keeps the folder and not the file: /home/u/a.txt is remembered as /home/u.
  const QString folder = QFileInfo(path).absolutePath();
  window_.state().set(LAST_FOLDER_KEY, Json::string(folder.toStdString()));
}

void WindowMenus::choose_and_open() {
  if (input_->isReadOnly()) return;
  // An empty path means that the dialog was cancelled.
  const QString path = dialogs_->open_file(&window_, OPEN_TITLE, last_folder());
  if (!path.isEmpty()) open_text_file(path);
}

// Needs no check for a read-only box, since saving does not change Output.
void WindowMenus::choose_and_save() {
  const QString path = dialogs_->save_file(&window_, SAVE_TITLE, last_folder());
  if (!path.isEmpty()) save_output_to(path);
}

// The file is read completely before Input is touched, so a refused file leaves the text there as
// it was. Its folder is remembered even then, and the next dialog starts beside it.
void WindowMenus::open_text_file(const QString& path) {
  remember_folder_of(path);
  auto read = read_text_file(path);
  if (const auto* refusal = std::get_if<TextFileRefusal>(&read)) {
    window_.desktop().show_message(&window_, MessageKind::warning, OPEN_TITLE, refusal->message);
    return;
  }
  if (auto* input = dynamic_cast<TextBox*>(input_.data())) {
    input->replace_all(std::get<QString>(read));
  } else {
    // On a plain box setPlainText() also clears the undo history, so the former text cannot be
    // brought back with Undo.
    input_->setPlainText(std::get<QString>(read));
  }
  // Puts the caret at the start, so that a long file shows its beginning.
  input_->moveCursor(QTextCursor::Start);
  window_.status_line->say_done(QStringLiteral("Open Text: ") + shown_file_name(path) +
                                QStringLiteral(" is in Input"));
}

void WindowMenus::save_output_to(const QString& path) {
  remember_folder_of(path);
  // The returned text is the reason for a failure; an empty one means that the file was saved.
  const QString failure = save_text_file(path, typed_text_of(output_));
  if (!failure.isEmpty()) {
    window_.desktop().show_message(&window_, MessageKind::error, SAVE_TITLE, failure);
    return;
  }
  window_.status_line->say_done(QStringLiteral("Save Output As: Output is in ") +
                                shown_file_name(path));
}

// Hands the folder to the platform's opener and does not wait for it. If the opener cannot be
// started, the message gives the path, so the user can still get there by hand.
void WindowMenus::open_folder(const QString& folder) {
  const QString shown = QDir::toNativeSeparators(folder);
  const FileOpener opener = file_opener_for_platform(current_platform_name());
  QString error;
  Desktop& desktop = window_.desktop();
  const bool started = opener.use_shell_open
                           ? desktop.shell_open(shown, &error)
                           : desktop.start_detached(opener.program, {shown}, &error);
  // Both values go into one arg() call, which fills the places in a single pass. With two chained
  // calls, a folder named "a%2" would have its own "%2" replaced by the error text.
  if (!started)
    desktop.show_message(&window_, MessageKind::information, QStringLiteral("Open Folder"),
                         QStringLiteral("Open this folder yourself:\n%1\n\n%2")
                             .arg(printable(shown), printable(error)));
}

void WindowMenus::show_about() {
  const QString log_file = window_.log().path();
  const QString log_line =
      log_file.isEmpty() ? QStringLiteral("The log is not being written.")
                         : QStringLiteral("Log: ") + printable(QDir::toNativeSeparators(log_file));
  // Here too one arg() call fills all three places, so a percent sign in the log's path stays as
  // it is.
  window_.desktop().show_message(
      &window_, MessageKind::information, QStringLiteral("About Vyrnak Translator"),
      QStringLiteral("Vyrnak Translator\nVersion %1\nMade by the Vyrnak makers: %2\n%3")
          .arg(QString::fromLatin1(APP_VERSION), printable(window_.maker_host()), log_line));
}

void WindowMenus::on_check_dictionaries() {
  // The app:: is needed because the class has a member of the same name, the menu entry, which
  // would hide the free function here.
  const DictionaryReport report =
      app::check_dictionaries(QDir(window_.program_dir()).filePath(QStringLiteral("vyrnak")));
  window_.desktop().show_message(&window_,
                                 report.clean ? MessageKind::information : MessageKind::warning,
                                 QStringLiteral("Check Dictionaries"), report.text);
}

}  // namespace vyrnak::app
