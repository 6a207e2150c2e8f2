/*
 * Makes a text label act as a link: a left press, or Return, Enter or Space without modifiers,
 * emits activated(), and what opens is up to the connected slot. Other keys and buttons go on to
 * QLabel, and a focus frame is drawn over the text while the label has the focus.
 */
#include "link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "readable_colours.h"

namespace vyrnak::app {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  keep_readable(this, ReadableRole::link);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Enter on the number pad carries KeypadModifier, so that bit is masked out; with Ctrl, Alt
      // or Shift held the key goes to QLabel.
      if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit activated();
        return;
      }
      break;
    default: break;
  }
  QLabel::keyPressEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit activated();
    return;
  }
  QLabel::mousePressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // Where the keyboard is, as on a button.
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

}  // namespace vyrnak::app
