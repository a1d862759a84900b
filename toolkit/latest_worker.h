// One thread of its own for work whose newest request is the only one that matters (the map of
// the page tested last): a job handed over while another waits replaces it, and the one running
// is asked to stop through its token. Nothing waits on it but its end, which asks the running
// job to stop and joins the thread. Results go back to the window through a GuiQueue that
// outlives the worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "toolkit/background_priority.h"

namespace ostrivel {

class LatestWorker {
 public:
  using Job = std::function<void(std::stop_token)>;

  // `background`: the thread runs below the window's and the engine's (background_priority.h).
  explicit LatestWorker(bool background = true)
      : thread_([this, background] {
          if (background) RunThisThreadInTheBackground();
          Work();
        }) {}
  ~LatestWorker() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      waiting_.reset();
      running_.request_stop();
    }
    wake_.notify_all();
    thread_.join();
  }
  LatestWorker(const LatestWorker&) = delete;
  LatestWorker& operator=(const LatestWorker&) = delete;

  // Any thread. The job runs once the worker is free, unless a newer one comes first.
  void Run(Job job) {
    {
      const std::lock_guard lock(mutex_);
      waiting_ = std::move(job);
      running_.request_stop();
    }
    wake_.notify_all();
  }

 private:
  void Work() {
    for (;;) {
      Job job;
      std::stop_token stop;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
        if (stopping_) return;
        job = std::move(*waiting_);
        waiting_.reset();
        running_ = std::stop_source();
        stop = running_.get_token();
      }
      // A job must not throw; one that does ends only itself.
      try {
        job(stop);
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  std::stop_source running_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace ostrivel
