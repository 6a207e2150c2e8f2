// Work spread over a few threads for one call: no pool, no state between calls.
// Private to the translation core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vyrnak::parallel {

// Runs work(k) for every k in [0, tasks) on up to `jobs` threads, the calling thread
// among them, tasks taken in order as threads come free. The first failure stops the
// tasks not yet begun and is thrown here once every thread has stopped.
template <typename Work>
void run_tasks(std::size_t tasks, unsigned jobs, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto worker = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= tasks) return;
      try {
        work(k);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next.store(tasks, std::memory_order_relaxed);
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(jobs, tasks);
  if (wanted > 1) threads.reserve(wanted - 1);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running do the rest
    }
  }
  worker();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

// One thread per hardware thread for 0, else `jobs` itself. The count is asked once: the
// library reads it from a file on every call.
inline unsigned resolve_jobs(unsigned jobs) {
  if (jobs != 0) return jobs;
  static const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return hardware;
}

}  // namespace vyrnak::parallel
