#include "drafts/gui_queue.h"

namespace ostrivel {

// An exception thrown by posted work is caught by the binding and reported like any handler's.
GuiQueue::GuiQueue() { dispatcher_.connect([this] { RunPosted(); }); }

void GuiQueue::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  dispatcher_.emit();
}

void GuiQueue::RunPosted() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(posted_);
  }
  for (auto& work : ready) work();
}

}  // namespace ostrivel
