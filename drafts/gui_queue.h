// Hands work done on other threads back to the GUI thread: Post() from any thread, and the
// function runs on the GUI thread's main loop. Whatever is still queued when the queue ends
// is dropped, so its owner must outlive the threads that post to it.
#pragma once

#include <glibmm/dispatcher.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ostrivel {

class GuiQueue {
 public:
  GuiQueue();  // on the GUI thread
  void Post(std::function<void()> work);

 private:
  void RunPosted();
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  Glib::Dispatcher dispatcher_;
};

}  // namespace ostrivel
