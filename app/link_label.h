// A one-line link: opened by a left click, or from the keyboard with Return, Enter or Space
// once Tab has reached it; shown with the theme's link colour and a hand pointer, and known
// to screen readers as a link.
#pragma once

#include <QLabel>

namespace vyrnak::app {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  LinkLabel(const QString& text, QWidget* parent);

 signals:
  void activated();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vyrnak::app
