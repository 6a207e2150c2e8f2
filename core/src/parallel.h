// Work spread over a few threads for one call, on threads started once and kept while
// calls keep coming: starting a thread costs more than translating a short text.
// Private to the translation core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vyrnak::parallel {

struct Helper;

// Runs run(arg) on an idle pool thread, or on a new one when none is idle; throws as
// std::thread does when no thread can be had. Every lent thread is joined.
Helper* lend(void (*run)(const void*), const void* arg);
// Waits until the lent task is done and puts the thread back in the pool.
void join(Helper* helper) noexcept;

template <typename Work>
void call(const void* work) {
  (*static_cast<const Work*>(work))();
}

// Runs work(k) for every k in [0, tasks) on up to `jobs` threads, the calling thread
// among them, tasks taken in order as threads come free. The first failure stops the
// tasks not yet begun and is thrown here once every thread has stopped.
//
// Memory that several threads cannot have at once may do for fewer: when a task runs
// out of memory while other threads work, no further task is begun, and the tasks not
// done run again on half as many threads, down to one, where running out of memory is a
// failure like any other. A task must therefore leave nothing half done that a second
// run of it would trip over.
template <typename Work>
void run_tasks(std::size_t tasks, unsigned jobs, Work&& work) {
  std::vector<std::size_t> left(tasks);
  for (std::size_t k = 0; k < tasks; ++k) left[k] = k;
  std::size_t wanted = std::min<std::size_t>(jobs, tasks);
  while (!left.empty()) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::exception_ptr failure;
    std::vector<std::size_t> again;  // tasks for the next round
    std::atomic<std::size_t> running{1};
    const auto worker = [&] {
      for (;;) {
        const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= left.size()) return;
        if (stop.load(std::memory_order_relaxed)) {
          const std::lock_guard<std::mutex> hold(lock);
          again.push_back(left[k]);
          continue;
        }
        try {
          work(left[k]);
        } catch (const std::bad_alloc&) {
          const std::lock_guard<std::mutex> hold(lock);
          if (running.load() > 1) {
            again.push_back(left[k]);
          } else if (!failure) {
            failure = std::current_exception();
          }
          stop.store(true, std::memory_order_relaxed);
        } catch (...) {
          const std::lock_guard<std::mutex> hold(lock);
          if (!failure) failure = std::current_exception();
          stop.store(true, std::memory_order_relaxed);
        }
      }
    };
    // Every lent thread is joined before the state it works on goes, however this ends.
    struct Helpers {
      std::vector<Helper*> lent;
      ~Helpers() {
        for (Helper* helper : lent) join(helper);
      }
    } helpers;
    for (std::size_t t = 1; t < wanted; ++t) {
      // Counted before it starts, so that its tasks know they are not alone.
      running.fetch_add(1);
      try {
        helpers.lent.push_back(nullptr);
        try {
          helpers.lent.back() = lend(&call<decltype(worker)>, &worker);
        } catch (...) {
          helpers.lent.pop_back();
          throw;
        }
      } catch (...) {
        // No more threads (or no memory for one) to be had: the ones running do the rest.
        running.fetch_sub(1);
        break;
      }
    }
    worker();
    const std::size_t threads = helpers.lent.size() + 1;
    for (Helper* helper : helpers.lent) join(helper);
    helpers.lent.clear();
    if (failure) std::rethrow_exception(failure);
    std::sort(again.begin(), again.end());
    left = std::move(again);
    wanted = std::max<std::size_t>(1, threads / 2);
  }
}

// One thread per hardware thread for 0, else `jobs` itself. The count is asked once: the
// library reads it from a file on every call.
inline unsigned resolve_jobs(unsigned jobs) {
  if (jobs != 0) return jobs;
  static const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return hardware;
}

}  // namespace vyrnak::parallel
