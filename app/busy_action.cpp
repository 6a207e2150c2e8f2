/*
 * Keeps user input away from a running action by means of Qt event filters. InputDropper swallows
 * input events. InputBlock keeps one installed on the application for its own lifetime, while
 * drop_queued_input installs one just long enough to empty the queue. At the end of a BusyAction
 * the queue is drained first and the pointer restored afterwards, since members are destroyed
 * after the destructor's body.
 */
#include "busy_action.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vyrnak::app {
namespace {

class InputDropper : public QObject {
 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        event->accept();  // no shortcut fires either
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::ContextMenu: return true;
      // Paint, timer and other events pass, so windows still redraw while input is dropped.
      default: return false;
    }
  }
};

class ReturnPresses : public QObject {
 public:
  explicit ReturnPresses(QPushButton* button) : QObject(button), button_(button) {
    button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on the keypad carries KeypadModifier, which is masked out here; Ctrl+Return keeps its
    // modifier and goes on to the button.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat()) button_->click();  // a held key presses once
    return true;
  }

 private:
  QPushButton* button_;
};

}  // namespace

BusyPointer::BusyPointer(QWidget* window) : whole_program_(window == nullptr), window_(window) {
  if (whole_program_) {
    // Override cursors form a stack, so each one set here needs exactly one restore in the
    // destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  window->setCursor(Qt::WaitCursor);
  // Lets the new pointer show at once; clicks and keys stay queued, so none can start a second
  // action from inside this constructor.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyPointer::~BusyPointer() {
  if (whole_program_)
    QApplication::restoreOverrideCursor();
  else if (window_)
    window_->unsetCursor();
}

InputBlock::InputBlock() : dropper_(new InputDropper) { qApp->installEventFilter(dropper_); }

InputBlock::~InputBlock() {
  // The application may be gone before the guard; the dropper has no parent, so it is deleted here
  // either way.
  if (qApp != nullptr) qApp->removeEventFilter(dropper_);
  delete dropper_;
}

void drop_queued_input() {
  InputDropper dropper;
  qApp->installEventFilter(&dropper);
  // Window-system input reaches the queue of posted events first; a few rounds deliver it.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  // Ends at the first round that finds nothing to deliver; the limit of four keeps a steady stream
  // of events from holding the caller.
  for (int round = 0; dispatcher != nullptr && round < 4; ++round)
    if (!dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers)) break;
  qApp->removeEventFilter(&dropper);
}

void release_freed_memory() {
#if defined(__GLIBC__)
  // A large text leaves tens of megabytes of freed buffers in the heap; glibc keeps them
  // unless asked.
  malloc_trim(0);
#endif
}

// The button is the filter's parent and deletes it, so button_ cannot outlive its target.
void press_on_return(QPushButton* button) { new ReturnPresses(button); }

}  // namespace vyrnak::app
