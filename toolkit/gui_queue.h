// Hands work done on other threads back to the GUI thread: Post() from any thread, and the
// function runs on the GUI thread's main loop, in the order posted. Whatever is still queued
// when the queue ends is dropped, so its owner must outlive the threads that post to it.
// Every posted function runs, whatever one before it throws.
#pragma once

#include <glibmm/dispatcher.h>
#include <glibmm/exceptionhandler.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ostrivel {

class GuiQueue {
 public:
  // On the GUI thread. An exception thrown by posted work goes to the handlers of uncaught
  // exceptions (the program reports it like any handler's), and the rest still runs.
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
    for (auto& work : ready) {
      try {
        work();
      } catch (...) {
        Glib::exception_handlers_invoke();
      }
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  Glib::Dispatcher dispatcher_;
};

}  // namespace ostrivel
