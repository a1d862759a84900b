#include "pages/test_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "fileio/file_services.h"

namespace ostrivel {

// The pieces of a text between the GUI thread, which reads them, and the queue's thread, which
// turns them into bytes.
class TestQueue::Flow {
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

  // The queue's thread: the next piece, once there is one; nothing once closed and taken in.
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

TestQueue::Pieces::~Pieces() {
  if (!ended_) flow_->Close(/*whole=*/false);
}

void TestQueue::Pieces::Add(std::string piece) {
  if (!ended_) flow_->Push(std::move(piece));
}

void TestQueue::Pieces::End() {
  if (!ended_) flow_->Close(/*whole=*/true);
  ended_ = true;
}

namespace {

TestQueue::Written NotWritten(TestQueue::Kind kind, codepage::TextEncoding charset, int error) {
  return {kind, {{}, charset, std::make_shared<const std::string>()}, false, error};
}

}  // namespace

TestQueue::TestQueue(std::function<void(Written)> done) : done_(std::move(done)), worker_([this] { Work(); }) {}

TestQueue::~TestQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    user_jobs_.clear();
    quiet_job_.reset();
    if (reading_) reading_->Close(/*whole=*/false);
  }
  wake_.notify_all();
  worker_.join();
  // Automatic tests' files that were never shown are nobody's page.
  for (const std::string& path : undelivered_quiet_files_) ::unlink(path.c_str());
}

int TestQueue::PendingUserTests() const {
  const std::lock_guard lock(mutex_);
  return user_pending_;
}

// A test the user asks for makes every automatic test before it worthless.
void TestQueue::UserTestAsked() {
  ++user_pending_;
  ++generation_;
  quiet_job_.reset();
}

void TestQueue::TestNow(std::function<std::string()> make_bytes, codepage::TextEncoding charset) {
  if (!make_bytes) return;
  bool at_once = false;
  {
    const std::lock_guard lock(mutex_);
    UserTestAsked();
    at_once = user_pending_ == 1;
    if (!at_once) {
      user_jobs_.push_back({Kind::kUser, [this, make_bytes = std::move(make_bytes), charset]() mutable {
                              return std::optional<Written>(MakeUserTest(make_bytes, charset));
                            }});
    }
  }
  if (!at_once) {
    wake_.notify_all();
    return;
  }
  HandBackUserTest(MakeUserTest(make_bytes, charset));
}

std::shared_ptr<TestQueue::Pieces> TestQueue::TestAsRead(ContentBytes content, std::size_t size_hint) {
  auto flow = std::make_shared<Flow>();
  {
    const std::lock_guard lock(mutex_);
    UserTestAsked();
    user_jobs_.push_back({Kind::kUser, [this, flow, content, size_hint]() -> std::optional<Written> {
                            {
                              const std::lock_guard lock(mutex_);
                              if (stopping_) return NotWritten(Kind::kUser, content.Charset(), ECANCELED);
                              reading_ = flow;
                            }
                            Written written = MakeAsRead(*flow, content, size_hint);
                            const std::lock_guard lock(mutex_);
                            reading_.reset();
                            return written;
                          }});
  }
  wake_.notify_all();
  return std::make_shared<Pieces>(std::move(flow));
}

void TestQueue::TestQuietly(std::function<std::string()> make_bytes, codepage::TextEncoding charset, Repeat repeat) {
  if (!make_bytes) return;
  {
    const std::lock_guard lock(mutex_);
    const long generation = generation_;
    quiet_job_ = Job{Kind::kAutomatic,
                     [this, make_bytes = std::move(make_bytes), charset, generation, repeat]() mutable {
                       return MakeQuietTest(make_bytes, charset, generation, repeat);
                     },
                     generation};
  }
  wake_.notify_all();
}

void TestQueue::KeepTested(std::shared_ptr<const std::string> bytes) {
  const std::lock_guard lock(mutex_);
  last_tested_ = std::move(bytes);
}

// The text read for the test is let go as soon as its bytes are made, before they are written.
// Running out of memory is told as a file that could not be written; the page stays as it is.
TestQueue::Written TestQueue::MakeUserTest(std::function<std::string()>& make_bytes, codepage::TextEncoding charset) {
  try {
    auto bytes = std::make_shared<const std::string>(std::exchange(make_bytes, nullptr)());
    NewTempFile file = WriteNewTempFile(*bytes);
    KeepTested(bytes);
    return {Kind::kUser, {std::move(file.path), charset, std::move(bytes)}, file.written, file.error};
  } catch (const std::bad_alloc&) {
    return NotWritten(Kind::kUser, charset, ENOMEM);
  }
}

// Each piece is turned into bytes and written as it arrives, and let go; the bytes are kept
// whole as well, for the page's other users.
TestQueue::Written TestQueue::MakeAsRead(Flow& flow, ContentBytes content, std::size_t size_hint) {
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
    if (!flow.Whole()) return NotWritten(Kind::kUser, content.Charset(), ECANCELED);
    const std::size_t before = bytes.size();
    content.End(bytes);
    file.Append(std::string_view(bytes).substr(before));
    NewTempFile written = file.Finish();
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    KeepTested(shared);
    return {Kind::kUser, {std::move(written.path), content.Charset(), std::move(shared)}, written.written, written.error};
  } catch (const std::bad_alloc&) {
    return NotWritten(Kind::kUser, content.Charset(), ENOMEM);
  }
}

// The bytes are made, compared with those tested last and written with the lock let go: the
// GUI thread takes it at every key.
std::optional<TestQueue::Written> TestQueue::MakeQuietTest(std::function<std::string()>& make_bytes,
                                                           codepage::TextEncoding charset, long generation,
                                                           Repeat repeat) {
  try {
    auto bytes = std::make_shared<const std::string>(std::exchange(make_bytes, nullptr)());
    std::shared_ptr<const std::string> last_tested;
    {
      const std::lock_guard lock(mutex_);
      if (generation != generation_) return std::nullopt;
      last_tested = last_tested_;
    }
    if (repeat == Repeat::kOnlyChanged && last_tested && *last_tested == *bytes) return std::nullopt;
    KeepTested(bytes);
    NewTempFile file = WriteNewTempFile(*bytes);
    if (file.written) {
      const std::lock_guard lock(mutex_);
      undelivered_quiet_files_.push_back(file.path);
    }
    return Written{Kind::kAutomatic, {std::move(file.path), charset, std::move(bytes)}, file.written, file.error};
  } catch (const std::bad_alloc&) {
    return NotWritten(Kind::kAutomatic, charset, ENOMEM);
  }
}

void TestQueue::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // An automatic test waits while the user's tests are on their way.
      wake_.wait(lock, [this] { return stopping_ || !user_jobs_.empty() || (quiet_job_ && user_pending_ == 0); });
      if (stopping_) return;
      if (!user_jobs_.empty()) {
        job = std::move(user_jobs_.front());
        user_jobs_.pop_front();
      } else {
        job = std::move(*quiet_job_);
        quiet_job_.reset();
      }
    }
    std::optional<Written> written = job.make();
    if (!written) continue;
    // The queue ends after this thread, which it joins first.
    if (job.kind == Kind::kUser) {
      gui_.Post([this, written = std::move(*written)]() mutable { HandBackUserTest(std::move(written)); });
    } else {
      gui_.Post([this, written = std::move(*written), generation = job.generation]() mutable {
        HandBackQuietTest(std::move(written), generation);
      });
    }
  }
}

void TestQueue::HandBackUserTest(Written written) {
  {
    const std::lock_guard lock(mutex_);
    --user_pending_;
  }
  wake_.notify_all();  // an automatic test may have waited for this one
  done_(std::move(written));
}

void TestQueue::HandBackQuietTest(Written written, long generation) {
  bool outdated = false;
  {
    const std::lock_guard lock(mutex_);
    std::erase(undelivered_quiet_files_, written.page.path);
    outdated = generation != generation_;
  }
  if (outdated) {
    // The user tested meanwhile: this page would come after theirs.
    if (written.written) ::unlink(written.page.path.c_str());
    return;
  }
  if (!written.written) {
    done_(std::move(written));
    return;
  }
  const std::string previous = std::exchange(quiet_file_, written.page.path);
  done_(std::move(written));
  if (!previous.empty()) ::unlink(previous.c_str());
}

}  // namespace ostrivel
