#include "parallel.h"

#include <chrono>
#include <condition_variable>
#include <memory>

namespace vyrnak::parallel {

// A pool thread: idle on the pool's list, or running one lent task.
struct Helper {
  std::mutex lock;
  std::condition_variable wake;
  void (*run)(const void*) = nullptr;  // the lent task; null while idle
  const void* arg = nullptr;
  bool done = false;
  Helper* next_idle = nullptr;
};

namespace {

// An idle thread ends after this long, and with it its word memos: a large text shared out
// over every core leaves nothing behind for long.
constexpr auto kIdleLife = std::chrono::seconds(2);

struct Pool {
  std::mutex lock;
  Helper* idle = nullptr;  // a list through next_idle: giving a thread back cannot fail
};

// Never destroyed: idle threads may still wait on it while the process exits.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

// Takes helper off the idle list; false when it is not on it (it has just been lent).
bool take_idle(Pool& p, Helper* helper) {
  for (Helper** at = &p.idle; *at != nullptr; at = &(*at)->next_idle) {
    if (*at == helper) {
      *at = helper->next_idle;
      return true;
    }
  }
  return false;
}

void serve(Helper* helper) {
  std::unique_lock<std::mutex> hold(helper->lock);
  for (;;) {
    if (!helper->wake.wait_for(hold, kIdleLife, [helper] { return helper->run != nullptr; })) {
      hold.unlock();
      {
        Pool& p = pool();
        const std::lock_guard<std::mutex> hold_pool(p.lock);
        if (take_idle(p, helper)) {
          delete helper;
          return;
        }
      }
      hold.lock();  // lent meanwhile: its task is on the way
      continue;
    }
    void (*const run)(const void*) = helper->run;
    const void* const arg = helper->arg;
    hold.unlock();
    run(arg);
    hold.lock();
    helper->run = nullptr;
    helper->done = true;
    helper->wake.notify_all();
  }
}

}  // namespace

Helper* lend(void (*run)(const void*), const void* arg) {
  Helper* helper = nullptr;
  {
    Pool& p = pool();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (p.idle != nullptr) {
      helper = p.idle;
      p.idle = helper->next_idle;
      helper->next_idle = nullptr;
    }
  }
  if (helper == nullptr) {
    auto fresh = std::make_unique<Helper>();
    std::thread(serve, fresh.get()).detach();
    helper = fresh.release();
  }
  {
    const std::lock_guard<std::mutex> hold(helper->lock);
    helper->run = run;
    helper->arg = arg;
    helper->done = false;
  }
  helper->wake.notify_all();
  return helper;
}

void join(Helper* helper) noexcept {
  {
    std::unique_lock<std::mutex> hold(helper->lock);
    helper->wake.wait(hold, [helper] { return helper->done; });
  }
  Pool& p = pool();
  const std::lock_guard<std::mutex> hold(p.lock);
  helper->next_idle = p.idle;
  p.idle = helper;
}

}  // namespace vyrnak::parallel
