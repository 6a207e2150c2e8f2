// The zoom of the two text boxes: both at one size, in steps from 50 % to 400 %, kept in the
// state store. Only the font's size changes, so the rune font the window added stays in use.
#pragma once

#include <QList>
#include <QObject>

class QPlainTextEdit;

namespace vyrnak::app {

class StateStore;

// The zoom steps, in percent, smallest first: 50 … 100 … 400.
const QList<int>& zoom_steps();

class BoxZoom : public QObject {
  Q_OBJECT

 public:
  // Takes the boxes' present size as 100 % and applies the kept zoom. Ctrl+wheel over either
  // box zooms both.
  BoxZoom(QPlainTextEdit* first, QPlainTextEdit* second, StateStore& store, QObject* parent);

  int percent() const { return percent_; }
  void zoom_in();
  void zoom_out();
  void actual_size();
  // The nearest step to percent; kept in the store.
  void set_percent(int percent);

 signals:
  void changed(int percent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();

  QList<QPlainTextEdit*> boxes_;
  double base_point_size_;
  StateStore& store_;
  int percent_ = 100;
  int wheel_turned_ = 0;  // eighths of a degree not yet spent on a step
};

}  // namespace vyrnak::app
