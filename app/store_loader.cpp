#include "store_loader.h"

#include <QTimer>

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

StoreLoader::StoreLoader(Load load, QObject* parent) : QObject(parent) {
  current_loader = this;
  thread_ = std::thread([this, load = std::move(load)] {
    std::optional<QString> failure;
    try {
      // Handed over whole; the window's thread reads it only after the end is told.
      static_cast<void>(load());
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

StoreLoader::~StoreLoader() {
  if (current_loader == this) current_loader = nullptr;
  thread_.join();
}

StoreLoader* StoreLoader::current() { return current_loader; }

bool StoreLoader::done() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

void StoreLoader::wait() const {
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
