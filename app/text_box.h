// The window's multi-line text boxes. A QTextDocument stores every paragraph separator
// (U+2029) as a block break, the same as a line feed; these boxes keep a typed or pasted
// U+2029 as a U+2028 marked in its character format, so that reading the box, copying and
// dragging give back U+2029 and a line break stays a line feed.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;
class QTextCursor;
class QTextDocument;

namespace vyrnak::app {

// The undo history each of the two boxes keeps besides the one replacement that stays undoable, in
// UTF-16 code units (8 MiB): hundreds of replacements of page-sized texts stay undoable, while
// a text of megabytes never keeps more than its last replacement.
constexpr qsizetype OUTPUT_HISTORY_CAP = qsizetype(4) << 20;

// Inserts text at the cursor (replacing its selection) as one edit: U+2029 kept as above,
// everything else as QTextCursor::insertText does.
void insert_as_typed(QTextCursor& cursor, const QString& text);

// The text of document positions [from, to) (to < 0: the end): block breaks as line feeds,
// every other character, U+2028, U+2029 and no-break spaces included, as typed.
QString text_as_typed(const QTextDocument& document, int from = 0, int to = -1);

// A box 16 lines high that wraps at word boundaries. Shift+Return gives a plain line feed, as
// Return does; Tab types a tab, Ctrl+Tab and Ctrl+Shift+Tab move the focus on and back.
class TextBox : public QPlainTextEdit {
 public:
  explicit TextBox(QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The whole content as typed.
  QString typed_text() const;
  // Replaces the whole content as one undoable edit. With a history cap, the history is
  // dropped first when keeping the replaced text would take it over the cap.
  void replace_all(const QString& text);
  // replace_all in pieces, for a text too large to go in within one event-loop turn: begin,
  // each piece in order, then end. Meanwhile the box holds the pieces so far, and nothing else
  // may edit it; the content and the undo history at the end are those of replace_all.
  void begin_replacement();
  void append_replacement(const QString& piece);
  void end_replacement();
  // Holds text with an empty undo history and the caret at the start, as if just opened.
  void start_with(const QString& text);

  // At most this many UTF-16 code units of undo history besides the current text and the one
  // replacement that must stay undoable; 0: no cap.
  void set_history_cap(qsizetype code_units) { history_cap_ = code_units; }
  // The code units the document's text store holds beyond its current text (an upper bound):
  // what the history keeps alive.
  qsizetype history_held() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void insert_typed(const QString& text);
  void keep_history_under_cap();

  qsizetype history_cap_ = 0;
  // During a replacement in pieces: the pieces in so far, and the replaced text when its
  // history is dropped (the cap).
  qsizetype pieces_ = 0;
  std::optional<QString> replaced_;
  // Every character added to the document since its store was last emptied: the store only
  // grows while undo is on, so this bounds its size.
  qsizetype stored_ = 0;
  // The code units the undo steps of large replacements hold.
  std::shared_ptr<qsizetype> held_by_steps_ = std::make_shared<qsizetype>(0);
};

}  // namespace vyrnak::app
