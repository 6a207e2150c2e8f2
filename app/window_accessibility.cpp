/*
 * Supplies Qt's accessibility layer with interfaces for the status line, the link label and the
 * text box. A factory, registered once, is asked for each object and answers null for those it
 * leaves to others. The status line and the link get small subclasses of Qt's widget interface.
 * For a text box the factory first asks Qt for its usual interface, with a flag set so that the
 * nested request passes through, and then wraps the result. The wrapper forwards to that inner
 * interface and changes only the answer about text attributes.
 */
#include "window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPlainTextEdit>
#include <QStringList>

#include <algorithm>

#include "link_label.h"
#include "status_explanation.h"
#include "text_box.h"

namespace vyrnak::app {
namespace {

// The text is read from the widget at each query, so there is no copy to keep up to date. The
// downcast holds because the constructor accepts nothing but a StatusLine.
class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(StatusLine* line)
      : QAccessibleWidget(line, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name || t == QAccessible::Value)
      return static_cast<const StatusLine*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<const LinkLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  // A press emits the label's activated signal, so whatever is connected to it runs. Other names
  // go to the base class, whose actions actionNames also lists.
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      emit static_cast<LinkLabel*>(widget())->activated();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Qt's own interface of a text box with the lit words added to its text attributes: every
// call goes to Qt's, attributes() then says where a lit word begins and ends and gives its
// colours.
class LitTextAccessible : public QAccessibleInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  // The inner interface stays registered with Qt, and its id is kept so that the destructor can
  // have Qt remove and delete it, instead of deleting the pointer directly.
  LitTextAccessible(QPlainTextEdit* box, QAccessibleInterface* inner)
      : box_(box), inner_(inner), inner_id_(QAccessible::uniqueId(inner)) {}
  ~LitTextAccessible() override { QAccessible::deleteAccessibleInterface(inner_id_); }

  bool isValid() const override { return inner_->isValid(); }
  QObject* object() const override { return inner_->object(); }
  QWindow* window() const override { return inner_->window(); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    return inner_->relations(match);
  }
  QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
  QAccessibleInterface* childAt(int x, int y) const override { return inner_->childAt(x, y); }
  QAccessibleInterface* parent() const override { return inner_->parent(); }
  QAccessibleInterface* child(int index) const override { return inner_->child(index); }
  int childCount() const override { return inner_->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return inner_->indexOfChild(child);
  }
  QString text(QAccessible::Text t) const override { return inner_->text(t); }
  void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
  QRect rect() const override { return inner_->rect(); }
  QAccessible::Role role() const override { return inner_->role(); }
  QAccessible::State state() const override { return inner_->state(); }
  QColor foregroundColor() const override { return inner_->foregroundColor(); }
  QColor backgroundColor() const override { return inner_->backgroundColor(); }
  // The casts matter because each base class has its own address within this object, and the
  // caller turns the void pointer straight back into the interface asked for. The two text
  // interfaces are offered only where the inner one has them, since the forwarding methods use
  // them without a null check. Other types are answered by the inner interface itself.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && text_() != nullptr)
      return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface && editable_() != nullptr)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return inner_->interface_cast(type);
  }

  // QAccessibleTextInterface
  void selection(int index, int* start, int* end) const override {
    text_()->selection(index, start, end);
  }
  int selectionCount() const override { return text_()->selectionCount(); }
  void addSelection(int start, int end) override { text_()->addSelection(start, end); }
  void removeSelection(int index) override { text_()->removeSelection(index); }
  void setSelection(int index, int start, int end) override {
    text_()->setSelection(index, start, end);
  }
  int cursorPosition() const override { return text_()->cursorPosition(); }
  void setCursorPosition(int position) override { text_()->setCursorPosition(position); }
  QString text(int start, int end) const override { return text_()->text(start, end); }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    return text_()->textBeforeOffset(offset, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    return text_()->textAfterOffset(offset, type, start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    return text_()->textAtOffset(offset, type, start, end);
  }
  int characterCount() const override { return text_()->characterCount(); }
  QRect characterRect(int offset) const override { return text_()->characterRect(offset); }
  int offsetAtPoint(const QPoint& point) const override { return text_()->offsetAtPoint(point); }
  void scrollToSubstring(int start, int end) override { text_()->scrollToSubstring(start, end); }
  // Starts from the run Qt reports and narrows it at the borders of lit words. With a run of 0 to
  // 20 and a lit word from 5 to 9, offset 2 gives 0 to 5, offset 6 gives 5 to 9 with the lit
  // colours, and offset 12 gives 9 to 20.
  QString attributes(int offset, int* start, int* end) const override {
    QString attributes = text_()->attributes(offset, start, end);
    // The box can be destroyed before this interface; Qt's answer then stands as it is.
    if (box_.isNull()) return attributes;
    for (const QTextEdit::ExtraSelection& lit : box_->extraSelections()) {
      const int begin = lit.cursor.selectionStart();
      const int finish = lit.cursor.selectionEnd();
      // An empty selection lights nothing and would only split the run.
      if (begin >= finish) continue;
      if (offset < begin) {
        *end = std::min(*end, begin);
      } else if (offset >= finish) {
        *start = std::max(*start, finish);
      } else {
        *start = std::max(*start, begin);
        *end = std::min(*end, finish);
        // Where selections overlap, the later one in the list wins, because its colours replace
        // those already put in.
        attributes = with_colours(attributes, lit.format);
      }
    }
    return attributes;
  }

  // QAccessibleEditableTextInterface
  void deleteText(int start, int end) override { editable_()->deleteText(start, end); }
  void insertText(int offset, const QString& text) override {
    editable_()->insertText(offset, text);
  }
  void replaceText(int start, int end, const QString& text) override {
    editable_()->replaceText(start, end, text);
  }

 private:
  // Null when the inner interface has no such part; interface_cast keeps callers away in that
  // case.
  QAccessibleTextInterface* text_() const { return inner_->textInterface(); }
  QAccessibleEditableTextInterface* editable_() const { return inner_->editableTextInterface(); }

  // "key:value;" pairs as Qt writes them, the two colours replaced by the lit word's.
  static QString with_colours(const QString& attributes, const QTextCharFormat& format) {
    const auto rgb = [](const QColor& colour) {
      return QStringLiteral("rgb(%1,%2,%3)")
          .arg(colour.red())
          .arg(colour.green())
          .arg(colour.blue());
    };
    QStringList kept;
    // The old colours are left out and the new ones appended, so each key occurs once:
    // "color:rgb(0,0,0);font-size:10pt;" lit in black on yellow becomes
    // "font-size:10pt;background-color:rgb(255,255,0);color:rgb(0,0,0);".
    for (const QString& pair : attributes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString key = pair.section(QLatin1Char(':'), 0, 0).trimmed();
      if (key != QLatin1String("background-color") && key != QLatin1String("color")) kept << pair;
    }
    kept << QStringLiteral("background-color:") + rgb(format.background().color());
    kept << QStringLiteral("color:") + rgb(format.foreground().color());
    return kept.join(QLatin1Char(';')) + QLatin1Char(';');
  }

  QPointer<QPlainTextEdit> box_;
  QAccessibleInterface* inner_;
  QAccessible::Id inner_id_;
};

// True only during the nested query in window_factory. Without it that query would reach the
// factory again and wrap without end.
bool making_inner = false;

// Qt calls this with the object's class name and then with those of its base classes. Null means
// "not mine" and lets it go on to other factories and names.
QAccessibleInterface* window_factory(const QString& class_name, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (auto* line = qobject_cast<StatusLine*>(object)) return new StatusLineAccessible(line);
  if (auto* link = qobject_cast<LinkLabel*>(object)) return new LinkAccessible(link);
  // A box is taken only at the "QPlainTextEdit" step, the class whose interface is to be wrapped.
  auto* box = dynamic_cast<TextBox*>(object);
  if (box == nullptr || making_inner || class_name != QLatin1String("QPlainTextEdit"))
    return nullptr;
  // Qt's own interface, from the factories after this one.
  making_inner = true;
  QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
  making_inner = false;
  return inner != nullptr ? new LitTextAccessible(box, inner) : nullptr;
}

}  // namespace

// The static's initialiser runs once, so repeated calls do not register the factory again.
void install_window_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&window_factory);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace vyrnak::app
