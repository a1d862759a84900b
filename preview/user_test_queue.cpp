#include "preview/user_test_queue.h"

#include <cerrno>
#include <new>
#include <utility>

namespace ostrivel {

UserTestQueue::UserTestQueue(std::function<void(Written)> written)
    : written_(std::move(written)), worker_([this] { Work(); }) {}

UserTestQueue::~UserTestQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

UserTestQueue::Ticket UserTestQueue::Ask() {
  ++pending_;
  unsent_.emplace_back();
  return first_unsent_ + static_cast<Ticket>(unsent_.size()) - 1;
}

void UserTestQueue::Fill(Ticket ticket, std::function<std::string()> make_bytes, bool at_once) {
  const auto index = static_cast<std::size_t>(ticket - first_unsent_);
  if (ticket < first_unsent_ || index >= unsent_.size() || !make_bytes) return;
  unsent_[index] = {std::move(make_bytes), at_once};
  SendFilled();
}

// A test may not overtake one asked before it: the page would go back to the older text when
// that one arrived.
void UserTestQueue::SendFilled() {
  while (!unsent_.empty() && unsent_.front().make_bytes) {
    Asked asked = std::move(unsent_.front());
    unsent_.pop_front();
    ++first_unsent_;
    if (asked.at_once && pending_ == 1) {
      HandBack(Make(std::move(asked.make_bytes)));
      continue;
    }
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(asked.make_bytes));
    }
    wake_.notify_one();
  }
}

// The text read for the test is let go as soon as its bytes are made, before they are written.
// Running out of memory is told as a file that could not be written; the page stays as it is.
UserTestQueue::Written UserTestQueue::Make(std::function<std::string()> make_bytes) {
  try {
    auto bytes = std::make_shared<const std::string>(std::exchange(make_bytes, nullptr)());
    NewTempFile file = WriteNewTempFile(*bytes);
    return {std::move(bytes), std::move(file)};
  } catch (const std::bad_alloc&) {
    return {std::make_shared<const std::string>(), {{}, false, ENOMEM}};
  }
}

void UserTestQueue::HandBack(Written written) {
  --pending_;
  written_(std::move(written));
}

void UserTestQueue::Work() {
  for (;;) {
    std::function<std::string()> make_bytes;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      make_bytes = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Written written = Make(std::move(make_bytes));
    // The queue outlives the worker, which it joins before it ends.
    gui_.Post([this, written = std::move(written)]() mutable { HandBack(std::move(written)); });
  }
}

}  // namespace ostrivel
