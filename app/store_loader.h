// The translation store of the process is built on a thread of its own once the window is up. What
// needs the store calls wait_for_store() first: it returns at once when the store is ready, else
// waits for it with the busy pointer. The wait blocks the window's thread, so nothing the user did
// meanwhile is handled before the action that waited: the action reads the texts as they were when
// it was asked for.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "vyrnak/engine.h"

class QWidget;

namespace vyrnak::app {

class StoreLoader : public QObject {
  Q_OBJECT

 public:
  using Load = std::function<std::shared_ptr<const RuleStore>()>;

  // The store of the process (vyrnak::_store_handle), its phrase index included.
  static std::shared_ptr<const RuleStore> load_process_store();

  // Made on the window's thread; load runs on a thread of its own from start() on. While it
  // lives, this loader is the one that wait_for_store() waits for.
  explicit StoreLoader(Load load = &StoreLoader::load_process_store, QObject* parent = nullptr);
  // Waits for the thread: a load cannot be broken off, and it uses what the process frees
  // when it ends. Closing the window does not wait: only the program's end does.
  ~StoreLoader() override;
  StoreLoader(const StoreLoader&) = delete;
  StoreLoader& operator=(const StoreLoader&) = delete;

  // The loader that wait_for_store() waits for, or none.
  static StoreLoader* current();

  // Starts the load; once only, later calls do nothing.
  void start();
  // Starts the load once the window has been painted for the first time, so that the load does not
  // compete with the start-up for the processor; or after a moment when it is not painted
  // (shown minimised), or at the first wait.
  void start_after_first_paint(QWidget* window);

  // Told on the waiting thread as a wait for an unfinished load begins, before it blocks
  // (tests release a load they hold back).
  std::function<void()> on_wait;

  // Whether the load has ended, well or not.
  bool done() const;
  // Starts the load if need be, then blocks until it has ended.
  void wait();
  // After the end: why the load failed (printable), or nothing when the store is ready.
  std::optional<QString> failure() const;
  // Calls told once on context's thread after the end, from the event loop, unless context
  // has gone by then.
  void when_done(QObject* context, std::function<void()> told);

 signals:
  // Once, on the loader's thread, after the load has ended.
  void finished();

 private:
  Load load_;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool done_ = false;
  std::optional<QString> failure_;
  std::thread thread_;
};

// Waits, with the busy pointer, for the current loader's store when it is not ready yet.
// False when the load failed (the start-up reports that itself); true when there is no loader,
// the store then being built on first use.
bool wait_for_store();

}  // namespace vyrnak::app
