/*
 * Wraps items onto lines in one private pass, arrange(), so the height promised to the parent
 * layout and the places given later follow the same line breaks. heightForWidth() and lines_at()
 * run that pass without moving anything; setGeometry() runs it for real. The layout owns its
 * items, and the split index is kept in step when one is taken out.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace vyrnak::app {

FlowLayout::FlowLayout(int gap, int line_gap) : gap_(gap), line_gap_(line_gap) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

// Deletes the layout items; the widgets they stand for belong to their parent widget.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  // With a split at 3, taking item 1 moves the first right-hand item to index 2, so the split
  // follows it.
  if (split_ > index) --split_;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // The widest widget alone on a line; the height of one line, since the lines a width needs
  // come from heightForWidth (taking the height of one widget per line here would make the
  // window as tall as the row is at its narrowest, on every screen).
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width = std::max(width, item->sizeHint().width() + 2 * gap_);
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::sizeHint() const {
  // All on one line.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width() + 2 * gap_;
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::lines_at(int width) const {
  int lines = 0;
  arrange(QRect(0, 0, width, 0), false, &lines);
  return lines;
}

int FlowLayout::arrange(const QRect& rect, bool apply, int* line_count) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  struct Placed {
    QLayoutItem* item;
    QSize size;
    bool right;
  };
  QList<QList<Placed>> lines(1);
  int used = 0;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_[i];
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    const int width = size.width() + 2 * gap_;
    // A line takes its first item even when that is too wide, so no line is left empty. In an area
    // 200 wide, items of 90 with their gaps fit twice (180); the third would reach 270 and starts
    // a line.
    if (!lines.back().isEmpty() && used + width > area.width()) {
      lines.append(QList<Placed>());
      used = 0;
    }
    lines.back().append({item, size, split_ >= 0 && i >= split_});
    used += width;
  }
  int top = area.top();
  for (const QList<Placed>& line : lines) {
    int height = 0;
    for (const Placed& placed : line) height = std::max(height, placed.size.height());
    if (apply) {
      int left = area.left();
      // Starts at the area's right edge and backs off by all right-hand items, which are then
      // placed in order. With a gap of 4 and an edge at 300, items of 60 and 70 give 300 - 68 - 78
      // = 154, so they sit at 158 and 226.
      int right = area.left() + area.width();
      for (const Placed& placed : line)
        if (placed.right) right -= placed.size.width() + 2 * gap_;
      for (const Placed& placed : line) {
        int& x = placed.right ? right : left;
        const int y = top + (height - placed.size.height()) / 2;
        placed.item->setGeometry(QRect(QPoint(x + gap_, y), placed.size));
        x += placed.size.width() + 2 * gap_;
      }
    }
    top += height + line_gap_;
  }
  if (line_count != nullptr) *line_count = static_cast<int>(lines.size());
  // The loop added a line gap after the last line too, which is taken off again. Without items
  // there is still one line of height 0, so only the margins remain.
  return top - line_gap_ - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace vyrnak::app
