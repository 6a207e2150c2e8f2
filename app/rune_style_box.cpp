/*
 * Gives the Rune Style box its own accessibility interface. The first box constructed installs a
 * factory, which builds the interface for objects of this class and returns null for others,
 * leaving them to Qt's other factories. The interface reads the combo box afresh at each call and
 * keeps no copy of its state.
 */
#include "rune_style_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace vyrnak::app {
namespace {

// Qt's own combo box interface, but with the accessible name as its name: the list and the
// text field as children, the value, and the action that opens the list.
class RuneStyleAccessible : public QAccessibleWidget {
 public:
  explicit RuneStyleAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return box()->currentText();
    return QAccessibleWidget::text(kind);
  }
  // The list is child 0 and the text field child 1, present only while the box is editable. child
  // and indexOfChild must keep to the same numbering.
  int childCount() const override { return box()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
    if (index == 1 && box()->isEditable())
      return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    if (child->object() == box()->view()) return 0;
    if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QLineEdit* edit = box()->lineEdit();
    // The point is in screen coordinates, so the field's rectangle is mapped to them first. A box
    // that is not editable has no line edit, and a point outside the field gives null.
    if (edit != nullptr && QRect(edit->mapToGlobal(QPoint()), edit->size()).contains(x, y))
      return child(1);
    return nullptr;
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return;
    // Both actions do the same: they close the list when it is open and open it otherwise.
    if (box()->view()->isVisible())
      box()->hidePopup();
    else
      box()->showPopup();
  }
  QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* rune_style_accessible(const QString& class_name, QObject* object) {
  // The cast below relies on this class name check, as the factory is asked about objects of other
  // classes too.
  if (class_name == QLatin1String(RuneStyleBox::staticMetaObject.className()) &&
      object != nullptr && object->isWidgetType())
    return new RuneStyleAccessible(static_cast<QComboBox*>(object));
  return nullptr;
}

}  // namespace

RuneStyleBox::RuneStyleBox(QWidget* parent) : QComboBox(parent) {
  // A local static is initialised once, so later boxes do not install the factory again.
  static const bool factory_installed = [] {
    QAccessible::installFactory(&rune_style_accessible);
    return true;
  }();
  static_cast<void>(factory_installed);
}

}  // namespace vyrnak::app
