/*
 * Keeps two dictionary files open in three tabs and carries edits from the tables to disk. Index 0
 * in files_ feeds the phrases and words panes, index 1 the common pane. An edit in a model starts
 * a timer; when it fires, check_now checks the text a save would write and hands the findings back
 * to the models, the list and the count. Saving rewrites a file only when its tables differ from
 * what was read. The three models share one undo stack, so undo follows the order of edits across
 * tabs, and a reload has to empty it.
 */
#include "dictionary/dictionary_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <unordered_map>

#include "vyrnak/printable.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

// Tables up to this many rows in all are checked as soon as an edit is made.
constexpr int kCheckedAtOnce = 20'000;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The part after the last slash, for messages: "/home/a/words.txt" gives "words.txt", and a path
// with no slash comes back whole.
QString file_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return qt(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

DictionaryWindow::DictionaryWindow(std::string remembered_path, std::string common_path,
                                   QWidget* parent)
    : QMainWindow(parent) {
  setWindowFlag(Qt::Window);
  // Closing only hides the window, so the object and its tables live on; closeEvent counts on this
  // when it reloads after a discard.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QStringLiteral("Dictionary"));
  resize(900, 600);
  // These indexes are the ones file_of gives. Path and kind must be set before the first load,
  // which reads them from here.
  files_[0].path = std::move(remembered_path);
  files_[0].kind = CheckedKind::remembered_words;
  files_[1].path = std::move(common_path);
  files_[1].kind = CheckedKind::common_words;

  warn = [this](const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text);
  };
  ask = [this](const QString& title, const QString& text, QMessageBox::StandardButtons buttons) {
    return QMessageBox::question(this, title, text, buttons);
  };

  // Made before the panes and the menus, since each model and the undo and redo actions take this
  // pointer.
  undo_ = new QUndoStack(this);
  check_timer_ = new QTimer(this);
  check_timer_->setSingleShot(true);
  // Zero fires on the next pass of the event loop, after the edit in hand has finished;
  // schedule_check sets a longer wait for large tables.
  check_timer_->setInterval(0);
  connect(check_timer_, &QTimer::timeout, this, &DictionaryWindow::check_now);
  connect(undo_, &QUndoStack::cleanChanged, this,
          [this](bool clean) { setWindowModified(!clean); });
  // Qt shows the modified mark where [*] stands; setWindowModified needs that placeholder in the
  // title. The mark follows the undo stack, while modified() compares the entries themselves.
  setWindowTitle(QStringLiteral("Dictionary[*]"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* filter_row = new QHBoxLayout;
  auto* filter_label = new QLabel(QStringLiteral("F&ilter:"), central);
  filter_ = new QLineEdit(central);
  filter_->setPlaceholderText(QStringLiteral("English or Vyrnak Roman"));
  filter_->setClearButtonEnabled(true);
  filter_label->setBuddy(filter_);
  filter_row->addWidget(filter_label);
  filter_row->addWidget(filter_, 1);
  layout->addLayout(filter_row);
  connect(filter_, &QLineEdit::textChanged, this, &DictionaryWindow::apply_filter);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  tabs_ = new QTabWidget(splitter);
  // The order must match enum Pane, because the loop index serves as pane, tab and array index
  // alike. Both word tabs use TableName::words; what tells them apart is the file behind them.
  const std::array<std::pair<TableName, QString>, 3> titles = {
      std::pair{TableName::phrases, QStringLiteral("Remembered &Phrases")},
      std::pair{TableName::words, QStringLiteral("Remembered &Words")},
      std::pair{TableName::words, QStringLiteral("&Common Words")}};
  for (int i = 0; i < 3; ++i) {
    PaneWidgets& pane = panes_[i];
    auto* page = new QWidget(tabs_);
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    pane.broken = new QLabel(page);
    pane.broken->setWordWrap(true);
    pane.broken->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = pane.broken->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    pane.broken->setFont(mono);
    pane.start_new = new QPushButton(QStringLiteral("Start a New File"), page);
    // The index is captured by value: the button is clicked long after the loop variable has gone.
    connect(pane.start_new, &QPushButton::clicked, this,
            [this, i] { start_new_file(static_cast<Pane>(i)); });
    page_layout->addWidget(pane.broken);
    page_layout->addWidget(pane.start_new, 0, Qt::AlignLeft);
    pane.model = new DictionaryModel(titles[i].first, undo_, this);
    pane.filter = new DictionaryFilter(this);
    // The view sees only the filter, so its row numbers are filter rows. Code that goes between
    // the view and the model has to map them, as delete_selected and jump_to_finding do.
    pane.filter->setSourceModel(pane.model);
    pane.view = new QTableView(page);
    pane.view->setModel(pane.filter);
    // delete_selected asks for selectedRows, which lists only rows selected in full; selecting by
    // cell would leave it nothing to find.
    pane.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    pane.view->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    pane.view->horizontalHeader()->setStretchLastSection(true);
    // Fixed heights spare the header from measuring rows by their contents, which would be slow on
    // a large table.
    pane.view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pane.view->verticalHeader()->setDefaultSectionSize(pane.view->fontMetrics().height() + 6);
    for (int column = 0; column < 3; ++column) pane.view->setColumnWidth(column, 200);
    page_layout->addWidget(pane.view, 1);
    connect(pane.model, &DictionaryModel::edited, this, &DictionaryWindow::schedule_check);
    tabs_->addTab(page, titles[i].second);
  }
  auto* bottom = new QWidget(splitter);
  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(0, 0, 0, 0);
  findings_ = new QListWidget(bottom);
  findings_->setAccessibleName(QStringLiteral("Findings"));
  connect(findings_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { jump_to_finding(findings_->row(item)); });
  count_ = new QLabel(bottom);
  bottom_layout->addWidget(findings_, 1);
  bottom_layout->addWidget(count_);
  // Both widgets already have the splitter as parent; adding them again settles the order, tabs at
  // 0 and findings at 1, that the stretch factors below go by.
  splitter->addWidget(tabs_);
  splitter->addWidget(bottom);
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  // Has to follow the loop above, since it adds the delete action to each pane's view. The reload
  // after it fills the models, the findings list and the count, so those must exist by then too.
  build_menus();
  reload();
  panes_[phrases].view->setFocus();
}

DictionaryWindow::~DictionaryWindow() = default;

void DictionaryWindow::build_menus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* save_action = file->addAction(QStringLiteral("&Save"), this, [this] { save(); });
  save_action->setShortcut(QKeySequence::Save);
  file->addAction(QStringLiteral("&Reload from Disk"), this, [this] {
    // The question is put only when entries differ from what was read; otherwise the files are
    // read again at once.
    if (modified() && ask(QStringLiteral("Reload"),
                          QStringLiteral("Drop the changes not saved and read the "
                                         "files again?"),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    reload();
  });
  file->addAction(QStringLiteral("Start a &New File"), this,
                  [this] { start_new_file(current_pane()); });
  file->addSeparator();
  QAction* close_action = file->addAction(QStringLiteral("&Close"), this, [this] { close(); });
  // Ctrl+W closes the window on every platform. The platform's own close keys are added to it, and
  // one that is already there is skipped, so no key is listed twice and made ambiguous.
  QList<QKeySequence> close_keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
  for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
    if (!close_keys.contains(keys)) close_keys << keys;
  close_action->setShortcuts(close_keys);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  QAction* undo = undo_->createUndoAction(this, QStringLiteral("&Undo"));
  undo->setShortcut(QKeySequence::Undo);
  QAction* redo = undo_->createRedoAction(this, QStringLiteral("&Redo"));
  redo->setShortcut(QKeySequence::Redo);
  edit->addAction(undo);
  edit->addAction(redo);
  edit->addSeparator();
  QAction* add = edit->addAction(QStringLiteral("&Add Entry"), this, [this] { add_entry(); });
  add->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)});
  QAction* remove =
      edit->addAction(QStringLiteral("&Delete Entry"), this, [this] { delete_selected(); });
  remove->setShortcut(QKeySequence::Delete);
  // With this context the key works only while a table, or a widget inside it, has the focus. In
  // the filter box Delete still removes a character. For this the action must be added to the
  // views themselves, as the loop below does.
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  for (const PaneWidgets& pane : panes_) pane.view->addAction(remove);
  edit->addSeparator();
  QAction* find = edit->addAction(QStringLiteral("&Filter"), this, [this] {
    filter_->setFocus();
    filter_->selectAll();
  });
  find->setShortcut(QKeySequence::Find);
  QAction* next =
      edit->addAction(QStringLiteral("&Next Finding"), this, [this] { next_finding(); });
  next->setShortcut(QKeySequence(Qt::Key_F8));
}

// A tab widget without a current tab reports -1; that is taken as the first pane, so the result
// can always index panes_.
DictionaryWindow::Pane DictionaryWindow::current_pane() const {
  return static_cast<Pane>(std::max(0, tabs_->currentIndex()));
}

// Replaces the slot with a fresh reading of the same path and kind, then fills the tables it
// feeds. It leaves the undo stack alone; reload clears that once both files are in.
void DictionaryWindow::load(int file) {
  files_[file] = read_dictionary_file(files_[file].path, files_[file].kind);
  const DictionaryFile& read = files_[file];
  if (file == 0) {
    panes_[phrases].model->set_entries(read.check.phrases);
    panes_[words].model->set_entries(read.check.words);
  } else {
    panes_[common].model->set_entries(read.check.words);
  }
  show_file_state(file);
}

// Brings the panes of one file in line with its broken state: file 0 touches the phrases and words
// tabs, file 1 the common tab. A broken file makes its tables read-only and shows the reason with
// the button to start anew.
void DictionaryWindow::show_file_state(int file) {
  const DictionaryFile& read = files_[file];
  for (int i = 0; i < 3; ++i) {
    if (file_of(static_cast<Pane>(i)) != file) continue;
    PaneWidgets& pane = panes_[i];
    pane.model->set_read_only(read.broken.has_value());
    pane.broken->setVisible(read.broken.has_value());
    pane.start_new->setVisible(read.broken.has_value());
    if (read.broken)
      pane.broken->setText(file_name(read.path) +
                           QStringLiteral(" cannot be edited and is kept as it is:\n") +
                           qt(*read.broken));
  }
}

void DictionaryWindow::reload() {
  load(0);
  load(1);
  // The commands on the stack were made against the rows just replaced, so undoing one now would
  // change the wrong entries.
  undo_->clear();
  undo_->setClean();
  check_now();
}

// The common file has no phrases pane, so its phrases are given as an empty list; callers can then
// pass both tables to the checker and the writer without treating that file apart.
std::vector<EditedEntry> DictionaryWindow::entries_of(int file, TableName table) const {
  if (file == 1)
    return table == TableName::words ? panes_[common].model->entries() : std::vector<EditedEntry>{};
  return panes_[table == TableName::phrases ? phrases : words].model->entries();
}

// Compares the tables with the entries as read, in order, so an edit that was undone or typed back
// does not count. The touched flag comes first because copying and comparing a large table is
// costly. A broken file is never modified, which also keeps save_file from writing it.
bool DictionaryWindow::file_modified(int file) const {
  const DictionaryFile& read = files_[file];
  if (read.broken) return false;
  const bool touched = file == 1
                           ? panes_[common].model->touched()
                           : panes_[phrases].model->touched() || panes_[words].model->touched();
  if (!touched) return false;
  for (const TableName table : {TableName::phrases, TableName::words}) {
    // entries_of gives no phrases here, so if the reading held any, the sizes would differ and the
    // file would look changed.
    if (file == 1 && table == TableName::phrases) continue;
    const auto now = entries_of(file, table);
    const auto& before = table == TableName::phrases ? read.check.phrases : read.check.words;
    if (now.size() != before.size()) return true;
    for (std::size_t i = 0; i < now.size(); ++i)
      if (now[i].key != before[i].key || now[i].value != before[i].value) return true;
  }
  return false;
}

bool DictionaryWindow::modified() const { return file_modified(0) || file_modified(1); }

void DictionaryWindow::schedule_check() {
  // The check reads the whole text a save would write: on a large dictionary a run of edits
  // (or a held key) is checked once, when it pauses.
  int rows = 0;
  for (const PaneWidgets& pane : panes_) rows += pane.model->rowCount();
  // Starting a running timer begins its wait again, so each edit puts the check off. With 20000
  // rows over the three panes the wait is 0 ms, with 20001 it is 400 ms.
  check_timer_->start(rows > kCheckedAtOnce ? 400 : 0);
}

// Rebuilds all findings from nothing. jumps_, lines_ and the list widget get one item per finding
// in the same order, so a list row is also an index into the other two. File 0 must go first: its
// check decides which common words are hidden by remembered ones.
void DictionaryWindow::check_now() {
  // A direct call, as from reload or save, makes a waiting check needless.
  check_timer_->stop();
  jumps_.clear();
  lines_.clear();
  findings_->clear();
  std::size_t errors = 0;
  std::size_t warnings = 0;
  FileCheck remembered_check;
  for (int file = 0; file < 2; ++file) {
    const DictionaryFile& read = files_[file];
    std::string text;
    FileCheck check;
    // An unchanged or broken file uses the check made when it was read. This is a copy, so the
    // findings added below do not pile up in files_ from one run to the next.
    if (read.broken || !file_modified(file)) {
      text = read.original;
      check = read.check;
      // Which common words are hidden depends on the remembered tables as they stand now, edits
      // included, so it is worked out anew even though this file did not change.
      if (!read.broken && file == 1)
        check_hidden_common_words(remembered_check, files_[0].path, check);
    } else {
      EditedCheck edited = check_edited(read, entries_of(file, TableName::phrases),
                                        entries_of(file, TableName::words),
                                        file == 1 ? &remembered_check : nullptr, files_[0].path);
      text = std::move(edited.text);
      check = std::move(edited.check);
    }
    // Hidden common words are told in file order, as --check tells them.
    std::stable_sort(
        check.findings.begin(), check.findings.end(),
        [](const Finding& a, const Finding& b) { return a.where.offset < b.where.offset; });
    // Comes after the sort, so that places[i] belongs to findings[i], and takes the very text that
    // was checked, since the offsets point into it.
    const auto places = places_of(text, check);
    std::array<std::unordered_map<std::string, QStringList>, 2> by_lower;
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
      const Finding& finding = check.findings[i];
      ++(finding.severity == Severity::error ? errors : warnings);
      const QString line = qt(format_finding(read.path, finding));
      lines_ << line;
      Jump jump;
      // A finding tied to no table keeps pane -1: it is listed and counted, but there is no row to
      // jump to.
      if (places[i].table) {
        const int table = static_cast<int>(*places[i].table);
        by_lower[table][places[i].lower] << qt(finding.message);
        jump.pane = file == 1 ? common : (*places[i].table == TableName::phrases ? phrases : words);
        jump.lower = places[i].lower;
      }
      jumps_.push_back(std::move(jump));
      findings_->addItem(line);
    }
    if (file == 0) {
      panes_[phrases].model->set_findings(by_lower[static_cast<int>(TableName::phrases)]);
      panes_[words].model->set_findings(by_lower[static_cast<int>(TableName::words)]);
      // The check is moved away last, after its findings were used, and serves the common file on
      // the next round.
      remembered_check = std::move(check);
    } else {
      panes_[common].model->set_findings(by_lower[static_cast<int>(TableName::words)]);
    }
  }
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
  };
  // One error and two warnings read "1 error, 2 warnings (F8: next finding)".
  count_->setText(errors + warnings == 0
                      ? QStringLiteral("No findings")
                      : counted(errors, "error", "errors") + QStringLiteral(", ") +
                            counted(warnings, "warning", "warnings") +
                            QStringLiteral(" (F8: next finding)"));
}

QStringList DictionaryWindow::finding_lines() const { return lines_; }

void DictionaryWindow::jump_to_finding(int index) {
  if (index < 0 || index >= static_cast<int>(jumps_.size())) return;
  findings_->setCurrentRow(index);
  const Jump& jump = jumps_[static_cast<std::size_t>(index)];
  // The finding is still selected in the list before this return, so next_finding moves past it
  // rather than sticking there.
  if (jump.pane < 0) return;
  PaneWidgets& pane = panes_[jump.pane];
  const int row = pane.model->row_of(jump.lower);
  // The entry can be gone when it was deleted or renamed and the delayed check has not run yet.
  if (row < 0) return;
  tabs_->setCurrentIndex(jump.pane);
  QModelIndex at = pane.filter->mapFromSource(pane.model->index(row, DictionaryModel::english));
  // An invalid index means the filter hides the row. Clearing the box runs apply_filter at once
  // through textChanged, so the second mapping finds it.
  if (!at.isValid()) {
    filter_->clear();
    at = pane.filter->mapFromSource(pane.model->index(row, DictionaryModel::english));
  }
  pane.view->setCurrentIndex(at);
  pane.view->scrollTo(at);
  pane.view->setFocus();
}

void DictionaryWindow::next_finding() {
  if (jumps_.empty()) return;
  // With nothing selected the current row is -1, which leads to finding 0; after the last one it
  // wraps, so with five findings row 4 goes to (4 + 1) % 5 = 0.
  jump_to_finding((findings_->currentRow() + 1) % static_cast<int>(jumps_.size()));
}

void DictionaryWindow::apply_filter(const QString& text) {
  // All panes get the text, not just the one in front, so the box holds true for whichever tab is
  // opened next.
  for (PaneWidgets& pane : panes_) pane.filter->set_needle(text);
}

void DictionaryWindow::add_entry() {
  PaneWidgets& pane = panes_[current_pane()];
  if (pane.model->read_only()) return;
  // A new entry is empty and would match no filter text; left filtered out, it would have no row
  // in the view to edit.
  filter_->clear();
  pane.model->add_entry(QString(), QString());
  // Takes the last source row to be the new one, so add_entry in the model must append.
  const QModelIndex at = pane.filter->mapFromSource(
      pane.model->index(pane.model->rowCount() - 1, DictionaryModel::english));
  pane.view->setFocus();
  pane.view->setCurrentIndex(at);
  pane.view->scrollTo(at);
  pane.view->edit(at);
}

void DictionaryWindow::delete_selected() {
  PaneWidgets& pane = panes_[current_pane()];
  if (pane.model->read_only()) return;
  std::vector<int> rows;
  // Selected rows are filter rows. They are all mapped to source rows before anything is removed,
  // as a removal would shift them.
  for (const QModelIndex& index : pane.view->selectionModel()->selectedRows())
    rows.push_back(pane.filter->mapToSource(index).row());
  // With no whole row selected, the row of the current cell is deleted instead.
  if (rows.empty() && pane.view->currentIndex().isValid())
    rows.push_back(pane.filter->mapToSource(pane.view->currentIndex()).row());
  pane.model->remove_rows(std::move(rows));
}

// True means nothing is left to write, whether the file was saved or had no changes; any_saved is
// set only by a real write, so the caller knows whether to rebuild the store.
bool DictionaryWindow::save_file(int file, bool& any_saved) {
  DictionaryFile& target = files_[file];
  if (!file_modified(file)) return true;
  const std::string text =
      write_dictionary(target.kind, target.original, entries_of(file, TableName::phrases),
                       entries_of(file, TableName::words));
  // The last argument says whether to write over a file that changed on disk. The first try does
  // not; it becomes true only after the user answers Yes below.
  SaveResult result = save_dictionary_file(target, text, false);
  if (result.outcome == SaveOutcome::changed_on_disk) {
    QMessageBox::StandardButton choice =
        ask(QStringLiteral("Save"),
            file_name(target.path) +
                QStringLiteral(" was changed on disk since it was opened here.\n\n"
                               "Yes: overwrite it with the tables shown here.\n"
                               "No: read it again from disk, dropping the changes made here.\n"
                               "Cancel: do neither."),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (choice == QMessageBox::Yes) {
      result = save_dictionary_file(target, text, true);
    } else if (choice == QMessageBox::No) {
      load(file);
      return false;
    } else {
      return false;
    }
  }
  // Judges whichever try came last, the first or the forced one.
  if (result.outcome != SaveOutcome::saved) {
    // Both values go in with one arg call, so a "%2" within a file name is not taken for the
    // second placeholder.
    warn(QStringLiteral("Save"),
         QStringLiteral("%1 was not saved; the file is as it was.\n\n%2")
             .arg(file_name(target.path), qt(printable_keeping_lines(result.message))));
    return false;
  }
  any_saved = true;
  return true;
}

bool DictionaryWindow::save() {
  bool any_saved = false;
  // Both files are tried, each into its own variable: joining the calls with && would skip the
  // common words whenever the first file failed.
  const bool first = save_file(0, any_saved);
  const bool second = save_file(1, any_saved);
  if (any_saved) {
    _reload_store();
    if (on_saved) on_saved();
  }
  // One stack covers both files, so it counts as clean only when neither has anything left to
  // write.
  if (first && second) undo_->setClean();
  check_now();
  return first && second;
}

void DictionaryWindow::start_new_file(Pane pane) {
  const int file = file_of(pane);
  // The menu offers this for any pane, so a file that reads well must be turned away here, before
  // it is set aside.
  if (!files_[file].broken) return;
  // The full name is needed: inside the class, the member of the same name hides the free
  // function.
  if (const auto error = vyrnak::app::start_new_file(files_[file])) {
    warn(QStringLiteral("Start a New File"), qt(*error));
    return;
  }
  show_file_state(file);
  check_now();
}

void DictionaryWindow::closeEvent(QCloseEvent* event) {
  if (modified()) {
    const QMessageBox::StandardButton choice =
        ask(QStringLiteral("Dictionary"), QStringLiteral("Save the changes before closing?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // A save that fails, or is cancelled at its own question, keeps the window open with the edits
    // still in it.
    if (choice == QMessageBox::Cancel || (choice == QMessageBox::Save && !save())) {
      event->ignore();
      return;
    }
    // The window is only hidden, so without this the discarded edits would still be there when it
    // is shown again.
    if (choice == QMessageBox::Discard) reload();
  }
  event->accept();
}

}  // namespace vyrnak::app
