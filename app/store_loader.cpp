#include "store_loader.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <utility>

#include "busy_action.h"
#include "printable.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

StoreLoader* current_loader = nullptr;

}  // namespace

std::shared_ptr<const RuleStore> StoreLoader::load_process_store() {
  std::shared_ptr<const RuleStore> store = vyrnak::_store_handle();
  // Many phrases are indexed on a thread of their own: the store is ready once they are.
  static_cast<void>(store->_apply_remembered_phrases({}));
  return store;
}

StoreLoader::StoreLoader(Load load, QObject* parent) : QObject(parent), load_(std::move(load)) {
  current_loader = this;
}

void StoreLoader::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    std::optional<QString> failure;
    try {
      // Handed over whole; the window's thread reads it only after the end is told.
      static_cast<void>(load_());
    } catch (const std::exception& error) {
      failure = printable(QString::fromUtf8(error.what()));
    } catch (...) {
      failure = QStringLiteral("An unknown error occurred.");
    }
    {
      const std::lock_guard lock(mutex_);
      failure_ = std::move(failure);
      done_ = true;
    }
    ended_.notify_all();
    QMetaObject::invokeMethod(this, &StoreLoader::finished, Qt::QueuedConnection);
  });
}

namespace {

// Starts the loader after the window's first paint has been handled.
class FirstPaintStart : public QObject {
 public:
  FirstPaintStart(StoreLoader* loader, QWidget* window) : QObject(loader), window_(window) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() && !window_.isNull() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, parent(),
                         [loader = static_cast<StoreLoader*>(parent())] { loader->start(); });
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void StoreLoader::start_after_first_paint(QWidget* window) {
  new FirstPaintStart(this, window);
  // A window shown minimised is not painted.
  QTimer::singleShot(500, this, &StoreLoader::start);
}

StoreLoader::~StoreLoader() {
  if (current_loader == this) current_loader = nullptr;
  if (thread_.joinable()) thread_.join();
}

StoreLoader* StoreLoader::current() { return current_loader; }

bool StoreLoader::done() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

void StoreLoader::wait() {
  start();
  if (on_wait && !done()) on_wait();
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return done_; });
}

std::optional<QString> StoreLoader::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void StoreLoader::when_done(QObject* context, std::function<void()> told) {
  // finished is queued to this thread: not yet done, it is still to come.
  if (done())
    QTimer::singleShot(0, context, std::move(told));
  else
    connect(this, &StoreLoader::finished, context, std::move(told));
}

bool wait_for_store() {
  StoreLoader* loader = StoreLoader::current();
  if (loader == nullptr) return true;
  if (!loader->done()) {
    const BusyPointer busy;
    loader->wait();
  }
  return !loader->failure();
}

}  // namespace vyrnak::app
