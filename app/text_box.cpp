#include "text_box.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <utility>

namespace vyrnak::app {
namespace {

// Marks a U+2028 of the document that stands for a U+2029.
constexpr int PARAGRAPH_SEPARATOR_PROPERTY = QTextFormat::UserProperty + 0x2029;

bool holds_separator(const QString& text) {
  return text.contains(QChar::ParagraphSeparator) || text.contains(QChar::LineSeparator);
}

// One undo step that swaps the whole content with the text it keeps: undone, it puts back the
// replaced text and keeps the replacement for redo.
class ReplacementUndo : public QAbstractUndoItem {
 public:
  ReplacementUndo(QTextDocument* document, QString kept, std::shared_ptr<qsizetype> held)
      : document_(document), kept_(std::move(kept)), held_(std::move(held)) {
    *held_ += kept_.size();
  }
  ~ReplacementUndo() override { *held_ -= kept_.size(); }
  void undo() override { swap(); }
  void redo() override { swap(); }

 private:
  void swap() {
    QString current = text_as_typed(*document_);
    QTextCursor cursor(document_);
    cursor.select(QTextCursor::Document);
    insert_as_typed(cursor, kept_);
    *held_ += current.size() - kept_.size();
    kept_ = std::move(current);
  }

  QTextDocument* document_;
  QString kept_;
  std::shared_ptr<qsizetype> held_;
};

bool is_return(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

void insert_as_typed(QTextCursor& cursor, const QString& text) {
  // Explicit formats: a character typed after a marked separator would otherwise inherit
  // the mark.
  QTextCharFormat plain = cursor.charFormat();
  plain.clearProperty(PARAGRAPH_SEPARATOR_PROPERTY);
  QTextCharFormat marked = plain;
  marked.setProperty(PARAGRAPH_SEPARATOR_PROPERTY, true);

  cursor.beginEditBlock();
  if (cursor.hasSelection()) cursor.removeSelectedText();
  const qsizetype size = text.size();
  qsizetype start = 0;
  while (start < size) {
    qsizetype separator = text.indexOf(QChar::ParagraphSeparator, start);
    if (separator < 0) separator = size;
    if (separator > start) cursor.insertText(text.mid(start, separator - start), plain);
    qsizetype end = separator;
    while (end < size && text[end] == QChar::ParagraphSeparator) ++end;
    if (end > separator) cursor.insertText(QString(end - separator, QChar::LineSeparator), marked);
    start = end;
  }
  cursor.endEditBlock();
}

QString text_as_typed(const QTextDocument& document, int from, int to) {
  QString raw = document.toRawText();  // block breaks as U+2029, nothing else changed
  const int length = static_cast<int>(raw.size());
  if (to < 0 || to > length) to = length;
  from = std::clamp(from, 0, to);
  QString text = from == 0 && to == length ? std::move(raw) : raw.mid(from, to - from);
  raw = QString();
  const bool has_line_separator = text.contains(QChar::LineSeparator);
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  if (!has_line_separator) return text;
  for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().hasProperty(PARAGRAPH_SEPARATOR_PROPERTY)) continue;
      const int first = std::max(fragment.position(), from);
      const int last = std::min(fragment.position() + fragment.length(), to);
      for (int at = first; at < last; ++at)
        if (text[at - from] == QChar::LineSeparator) text[at - from] = QChar::ParagraphSeparator;
    }
  }
  return text;
}

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  stored_ = document()->characterCount();
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int /*from*/, int /*removed*/, int added) { stored_ += added; });
}

QSize TextBox::sizeHint() const {
  const QMargins frame = contentsMargins();
  const int document_margin = static_cast<int>(2 * document()->documentMargin());
  const int height =
      16 * fontMetrics().lineSpacing() + document_margin + frame.top() + frame.bottom();
  return {QPlainTextEdit::sizeHint().width(), height};
}

QSize TextBox::minimumSizeHint() const {
  // One line: on a small or scaled screen the window keeps all its controls in sight.
  const QMargins frame = contentsMargins();
  const int document_margin = static_cast<int>(2 * document()->documentMargin());
  const int height = fontMetrics().lineSpacing() + document_margin + frame.top() + frame.bottom();
  return {QPlainTextEdit::minimumSizeHint().width(), height};
}

QString TextBox::typed_text() const { return text_as_typed(*document()); }

qsizetype TextBox::history_held() const {
  return std::max<qsizetype>(0, stored_ - document()->characterCount()) + *held_by_steps_;
}

void TextBox::replace_all(const QString& text) {
  begin_replacement();
  append_replacement(text);
  end_replacement();
}

void TextBox::begin_replacement() {
  QTextDocument* doc = document();
  pieces_ = 0;
  replaced_.reset();
  // After the replacement the history also holds the text replaced now.
  if (history_cap_ > 0 && history_held() + doc->characterCount() > history_cap_) {
    // The document's own history would keep the replaced text in its store for good: the
    // history is dropped, a fresh store holds the new text, and one undo step the old one.
    replaced_ = typed_text();
    // Marks go first: clearing the document with their cursors on it, a handler of its
    // change that drops them leaves the document pointing at freed cursors.
    setExtraSelections({});
    doc->setUndoRedoEnabled(false);
    doc->clear();
  }
}

void TextBox::append_replacement(const QString& piece) {
  QTextCursor cursor(document());
  if (replaced_) {
    cursor.movePosition(QTextCursor::End);
    insert_as_typed(cursor, piece);
  } else if (pieces_ == 0) {
    cursor.select(QTextCursor::Document);
    insert_as_typed(cursor, piece);
  } else {
    // Later pieces join the first one's edit: one undo step for the whole replacement.
    cursor.movePosition(QTextCursor::End);
    cursor.joinPreviousEditBlock();
    insert_as_typed(cursor, piece);
    cursor.endEditBlock();
  }
  ++pieces_;
}

void TextBox::end_replacement() {
  if (pieces_ == 0) append_replacement(QString());
  pieces_ = 0;
  if (!replaced_) return;
  QTextDocument* doc = document();
  doc->setUndoRedoEnabled(true);
  stored_ = doc->characterCount();
  doc->appendUndoItem(new ReplacementUndo(doc, std::move(*replaced_), held_by_steps_));
  replaced_.reset();
}

void TextBox::start_with(const QString& text) {
  QTextDocument* doc = document();
  setExtraSelections({});  // as in replace_all
  doc->setUndoRedoEnabled(false);
  doc->clear();
  QTextCursor cursor(doc);
  insert_as_typed(cursor, text);
  doc->setUndoRedoEnabled(true);
  stored_ = doc->characterCount();
  moveCursor(QTextCursor::Start);
}

void TextBox::insert_typed(const QString& text) {
  QTextCursor cursor = textCursor();
  insert_as_typed(cursor, text);
  setTextCursor(cursor);
  ensureCursorVisible();
  keep_history_under_cap();
}

void TextBox::keep_history_under_cap() {
  if (history_cap_ <= 0 || history_held() <= history_cap_) return;
  // Pastes replacing large selections: the history goes, the text and the caret stay.
  QTextDocument* doc = document();
  doc->setUndoRedoEnabled(false);
  doc->setUndoRedoEnabled(true);
  stored_ = doc->characterCount();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool is_tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  if (is_tab && (modifiers & Qt::ControlModifier) &&
      !(modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier))) {
    const bool forward = event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    QWidget::focusNextPrevChild(forward);  // past the box's own Tab handling
    return;
  }
  if (isReadOnly()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (is_return(event) && modifiers == Qt::ShiftModifier) {
    insert_typed(QStringLiteral("\n"));  // not the line separator Qt would type
    return;
  }
  if (holds_separator(event->text())) {
    insert_typed(event->text());
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TextBox::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  if (isReadOnly() || !event->preeditString().isEmpty() || !holds_separator(commit)) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // The replacement the input method asks for first, then the committed text as typed.
  QInputMethodEvent rest(QString(), event->attributes());
  rest.setCommitString(QString(), event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&rest);
  insert_typed(commit);
  event->accept();
}

QMimeData* TextBox::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  data->setText(text_as_typed(*document(), cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

bool TextBox::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText() || QPlainTextEdit::canInsertFromMimeData(source);
}

void TextBox::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || source == nullptr) return;
  if (!source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  insert_typed(source->text());
}

}  // namespace vyrnak::app
