// A row of widgets that wraps onto further lines when the width runs short, keeping their
// order. Each widget has a gap on each side; the widgets after the split point sit at the
// right end of their line, as after a stretch in a box layout, so a row that fits on one line
// looks exactly like one.
#pragma once

#include <QLayout>
#include <QList>

namespace vyrnak::app {

class FlowLayout : public QLayout {
 public:
  // gap: pixels on each side of each widget; line_gap: pixels between two lines.
  explicit FlowLayout(int gap, int line_gap);
  ~FlowLayout() override;

  // The widgets added from now on go to the right end of their line.
  void add_split() { split_ = static_cast<int>(items_.size()); }

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // The number of lines at a width (the layout's own rectangle).
  int lines_at(int width) const;

 private:
  // Places the items in rect (when apply) and returns the height used and the line count.
  int arrange(const QRect& rect, bool apply, int* lines = nullptr) const;

  QList<QLayoutItem*> items_;
  int split_ = -1;
  int gap_;
  int line_gap_;
};

}  // namespace vyrnak::app
