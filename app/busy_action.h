// While a translation action runs the window takes no input: the busy pointer shows, and the
// clicks and keys the user made meanwhile, still queued when the action ends, are dropped
// rather than starting further actions.
#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace vyrnak::app {

// The busy pointer for the guard's lifetime: over every window of the program, or, given a
// window, over that one alone (so that a dialog opened meanwhile keeps the usual pointer), shown
// at once. The window may be gone by the end.
class BusyPointer {
 public:
  explicit BusyPointer(QWidget* window = nullptr);
  ~BusyPointer();
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  bool whole_program_;
  QPointer<QWidget> window_;
};

// While it lives, every click, key and wheel turn the program gets is dropped: for an action
// that keeps the event loop turning while it works.
class InputBlock {
 public:
  InputBlock();
  ~InputBlock();
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 private:
  QObject* dropper_;
};

// Delivers what is queued (timers excepted) and drops every click, key and wheel turn among it.
void drop_queued_input();

// Gives the memory that large texts leave freed in the heap back to the system.
void release_freed_memory();

// A translation action from start to end: the busy pointer, then the queued input dropped.
class BusyAction {
 public:
  BusyAction() = default;
  ~BusyAction() {
    try {
      drop_queued_input();
    } catch (...) {
      // Out of memory while the action's own failure unwinds: the input stays queued.
    }
  }
  BusyAction(const BusyAction&) = delete;
  BusyAction& operator=(const BusyAction&) = delete;

 private:
  BusyPointer pointer_;
};

// Return and Enter on the focused button press it, as Space does.
void press_on_return(QPushButton* button);

}  // namespace vyrnak::app
