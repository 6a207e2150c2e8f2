// Work shared out over threads, where memory runs short for several threads at once.
#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vyrnak::parallel {
namespace {

// Memory for one task at a time: a task that finds it taken runs out of memory. The
// first task holds it until another has run out, so that threads always meet at least
// once; each task counts itself in `done` only when it gets through.
struct ShortMemory {
  explicit ShortMemory(std::size_t tasks) : done(tasks) {}
  std::vector<std::atomic<int>> done;
  std::atomic<bool> taken{false};
  std::atomic<int> out_of_memory{0};

  void run(std::size_t k) {
    if (taken.exchange(true)) {
      out_of_memory.fetch_add(1);
      throw std::bad_alloc();
    }
    if (k == 0)
      while (out_of_memory.load() == 0) {
      }
    done[k].fetch_add(1);
    taken.store(false);
  }
};

TEST(RunTasks, FallsBackToFewerThreadsWhenMemoryRunsShort) {
  for (const unsigned jobs : {2u, 3u, 8u, 16u}) {
    constexpr std::size_t kTasks = 64;
    ShortMemory memory(kTasks);
    EXPECT_NO_THROW(run_tasks(kTasks, jobs, [&](std::size_t k) { memory.run(k); }))
        << jobs << " jobs";
    EXPECT_GT(memory.out_of_memory.load(), 0) << jobs << " jobs";
    for (std::size_t k = 0; k < kTasks; ++k)
      EXPECT_EQ(memory.done[k].load(), 1) << "task " << k << ", " << jobs << " jobs";
  }
}

TEST(RunTasks, FailsWhenOneThreadAloneRunsOutOfMemory) {
  for (const unsigned jobs : {1u, 4u}) {
    std::atomic<int> tries{0};
    std::atomic<int> done{0};
    EXPECT_THROW(run_tasks(8, jobs,
                           [&](std::size_t k) {
                             if (k == 5) {
                               tries.fetch_add(1);
                               throw std::bad_alloc();
                             }
                             done.fetch_add(1);
                           }),
                 std::bad_alloc)
        << jobs << " jobs";
    // Retried until it ran alone; every other task got through once at most.
    EXPECT_GE(tries.load(), 1) << jobs << " jobs";
    EXPECT_LE(done.load(), 7) << jobs << " jobs";
  }
  // Any other failure is not retried.
  std::atomic<int> tries{0};
  EXPECT_THROW(run_tasks(8, 4,
                         [&](std::size_t k) {
                           if (k == 2) {
                             tries.fetch_add(1);
                             throw std::runtime_error("broken");
                           }
                         }),
               std::runtime_error);
  EXPECT_EQ(tries.load(), 1);
}

// Tasks that each wait until all of them have begun, so that every thread takes one.
void meet(std::atomic<int>& begun, int tasks) {
  begun.fetch_add(1);
  while (begun.load() < tasks) std::this_thread::yield();
}

TEST(RunTasks, ThreadsAreStartedOnceAndKeptForTheNextCall) {
  constexpr int kTasks = 3;
  // A thread's own count of the tasks it ran: a new thread starts at none. Thread ids cannot
  // tell, since a new thread may get the id of one that has ended.
  static thread_local int tasks_here = 0;
  const std::thread::id caller = std::this_thread::get_id();
  for (int call = 0; call < 4; ++call) {
    std::atomic<int> begun{0};
    std::atomic<int> helpers{0};
    std::atomic<int> fresh{0};
    run_tasks(kTasks, kTasks, [&](std::size_t) {
      meet(begun, kTasks);
      if (std::this_thread::get_id() == caller) return;
      helpers.fetch_add(1);
      if (tasks_here++ == 0) fresh.fetch_add(1);
    });
    EXPECT_EQ(helpers.load(), kTasks - 1) << "call " << call;
    if (call > 0) {
      EXPECT_EQ(fresh.load(), 0) << "call " << call;
    }
  }
}

// Calls at once from several threads, and calls from within a task, each get threads of
// their own: every task runs exactly once and none waits on another's.
TEST(RunTasks, CallsAtOnceAndCallsWithinTasksEachRunEveryTask) {
  struct Case {
    const char* name;
    int callers;
    bool nested;
  };
  for (const Case row : {Case{"four_callers", 4, false}, Case{"within_tasks", 1, true},
                         Case{"four_callers_within_tasks", 4, true}}) {
    constexpr std::size_t kTasks = 40;
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(row.callers) * kTasks * kTasks);
    std::vector<std::thread> callers;
    for (int c = 0; c < row.callers; ++c) {
      callers.emplace_back([&, c] {
        for (int round = 0; round < 5; ++round)
          run_tasks(kTasks, 4, [&](std::size_t k) {
            const std::size_t base = (static_cast<std::size_t>(c) * kTasks + k) * kTasks;
            if (!row.nested) {
              done[base].fetch_add(1);
              return;
            }
            run_tasks(kTasks, 3, [&](std::size_t j) { done[base + j].fetch_add(1); });
          });
      });
    }
    for (std::thread& caller : callers) caller.join();
    for (std::size_t i = 0; i < done.size(); ++i) {
      const bool counted = row.nested || i % kTasks == 0;
      EXPECT_EQ(done[i].load(), counted ? 5 : 0) << row.name << ", slot " << i;
    }
  }
}

}  // namespace
}  // namespace vyrnak::parallel
