// Hands work done on other threads back to the GUI thread: Post() from any thread, and the
// function runs on the GUI thread's main loop, in the order posted. Whatever is still queued
// when the queue ends is dropped, so its owner must outlive the threads that post to it.
#pragma once

#include <glibmm/dispatcher.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ostrivel {

class GuiQueue {
 public:
  // On the GUI thread. An exception thrown by posted work is caught by the binding and
  // reported like any handler's.
  GuiQueue() { dispatcher_.connect([this] { RunPosted(); }); }

  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    }
    dispatcher_.emit();
  }

 private:
  void RunPosted() {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(posted_);
    }
    for (auto& work : ready) work();
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  Glib::Dispatcher dispatcher_;
};

}  // namespace ostrivel
