/*
 * Moves all work on the history store to a thread of its own, so that callers do not wait for the
 * disk. The thread opens the store, then takes jobs from a queue in the order they were posted;
 * add is a job like any other. Warnings travel back through State, and on_change tells the owner
 * to look for them.
 */
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "vyrnak/history.h"

namespace vyrnak::history {

// The mutex guards the queue, the counters, the flags and new_warning. on_change and limits are
// set before the thread starts and stay unchanged, so they are read without it.
struct HistoryWriter::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void(HistoryStore&)>> jobs;
  // Counts of jobs queued and finished; flush compares them.
  std::uint64_t posted = 0;
  std::uint64_t done = 0;
  bool stopping = false;
  bool opened = false;
  std::string new_warning;
  Notify on_change;
  Limits limits;
  std::thread thread;
};

HistoryWriter::HistoryWriter(std::filesystem::path path, Limits limits, Notify on_change)
    : state_(std::make_unique<State>()) {
  state_->on_change = std::move(on_change);
  state_->limits = limits;
  // Started last, when the state it reads is filled in. The raw pointer stays valid because the
  // destructor joins the thread before state_ goes.
  state_->thread = std::thread([state = state_.get(), path = std::move(path), limits] {
#ifdef __linux__
    // Behind the window's thread when the cores are busy: a record may wait, a press may not.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
    // Opened here, so that a slow disk or a damaged file never holds up the window.
    const auto store = HistoryStore::open(path, limits);
    const auto publish_warning = [&] {
      std::string message;
      if (store->take_new_warning(message)) {
        const std::lock_guard lock(state->mutex);
        state->new_warning = std::move(message);
      }
    };
    publish_warning();
    {
      const std::lock_guard lock(state->mutex);
      state->opened = true;
    }
    if (state->on_change) state->on_change();
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [state] { return state->stopping || !state->jobs.empty(); });
      // Stopping ends the loop only when the queue is empty, so records already posted are still
      // written.
      if (state->jobs.empty()) break;
      auto job = std::move(state->jobs.front());
      state->jobs.pop_front();
      // Released while the job runs, so post does not wait for the disk and on_change may call
      // take_new_warning.
      lock.unlock();
      job(*store);
      publish_warning();
      if (state->on_change) state->on_change();
      lock.lock();
      ++state->done;
      state->idle.notify_all();
    }
  });
}

HistoryWriter::~HistoryWriter() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

// The time is taken and long texts are cut on the caller's side: the record bears the moment of
// the call, and the queue holds no oversized text.
void HistoryWriter::add(NewRecord record) {
  if (record.time_ms == 0) record.time_ms = now_ms();
  const Limits& limits = state_->limits;
  for (auto [text, cut] : {std::pair{&record.input, &record.input_cut},
                           std::pair{&record.output, &record.output_cut}}) {
    if (text->size() > limits.whole_text_bytes) {
      *text = std::string(utf8_prefix(*text, limits.cut_text_bytes));
      *cut = true;
    }
  }
  post([record = std::move(record)](HistoryStore& store) mutable { store.add(std::move(record)); });
}

void HistoryWriter::post(std::function<void(HistoryStore&)> job) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    ++state_->posted;
  }
  state_->wake.notify_one();
}

// Waits for the jobs posted so far, not for later ones: with 5 posted, it returns once done
// reaches 5. A job must not call it, as it would wait for itself.
void HistoryWriter::flush() {
  std::unique_lock lock(state_->mutex);
  const std::uint64_t target = state_->posted;
  state_->idle.wait(lock, [&] { return state_->done >= target; });
}

bool HistoryWriter::take_new_warning(std::string& message) {
  const std::lock_guard lock(state_->mutex);
  if (state_->new_warning.empty()) return false;
  message = std::move(state_->new_warning);
  // A moved-from string has no specified content, and the test above relies on it being empty.
  state_->new_warning.clear();
  return true;
}

}  // namespace vyrnak::history
