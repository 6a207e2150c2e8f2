// One table of a dictionary (remembered phrases, remembered words or common words) for a
// table view: English key, Vyrnak Roman value, its runes and its findings. Every edit goes
// through the undo stack. No widget per row: a view asks for the rows it shows.
#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

#include "vyrnak/dictionary.h"

class QUndoStack;

namespace vyrnak::app {

class DictionaryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { english = 0, roman = 1, runes = 2, findings = 3, column_count = 4 };

  DictionaryModel(TableName table, QUndoStack* undo, QObject* parent = nullptr);

  TableName table() const { return table_; }
  void set_entries(const std::vector<TableEntry>& entries);
  std::vector<EditedEntry> entries() const;
  void set_read_only(bool read_only) { read_only_ = read_only; }
  // Whether any edit was made (and maybe undone) since set_entries.
  bool touched() const { return touched_; }
  bool read_only() const { return read_only_; }

  // The findings of each entry, by lower-case key; rows without any get none.
  void set_findings(const std::unordered_map<std::string, QStringList>& by_lower);
  // The first row whose key has this lower-case form, or -1.
  int row_of(const std::string& lower) const;

  // Whether the key or the value holds needle (already lower-case).
  bool matches(int row, const QString& needle) const;

  // Edits, undoable.
  void add_entry(const QString& key, const QString& value);
  void remove_rows(std::vector<int> rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  void edited();

 private:
  struct Row {
    QString key;
    QString value;
    QString key_lower;
    QString value_lower;
    QStringList findings;
  };
  friend class SetCellCommand;
  friend class InsertRowsCommand;
  friend class RemoveRowsCommand;
  void put_cell(int row, int column, const QString& text);
  void put_rows(const std::vector<std::pair<int, Row>>& rows);  // ascending rows
  void take_rows(const std::vector<int>& rows);                 // ascending rows
  static Row make_row(const QString& key, const QString& value);

  TableName table_;
  QUndoStack* undo_;
  std::vector<Row> rows_;
  bool read_only_ = false;
  bool touched_ = false;
};

// Rows whose key or value holds the filter text, letter case aside. A new text resets the
// views at once rather than telling them of each row that comes or goes, which with a large
// table costs more than the filter itself; so does a row added or removed in the table.
class DictionaryFilter : public QAbstractProxyModel {
 public:
  explicit DictionaryFilter(QObject* parent = nullptr) : QAbstractProxyModel(parent) {}
  void setSourceModel(QAbstractItemModel* model) override;
  void set_needle(const QString& text);

  QModelIndex mapToSource(const QModelIndex& proxy) const override;
  QModelIndex mapFromSource(const QModelIndex& source) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;

 private:
  void refilter();
  DictionaryModel* table() const { return static_cast<DictionaryModel*>(sourceModel()); }

  QString needle_;
  std::vector<int> shown_;      // source rows, in order; all of them when the needle is empty
  std::vector<int> proxy_row_;  // per source row: its row here, or -1
};

}  // namespace vyrnak::app
