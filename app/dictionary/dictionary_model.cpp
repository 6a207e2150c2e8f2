/*
 * Holds one table as editable rows with undo, and a searchable view over them. setData, add_entry
 * and remove_rows change nothing themselves: they push a command, QUndoStack runs its redo at
 * once, and that leads to put_cell, put_rows or take_rows, which alter the rows and emit edited.
 * Commands name rows by number, which stays right because the stack undoes and redoes in order.
 * DictionaryFilter keeps its own row numbers on top and rebuilds them when rows are inserted,
 * removed or reset.
 */
#include "dictionary/dictionary_model.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

#include "vyrnak/runedata.h"
#include "vyrnak/text.h"

namespace vyrnak::app {

class SetCellCommand : public QUndoCommand {
 public:
  SetCellCommand(DictionaryModel* model, int row, int column, QString before, QString after)
      : model_(model),
        row_(row),
        column_(column),
        before_(std::move(before)),
        after_(std::move(after)) {
    setText(column == DictionaryModel::english ? QStringLiteral("Edit English")
                                               : QStringLiteral("Edit Vyrnak Roman"));
  }
  void redo() override { model_->put_cell(row_, column_, after_); }
  void undo() override { model_->put_cell(row_, column_, before_); }

 private:
  DictionaryModel* model_;
  int row_, column_;
  QString before_, after_;
};

// Each row is paired with the number it has once all are inserted, in rising order; put_rows and
// take_rows both rely on that order.
class InsertRowsCommand : public QUndoCommand {
 public:
  InsertRowsCommand(DictionaryModel* model, std::vector<std::pair<int, DictionaryModel::Row>> rows,
                    QString text)
      : model_(model), rows_(std::move(rows)) {
    setText(std::move(text));
  }
  void redo() override { model_->put_rows(rows_); }
  void undo() override {
    std::vector<int> at;
    for (const auto& [row, content] : rows_) at.push_back(row);
    model_->take_rows(at);
  }

 private:
  DictionaryModel* model_;
  std::vector<std::pair<int, DictionaryModel::Row>> rows_;
};

DictionaryModel::DictionaryModel(TableName table, QUndoStack* undo, QObject* parent)
    : QAbstractTableModel(parent), table_(table), undo_(undo) {}

// The lower-case copies spare matches a conversion for each row and search; put_cell has to renew
// them with the text.
DictionaryModel::Row DictionaryModel::make_row(const QString& key, const QString& value) {
  return {key, value, key.toLower(), value.toLower(), {}};
}

// Loads without an undo step and without emitting edited. Commands already on the stack name rows
// of the former table, so they must not be run after a load.
void DictionaryModel::set_entries(const std::vector<TableEntry>& entries) {
  beginResetModel();
  touched_ = false;
  rows_.clear();
  rows_.reserve(entries.size());
  for (const TableEntry& entry : entries)
    rows_.push_back(
        make_row(QString::fromStdString(entry.key), QString::fromStdString(entry.value)));
  endResetModel();
}

std::vector<EditedEntry> DictionaryModel::entries() const {
  std::vector<EditedEntry> out;
  out.reserve(rows_.size());
  for (const Row& row : rows_) out.push_back({row.key.toStdString(), row.value.toStdString()});
  return out;
}

// Matches keys with text::to_lower, the same folding that places_of uses, so rows that repeat a
// key share its findings. A row whose key is not in by_lower loses its earlier ones. edited is not
// emitted, so a check run after an edit can store its result here without setting off another.
void DictionaryModel::set_findings(const std::unordered_map<std::string, QStringList>& by_lower) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    QStringList found;
    if (!by_lower.empty()) {
      const auto it = by_lower.find(text::to_lower(row.key.toStdString()));
      if (it != by_lower.end()) found = it->second;
    }
    if (found != row.findings) {
      row.findings = std::move(found);
      const QModelIndex cell = index(static_cast<int>(i), findings);
      emit dataChanged(cell, cell);
    }
  }
}

int DictionaryModel::row_of(const std::string& lower) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (text::to_lower(rows_[i].key.toStdString()) == lower) return static_cast<int>(i);
  return -1;
}

// needle must already be in lower case, as set_needle makes it. Runes and findings are not
// searched.
bool DictionaryModel::matches(int row, const QString& needle) const {
  const Row& r = rows_[static_cast<std::size_t>(row)];
  return r.key_lower.contains(needle) || r.value_lower.contains(needle);
}

void DictionaryModel::add_entry(const QString& key, const QString& value) {
  const int at = static_cast<int>(rows_.size());
  undo_->push(
      new InsertRowsCommand(this, {{at, make_row(key, value)}}, QStringLiteral("Add Entry")));
}

void DictionaryModel::remove_rows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return;
  // The contents are copied before the push, since the push takes the rows out at once.
  std::vector<std::pair<int, Row>> taken;
  for (const int row : rows) taken.emplace_back(row, rows_[static_cast<std::size_t>(row)]);
  // Removing is inserting undone.
  class Remove : public QUndoCommand {
   public:
    Remove(DictionaryModel* model, std::vector<std::pair<int, Row>> rows)
        : insert_(model, std::move(rows), {}) {
      setText(QStringLiteral("Delete Entry"));
    }
    void redo() override { insert_.undo(); }
    void undo() override { insert_.redo(); }

   private:
    InsertRowsCommand insert_;
  };
  undo_->push(new Remove(this, std::move(taken)));
}

void DictionaryModel::put_cell(int row, int column, const QString& text) {
  touched_ = true;
  Row& r = rows_[static_cast<std::size_t>(row)];
  if (column == english) {
    r.key = text;
    r.key_lower = text.toLower();
  } else {
    r.value = text;
    r.value_lower = text.toLower();
  }
  // The whole row is reported, because the runes are worked out from the Roman cell.
  emit dataChanged(index(row, 0), index(row, column_count - 1));
  emit edited();
}

void DictionaryModel::put_rows(const std::vector<std::pair<int, Row>>& rows) {
  touched_ = true;
  // Rising order makes each number valid in turn. To put B and D back into A, C at 1 and 3, B at 1
  // gives A, B, C and D at 3 completes it; D first would lie past the end.
  for (const auto& [row, content] : rows) {
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, content);
    endInsertRows();
  }
  emit edited();
}

void DictionaryModel::take_rows(const std::vector<int>& rows) {
  touched_ = true;
  // From last to first, so that a removal does not shift the numbers still to come: taking 1 and 3
  // from A, B, C, D removes D, then B.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    beginRemoveRows({}, *it, *it);
    rows_.erase(rows_.begin() + *it);
    endRemoveRows();
  }
  emit edited();
}

int DictionaryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DictionaryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant DictionaryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case english: return row.key;
    case roman: return row.value;
    case runes: return QString::fromStdString(roman_to_runes_block(row.value.toStdString()));
    case findings:
      return row.findings.join(role == Qt::ToolTipRole ? QStringLiteral("\n")
                                                       : QStringLiteral("; "));
    default: return {};
  }
}

QVariant DictionaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  switch (section) {
    case english:
      return table_ == TableName::phrases ? QStringLiteral("English phrase")
                                          : QStringLiteral("English word");
    case roman: return QStringLiteral("Vyrnak Roman");
    case runes: return QStringLiteral("Runes");
    case findings: return QStringLiteral("Findings");
    default: return {};
  }
}

Qt::ItemFlags DictionaryModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!read_only_ && (index.column() == english || index.column() == roman))
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool DictionaryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The flags hold back editors, but setData can be called directly, so read-only is tested here
  // too.
  if (read_only_ || role != Qt::EditRole || !index.isValid()) return false;
  if (index.column() != english && index.column() != roman) return false;
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const QString before = index.column() == english ? row.key : row.value;
  const QString after = value.toString();
  // Confirming a cell without changing it adds no undo step.
  if (before == after) return false;
  undo_->push(new SetCellCommand(this, index.row(), index.column(), before, after));
  return true;
}

void DictionaryFilter::setSourceModel(QAbstractItemModel* model) {
  QAbstractProxyModel::setSourceModel(model);
  // One inserted or removed row can shift the numbers after it in both maps, so views are told of
  // a full reset.
  const auto reset = [this] {
    beginResetModel();
    refilter();
    endResetModel();
  };
  connect(model, &QAbstractItemModel::modelReset, this, reset);
  connect(model, &QAbstractItemModel::rowsInserted, this, reset);
  connect(model, &QAbstractItemModel::rowsRemoved, this, reset);
  // An edit is passed on without filtering again, so a row that stops matching the needle stays
  // visible until the next refilter instead of vanishing while it is edited. Hidden rows are
  // skipped.
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
            for (int row = first.row(); row <= last.row(); ++row) {
              const QModelIndex from = mapFromSource(first.siblingAtRow(row));
              if (!from.isValid()) continue;
              emit dataChanged(from, index(from.row(), last.column()), roles);
            }
          });
  reset();
}

void DictionaryFilter::set_needle(const QString& text) {
  const QString needle = text.toLower();
  if (needle == needle_) return;
  needle_ = needle;
  beginResetModel();
  refilter();
  endResetModel();
}

// Fills two maps: shown_ leads from a view row to its table row, and proxy_row_ leads back, with
// -1 for a hidden row. When rows 1 and 3 of four match, shown_ is {1, 3} and proxy_row_ is {-1, 0,
// -1, 1}. Views hold the old numbers, so a call belongs between beginResetModel and endResetModel.
void DictionaryFilter::refilter() {
  shown_.clear();
  const int rows = table() ? table()->rowCount() : 0;
  proxy_row_.assign(static_cast<std::size_t>(rows), -1);
  for (int row = 0; row < rows; ++row) {
    if (!needle_.isEmpty() && !table()->matches(row, needle_)) continue;
    proxy_row_[static_cast<std::size_t>(row)] = static_cast<int>(shown_.size());
    shown_.push_back(row);
  }
}

QModelIndex DictionaryFilter::mapToSource(const QModelIndex& proxy) const {
  if (!proxy.isValid() || proxy.row() >= static_cast<int>(shown_.size())) return {};
  return sourceModel()->index(shown_[static_cast<std::size_t>(proxy.row())], proxy.column());
}

// A row hidden by the needle gives an invalid index, which the dataChanged handler tests for.
QModelIndex DictionaryFilter::mapFromSource(const QModelIndex& source) const {
  if (!source.isValid() || source.row() >= static_cast<int>(proxy_row_.size())) return {};
  const int row = proxy_row_[static_cast<std::size_t>(source.row())];
  return row < 0 ? QModelIndex() : createIndex(row, source.column());
}

QModelIndex DictionaryFilter::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
    return {};
  return createIndex(row, column);
}

QModelIndex DictionaryFilter::parent(const QModelIndex& /*child*/) const { return {}; }

int DictionaryFilter::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DictionaryFilter::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

}  // namespace vyrnak::app
