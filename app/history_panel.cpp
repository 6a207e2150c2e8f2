/*
 * Keeps a history of the program's actions and shows it in a dock with search, restore, pin, copy,
 * delete and export. Changes go through the recorder's single writer, while the panel reads the
 * same file through its own read-only store. When the writer reports a change, after_change() runs
 * on the recorder's thread and refreshes the panel if it is visible, so the panel never edits its
 * own list after a pin or a delete. The list holds shortened texts, so whatever needs a record's
 * full text reads it again by its id.
 */
#include "history_panel.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app_log.h"
#include "busy_action.h"
#include "desktop.h"
#include "flow_layout.h"
#include "printable.h"
#include "remembered_state.h"
#include "state_store.h"

namespace vyrnak::app {
namespace {

QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

// One line of a side for the list: line breaks as blanks, "…" when there is more, and the
// mark of a text that was cut.
QString preview(const std::string& text, bool cut) {
  QString shown = from_utf8(text);
  // Compared with the limit the list was read with, and before the text is changed below: a text
  // that fills the limit is taken to go on.
  const bool more = static_cast<std::size_t>(shown.size()) >= HistoryModel::PREVIEW_CHARS;
  shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  shown = printable(shown);
  if (more) shown += QStringLiteral("…");
  if (cut) shown += QStringLiteral(" [cut]");
  return shown;
}

// Lets a function see a widget's key presses before the widget does; returning true swallows the
// key. The hook is a child of the widget it watches, so it lives exactly as long and nobody has to
// keep a pointer to it.
class KeyHook : public QObject {
 public:
  KeyHook(QObject* watched, std::function<bool(QKeyEvent*)> on_key)
      : QObject(watched), on_key_(std::move(on_key)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    return event->type() == QEvent::KeyPress && on_key_(static_cast<QKeyEvent*>(event));
  }

 private:
  std::function<bool(QKeyEvent*)> on_key_;
};

ClearChoice ask_clear_in_box(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Clear History"),
                  QStringLiteral("Delete every record of the history that is not pinned?\n"
                                 "The texts are removed from the history file for good."),
                  QMessageBox::NoButton, parent);
  QPushButton* unpinned =
      box.addButton(QStringLiteral("Clear History"), QMessageBox::DestructiveRole);
  QPushButton* everything =
      box.addButton(QStringLiteral("Clear pinned too"), QMessageBox::DestructiveRole);
  box.addButton(QMessageBox::Cancel);
  // Return on the freshly opened box must not delete anything, so Cancel is the default; closing
  // the box in another way also ends in the cancel at the bottom.
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == unpinned) return ClearChoice::unpinned;
  if (box.clickedButton() == everything) return ClearChoice::everything;
  return ClearChoice::cancel;
}

std::optional<ExportChoice> ask_export_in_dialogs(QWidget* parent, std::size_t shown,
                                                  std::size_t all) {
  ExportChoice choice;
  // The question is only worth asking when the search hides something. Otherwise the shown records
  // are all the records, and either choice would write the same ones.
  if (shown < all) {
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Export History"),
        QStringLiteral("Export the %1 shown records, or all %2 records?").arg(shown).arg(all),
        QMessageBox::NoButton, parent);
    QPushButton* shown_button =
        box.addButton(QStringLiteral("Shown Records"), QMessageBox::AcceptRole);
    QPushButton* all_button = box.addButton(QStringLiteral("All Records"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(shown_button);
    box.exec();
    if (box.clickedButton() != shown_button && box.clickedButton() != all_button)
      return std::nullopt;
    choice.every_record = box.clickedButton() == all_button;
  }
  const QString csv_filter = QStringLiteral("CSV for flash cards (*.csv)");
  const QString jsonl_filter = QStringLiteral("JSON Lines (*.jsonl)");
  // The dialog reads this as the filter to start with and writes back the one the user picked.
  QString filter = csv_filter;
  choice.path =
      QFileDialog::getSaveFileName(parent, QStringLiteral("Export History"),
                                   QDir::home().filePath(QStringLiteral("vyrnak-history.csv")),
                                   csv_filter + QStringLiteral(";;") + jsonl_filter, &filter);
  if (choice.path.isEmpty()) return std::nullopt;
  // Either the picked filter or a typed .jsonl ending, in upper or lower case, gives JSON Lines;
  // everything else is written as CSV.
  const bool jsonl =
      filter == jsonl_filter || choice.path.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive);
  choice.format = jsonl ? history::ExportFormat::jsonl : history::ExportFormat::csv;
  return choice;
}

}  // namespace

// ---- HistoryModel -------------------------------------------------------------------------

void HistoryModel::set_records(std::vector<history::Record> records) {
  // The reset makes the view forget its current row, which is why HistoryPanel::refresh() notes
  // the record's id first and looks it up again afterwards.
  beginResetModel();
  records_ = std::move(records);
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  // A table has no rows below a cell, so a valid parent has to answer 0, as in columnCount().
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const history::Record& record = records_[static_cast<std::size_t>(index.row())];
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
    return {};
  switch (index.column()) {
    case time_column: {
      const QString time = QDateTime::fromMSecsSinceEpoch(record.time_ms)
                               .toLocalTime()
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      if (!record.pinned) return time;
      // The star is for the eye only; the tooltip and screen readers get the word instead.
      return role == Qt::DisplayRole ? QStringLiteral("★ ") + time
                                     : QStringLiteral("Pinned, ") + time;
    }
    case action_column: {
      QString action = from_utf8(history::action_label(record.action));
      if (record.automatic) action += QStringLiteral(" (as you type)");
      return action;
    }
    case input_column: {
      QString text = preview(record.input, record.input_cut);
      // The preview already ends in a short mark when the text was cut; the tooltip and the
      // accessible text spell out what it means.
      if (role != Qt::DisplayRole && record.input_cut)
        text += QStringLiteral(" (only its start was kept)");
      return text;
    }
    case output_column: {
      QString text = preview(record.output, record.output_cut);
      if (role != Qt::DisplayRole && record.output_cut)
        text += QStringLiteral(" (only its start was kept)");
      return text;
    }
    default: return {};
  }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case time_column: return QStringLiteral("Time");
    case action_column: return QStringLiteral("Action");
    case input_column: return QStringLiteral("Input");
    case output_column: return QStringLiteral("Output");
    default: return {};
  }
}

// ---- HistoryRecorder ----------------------------------------------------------------------

HistoryRecorder::HistoryRecorder(QString program_dir, StateStore& state, AppLog& log,
                                 Desktop& desktop, QWidget* window)
    : QObject(window),
      program_dir_(std::move(program_dir)),
      state_(state),
      log_(log),
      desktop_(desktop),
      window_(window) {
  history_action = new QAction(QStringLiteral("&History"), window);
  history_action->setObjectName(QStringLiteral("historyAction"));
  history_action->setCheckable(true);
  history_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  history_action->setShortcutContext(Qt::WindowShortcut);
  // The window carries the shortcut too, so that Ctrl+H works with the menu bar hidden.
  window->addAction(history_action);
  connect(history_action, &QAction::toggled, this, &HistoryRecorder::show_panel);

  keep_history_action = new QAction(QStringLiteral("&Keep History"), window);
  keep_history_action->setObjectName(QStringLiteral("keepHistoryAction"));
  keep_history_action->setCheckable(true);
  // Set before the signal is connected, so that showing the stored setting does not write it back
  // to the state file.
  keep_history_action->setChecked(keeping());
  connect(keep_history_action, &QAction::toggled, this, &HistoryRecorder::set_keeping);

  clear_history_action = new QAction(QStringLiteral("&Clear History…"), window);
  clear_history_action->setObjectName(QStringLiteral("clearHistoryAction"));
  connect(clear_history_action, &QAction::triggered, this, [this] { clear_history(); });
}

// The writer's callback holds a pointer to this object, so the writer has to go first, while the
// object is still whole.
HistoryRecorder::~HistoryRecorder() {
  writer_.reset();  // the last records reach the file before the window goes
}

std::filesystem::path HistoryRecorder::file() const {
  return std::filesystem::path(QDir(program_dir_).filePath(history::HISTORY_FILE).toStdString());
}

bool HistoryRecorder::keeping() const {
  const Json* keep = state_.find(KEEP_HISTORY_KEY);
  // History is on unless the state holds a plain false: a missing key or a value of another type
  // counts as yes.
  return keep == nullptr || !keep->is_boolean() || keep->as_boolean();
}

void HistoryRecorder::set_keeping(bool keep) {
  state_.set(KEEP_HISTORY_KEY, Json::boolean(keep));
  state_.save();
  // Needed when the call did not come from the menu. setChecked() then fires toggled and enters
  // this function once more with the same value, finds the action already in step and stops there.
  if (keep_history_action->isChecked() != keep) keep_history_action->setChecked(keep);
}

history::HistoryWriter& HistoryRecorder::writer() {
  if (!writer_) {
    // Built at first use, so nothing is set up for writing until there is something to record or
    // change. The callback only queues after_change() on this object's event loop, since that
    // function touches widgets and must run on their thread whichever thread the writer calls
    // from.
    writer_ = std::make_unique<history::HistoryWriter>(file(), history::Limits{}, [this] {
      QMetaObject::invokeMethod(this, &HistoryRecorder::after_change, Qt::QueuedConnection);
    });
  }
  return *writer_;
}

void HistoryRecorder::flush() {
  // Without a writer nothing has been handed over yet, so there is nothing to wait for and none is
  // made.
  if (writer_) writer_->flush();
}

void HistoryRecorder::record(const char* action, std::string input, std::string output,
                             std::string rune_style) {
  // Only new records depend on the setting; clearing, pinning and deleting still work while it is
  // off.
  if (!keeping()) return;
  history::NewRecord record{action, std::move(input), std::move(output), std::move(rune_style)};
  // A depth and not a flag, so that automatic actions may nest: the record counts as automatic
  // until the outermost one has ended.
  record.automatic = automatic_depth_ > 0;
  writer().add(std::move(record));
}

bool HistoryRecorder::clear_history() {
  // A function set from outside answers in place of the message box, for callers that must not
  // block on a dialog. Cancel returns false; true says that the deletion was handed to the writer,
  // and the list follows through after_change().
  const ClearChoice choice = ask_clear ? ask_clear() : ask_clear_in_box(window_);
  if (choice == ClearChoice::cancel) return false;
  const bool pinned_too = choice == ClearChoice::everything;
  writer().post([pinned_too](history::HistoryStore& store) { store.clear(pinned_too); });
  return true;
}

void HistoryRecorder::after_change() {
  std::string warning;
  // Taking the warning also uses it up, so that one problem is not announced again with each later
  // change.
  if (writer_ && writer_->take_new_warning(warning)) {
    const QString text = printable(from_utf8(warning));
    log_.warning(text);
    if (show_warning)
      show_warning(text);
    else
      desktop_.show_message(window_, MessageKind::warning, QStringLiteral("History"), text);
  }
  // A hidden panel is left stale to spare the reading; show_panel() refreshes it when it comes
  // back.
  if (panel != nullptr && panel->isVisible()) panel->refresh();
  emit changed();
}

void HistoryRecorder::show_panel(bool shown) {
  // The panel is made when first shown, and a request to hide one that was never made does
  // nothing. Both the menu action and the dock's own close button end up here.
  if (panel == nullptr) {
    if (!shown) return;
    panel = new HistoryPanel(*this, desktop_, window_);
    if (auto* main_window = qobject_cast<QMainWindow*>(window_))
      main_window->addDockWidget(Qt::RightDockWidgetArea, panel);
    // Closed by its own button, the dock unchecks View → History.
    connect(panel, &QDockWidget::visibilityChanged, this, [this] {
      // The signal also fires when the window is minimised or the dock lies behind another tab.
      // isHidden() is true only when the dock itself was hidden, so the menu keeps its tick in the
      // other cases.
      if (panel->isHidden()) history_action->setChecked(false);  // not a minimised window
    });
  }
  // For calls that did not come from the action. The toggled signal enters this function again
  // with the same value, where the two already agree, so it goes no deeper.
  if (history_action->isChecked() != shown) history_action->setChecked(shown);
  panel->setVisible(shown);
  if (shown) {
    panel->refresh();
    panel->search_field->setFocus();
  }
}

// ---- HistoryPanel -------------------------------------------------------------------------

HistoryPanel::HistoryPanel(HistoryRecorder& recorder, Desktop& desktop, QWidget* parent)
    : QDockWidget(QStringLiteral("History"), parent), recorder_(recorder), desktop_(desktop) {
  setObjectName(QStringLiteral("historyPanel"));
  setAccessibleName(QStringLiteral("History"));
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);

  search_field = new QLineEdit(content);
  search_field->setObjectName(QStringLiteral("historySearch"));
  search_field->setPlaceholderText(QStringLiteral("Search the history"));
  search_field->setAccessibleName(QStringLiteral("Search the history"));
  search_field->setClearButtonEnabled(true);
  column->addWidget(search_field);

  model_ = new HistoryModel(this);
  list = new QTableView(content);
  list->setObjectName(QStringLiteral("historyList"));
  list->setAccessibleName(QStringLiteral("History records"));
  list->setModel(model_);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setTabKeyNavigation(false);  // Tab leaves the list for the buttons
  list->setWordWrap(false);
  list->verticalHeader()->hide();
  list->horizontalHeader()->setStretchLastSection(true);
  list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  column->addWidget(list, 1);

  // The wrapping row lets the dock be made as narrow as its widest button, instead of as wide as
  // all six side by side.
  auto* buttons = new FlowLayout(4, 4);
  const auto make = [&](const QString& text, const char* name, void (HistoryPanel::*slot)()) {
    auto* button = new QPushButton(text, content);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    press_on_return(button);
    // The two copy buttons pass no slot, because copy_current() needs to be told which side to
    // copy; they are connected below.
    if (slot != nullptr) connect(button, &QPushButton::clicked, this, slot);
    buttons->addWidget(button);
    return button;
  };
  restore_button =
      make(QStringLiteral("Restore"), "historyRestore", &HistoryPanel::restore_current);
  pin_button = make(QStringLiteral("Pin"), "historyPin", &HistoryPanel::toggle_pin_current);
  copy_input_button = make(QStringLiteral("Copy Input"), "historyCopyInput", nullptr);
  copy_output_button = make(QStringLiteral("Copy Output"), "historyCopyOutput", nullptr);
  delete_button = make(QStringLiteral("Delete"), "historyDelete", &HistoryPanel::delete_current);
  export_button = make(QStringLiteral("Export…"), "historyExport", &HistoryPanel::export_records);
  connect(copy_input_button, &QPushButton::clicked, this, [this] { copy_current(true); });
  connect(copy_output_button, &QPushButton::clicked, this, [this] { copy_current(false); });
  column->addLayout(buttons);
  setWidget(content);

  connect(search_field, &QLineEdit::textChanged, this, &HistoryPanel::refresh);
  connect(list, &QAbstractItemView::doubleClicked, this, &HistoryPanel::restore_current);
  // Has to come after setModel(), which gives the view a new selection model; a connection to the
  // earlier one would never fire.
  connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &HistoryPanel::update_buttons);
  // Down from the search field into the list; Return restores, Delete deletes.
  new KeyHook(search_field, [this](QKeyEvent* key) {
    // Any other key, and Down with an empty list, goes on to the search field as usual.
    if (key->key() != Qt::Key_Down || model_->rowCount() == 0) return false;
    list->setFocus();
    // A row chosen earlier stays current; only without one does the first row become it, so that
    // Return has something to act on.
    if (!list->currentIndex().isValid()) list->setCurrentIndex(model_->index(0, 0));
    return true;
  });
  new KeyHook(list, [this](QKeyEvent* key) {
    // Enter on the number pad carries the keypad modifier and must still count, while combinations
    // such as Shift+Delete or Ctrl+Return are left to the table.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      restore_current();
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      delete_current();
      return true;
    }
    return false;
  });

  list->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(list);
  for (QPushButton* button :
       {restore_button, pin_button, copy_input_button, copy_output_button, delete_button}) {
    QAction* action = menu->addAction(button->text());
    // The menu entries press the panel's buttons and do no work of their own, so both ways stay
    // the same. Their text and enabled state are copied each time the menu opens, which is how the
    // entry changes between Pin and Unpin.
    connect(action, &QAction::triggered, button, &QPushButton::click);
    connect(menu, &QMenu::aboutToShow, action, [action, button] {
      action->setText(button->text());
      action->setEnabled(button->isEnabled());
    });
  }
  // A scroll area reports this position in its viewport's coordinates, so the viewport has to
  // translate it; the list itself would be off by the height of the header.
  connect(list, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });

  QWidget::setTabOrder(search_field, list);
  QWidget::setTabOrder(list, restore_button);
  update_buttons();
}

void HistoryPanel::refresh() {
  // Tried again at each refresh until it succeeds, as the file may not be there before the first
  // record is written; until then the list is empty.
  if (!reader_) reader_ = history::HistoryStore::open_read_only(recorder_.file());
  // Rows shift when records come and go, so the selection is remembered by id: a record pushed
  // from row 2 to row 3 stays the chosen one. It has to be read before set_records() drops the
  // current row.
  const std::int64_t current_id = [&]() -> std::int64_t {
    const QModelIndex at = list->currentIndex();
    return at.isValid() ? model_->records()[static_cast<std::size_t>(at.row())].id : 0;
  }();
  // Without a current cell the column is -1, which becomes 0.
  const int current_column = std::max(0, list->currentIndex().column());
  model_->set_records(
      reader_ ? reader_->list(search_field->text().toStdString(), HistoryModel::PREVIEW_CHARS)
              : std::vector<history::Record>());
  const auto& records = model_->records();
  for (std::size_t row = 0; row < records.size(); ++row)
    if (records[row].id == current_id)
      list->setCurrentIndex(model_->index(static_cast<int>(row), current_column));
  // A model reset clears the current row without a currentChanged signal. If the record is no
  // longer in the list, this call is what disables the buttons.
  update_buttons();
}

std::optional<history::Record> HistoryPanel::current_record() const {
  const QModelIndex at = list->currentIndex();
  if (!at.isValid() || !reader_) return std::nullopt;
  // The rows in the model were read with the preview limit, so their texts may be shortened;
  // restoring or copying from them would lose the rest. The result is empty when no row is current
  // or the history could not be opened.
  return reader_->get(model_->records()[static_cast<std::size_t>(at.row())].id);
}

void HistoryPanel::update_buttons() {
  const QModelIndex at = list->currentIndex();
  const bool chosen = at.isValid();
  for (QPushButton* button :
       {restore_button, pin_button, copy_input_button, copy_output_button, delete_button})
    button->setEnabled(chosen);
  // The test of chosen comes first because the row is -1 without a current cell and must not be
  // used as an index.
  const bool pinned = chosen && model_->records()[static_cast<std::size_t>(at.row())].pinned;
  pin_button->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
}

void HistoryPanel::restore_current() {
  const auto record = current_record();
  // Does nothing until someone has set the restore function. The button, a double click and Return
  // all lead here.
  if (record && recorder_.restore)
    recorder_.restore(from_utf8(record->input), from_utf8(record->output));
}

void HistoryPanel::toggle_pin_current() {
  const auto record = current_record();
  if (!record) return;
  const bool pin = !record->pinned;
  const std::int64_t id = record->id;
  // The function is kept by the writer and may run after this one has returned, so it takes copies
  // of the id and the wanted state, never a reference to the local record. The button's text
  // changes with the refresh that follows.
  recorder_.writer().post([id, pin](history::HistoryStore& store) { store.set_pinned(id, pin); });
}

void HistoryPanel::copy_current(bool input_side) {
  const auto record = current_record();
  if (record)
    QGuiApplication::clipboard()->setText(from_utf8(input_side ? record->input : record->output));
}

void HistoryPanel::delete_current() {
  const auto record = current_record();
  if (!record) return;
  const std::int64_t id = record->id;
  // Deletes without asking, pinned or not. The row leaves the list when after_change() refreshes
  // it.
  recorder_.writer().post([id](history::HistoryStore& store) { store.remove(id); });
}

void HistoryPanel::export_records() {
  if (!reader_) reader_ = history::HistoryStore::open_read_only(recorder_.file());
  const std::size_t shown = model_->records().size();
  // Without a history both numbers are 0, so the dialogs skip their question and an export writes
  // no records.
  const std::size_t all = reader_ ? reader_->count() : 0;
  const auto choice = recorder_.ask_export ? recorder_.ask_export(shown, all)
                                           : ask_export_in_dialogs(this, shown, all);
  if (!choice) return;
  const std::vector<history::Record> records =
      !reader_ ? std::vector<history::Record>()
               : reader_->list(choice->every_record ? std::string()
                                                    : search_field->text().toStdString());
  std::string error;
  const auto written = history::export_records(
      records, choice->format, std::filesystem::path(choice->path.toStdString()), &error);
  const QString title = QStringLiteral("Export History");
  // An empty result means failure, with the reason in error; otherwise it holds the number of
  // records written, which may be 0.
  if (!written) {
    desktop_.show_message(this, MessageKind::warning, title, printable(from_utf8(error)));
    return;
  }
  desktop_.show_message(
      this, MessageKind::information, title,
      (*written == 1 ? QStringLiteral("1 record was written to %1.")
                     : QStringLiteral("%1 records were written to %2.").arg(*written))
          .arg(printable(QDir::toNativeSeparators(choice->path))));
}

}  // namespace vyrnak::app
