// One thread of its own for work where every request counts and they run one after the other
// (the drafts bar's reads and removals): jobs queue in the order handed over. Its end lets the
// job running finish, drops those still waiting and joins the thread. Results go back to the
// window through a GuiQueue that outlives the worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "toolkit/background_priority.h"

namespace ostrivel {

class SerialWorker {
 public:
  using Job = std::function<void()>;

  SerialWorker()
      : thread_([this] {
          RunThisThreadInTheBackground();
          Work();
        }) {}
  ~SerialWorker() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread.
  void Run(Job job) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      // A job must not throw; one that does ends only itself.
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace ostrivel
