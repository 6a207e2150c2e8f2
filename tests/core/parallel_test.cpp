// Work shared out over threads, where memory runs short for several threads at once.
#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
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

}  // namespace
}  // namespace vyrnak::parallel
