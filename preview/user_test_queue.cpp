#include "preview/user_test_queue.h"

#include <cerrno>
#include <new>
#include <utility>

namespace ostrivel {

// The pieces of a text between the GUI thread, which reads them, and the worker, which turns
// them into bytes.
class UserTestQueue::Flow {
 public:
  void Push(std::string piece) {
    {
      const std::lock_guard lock(mutex_);
      pieces_.push_back(std::move(piece));
    }
    wake_.notify_one();
  }

  // No more pieces: the text is whole, or it was given up.
  void Close(bool whole) {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      whole_ = whole;
    }
    wake_.notify_one();
  }

  // Worker: the next piece, once there is one; nothing once closed and taken in.
  std::optional<std::string> Next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || !pieces_.empty(); });
    if (pieces_.empty() || (closed_ && !whole_)) return std::nullopt;
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    return piece;
  }

  bool Whole() {
    const std::lock_guard lock(mutex_);
    return closed_ && whole_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pieces_;
  bool closed_ = false;
  bool whole_ = false;
};

UserTestQueue::Pieces::~Pieces() {
  if (!ended_) flow_->Close(/*whole=*/false);
}

void UserTestQueue::Pieces::Add(std::string piece) {
  if (!ended_) flow_->Push(std::move(piece));
}

void UserTestQueue::Pieces::End() {
  if (!ended_) flow_->Close(/*whole=*/true);
  ended_ = true;
}

UserTestQueue::UserTestQueue(std::function<void(Written)> written)
    : written_(std::move(written)), worker_([this] { Work(); }) {}

UserTestQueue::~UserTestQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    if (reading_) reading_->Close(/*whole=*/false);
  }
  wake_.notify_all();
  worker_.join();
}

UserTestQueue::Ticket UserTestQueue::Ask() {
  ++pending_;
  unsent_.emplace_back();
  return first_unsent_ + static_cast<Ticket>(unsent_.size()) - 1;
}

void UserTestQueue::Fill(Ticket ticket, std::function<std::string()> make_bytes, bool at_once,
                         codepage::TextEncoding charset) {
  const auto index = static_cast<std::size_t>(ticket - first_unsent_);
  if (ticket < first_unsent_ || index >= unsent_.size() || !make_bytes) return;
  unsent_[index] = {[make_bytes = std::move(make_bytes), charset]() mutable { return Make(std::move(make_bytes), charset); },
                    at_once};
  SendFilled();
}

std::shared_ptr<UserTestQueue::Pieces> UserTestQueue::AskInPieces(ContentBytes content, std::size_t size_hint) {
  auto flow = std::make_shared<Flow>();
  const Ticket ticket = Ask();
  unsent_[static_cast<std::size_t>(ticket - first_unsent_)].make = [this, flow, content, size_hint] {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return Written{std::make_shared<const std::string>(), {{}, false, ECANCELED}};
      reading_ = flow;
    }
    Written written = MakeAsRead(*flow, content, size_hint);
    const std::lock_guard lock(mutex_);
    reading_.reset();
    return written;
  };
  SendFilled();
  return std::make_shared<Pieces>(std::move(flow));
}

// A test may not overtake one asked before it: the page would go back to the older text when
// that one arrived.
void UserTestQueue::SendFilled() {
  while (!unsent_.empty() && unsent_.front().make) {
    Asked asked = std::move(unsent_.front());
    unsent_.pop_front();
    ++first_unsent_;
    if (asked.at_once && pending_ == 1) {
      HandBack(asked.make());
      continue;
    }
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(asked.make));
    }
    wake_.notify_one();
  }
}

// The text read for the test is let go as soon as its bytes are made, before they are written.
// Running out of memory is told as a file that could not be written; the page stays as it is.
UserTestQueue::Written UserTestQueue::Make(std::function<std::string()> make_bytes, codepage::TextEncoding charset) {
  try {
    auto bytes = std::make_shared<const std::string>(std::exchange(make_bytes, nullptr)());
    NewTempFile file = WriteNewTempFile(*bytes);
    return {std::move(bytes), std::move(file), charset};
  } catch (const std::bad_alloc&) {
    return {std::make_shared<const std::string>(), {{}, false, ENOMEM}};
  }
}

// Each piece is turned into bytes and written as it arrives, and let go; the bytes are kept
// whole as well, for the page's other users.
UserTestQueue::Written UserTestQueue::MakeAsRead(Flow& flow, ContentBytes content, std::size_t size_hint) {
  try {
    std::string bytes;
    bytes.reserve(size_hint);  // pages are touched only as they are written into
    NewTempFileInParts file;
    while (std::optional<std::string> piece = flow.Next()) {
      const std::size_t before = bytes.size();
      content.Add(*piece, bytes);
      piece.reset();
      file.Append(std::string_view(bytes).substr(before));
    }
    if (!flow.Whole()) return {std::make_shared<const std::string>(), {{}, false, ECANCELED}};
    const std::size_t before = bytes.size();
    content.End(bytes);
    file.Append(std::string_view(bytes).substr(before));
    NewTempFile written = file.Finish();
    return {std::make_shared<const std::string>(std::move(bytes)), std::move(written), content.Charset()};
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
    MakeTest make;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      make = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Written written = make();
    // The queue outlives the worker, which it joins before it ends.
    gui_.Post([this, written = std::move(written)]() mutable { HandBack(std::move(written)); });
  }
}

}  // namespace ostrivel
