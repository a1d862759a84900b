#include "preview/background_preview.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "fileio/file_services.h"
#include "preview/preview.h"

namespace ostrivel {

// What the GUI thread and the worker share.
struct BackgroundPreview::Shared {
  struct Written {
    std::string path;
    bool written = false;
    int error = 0;
    long generation = 0;
    codepage::TextEncoding charset = codepage::TextEncoding::kGbk;
    std::shared_ptr<const std::string> bytes;  // what was written
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::function<std::string()> job;  // the test waiting to be made; empty: none
  codepage::TextEncoding job_charset = codepage::TextEncoding::kGbk;
  long job_generation = 0;
  int user_tests = 0;  // the user's tests asked for and not written yet
  std::function<std::string()> held;  // a test started meanwhile, made after them
  codepage::TextEncoding held_charset = codepage::TextEncoding::kGbk;
  long generation = 0;         // moved on by every user test: older work is stale
  bool stopping = false;
  std::shared_ptr<const std::string> last_tested;  // the bytes tested last, by anyone
  std::deque<Written> done;    // written, waiting for the GUI thread
};

BackgroundPreview::BackgroundPreview(std::function<void(const TestedPage&)> navigate,
                                     std::function<void(const std::string&)> show_notice)
    : navigate_(std::move(navigate)), show_notice_(std::move(show_notice)), shared_(std::make_shared<Shared>()) {
  worker_ = std::thread([this] { Work(); });
}

BackgroundPreview::~BackgroundPreview() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  worker_.join();
  // Files written but never shown are nobody's page.
  for (const auto& written : shared_->done)
    if (written.written) ::unlink(written.path.c_str());
  shared_->done.clear();
}

void BackgroundPreview::Start(std::function<std::string()> make_bytes, codepage::TextEncoding charset) {
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->user_tests > 0) {
      shared_->held = std::move(make_bytes);
      shared_->held_charset = charset;
      return;
    }
    shared_->job = std::move(make_bytes);
    shared_->job_charset = charset;
    shared_->job_generation = shared_->generation;
  }
  shared_->wake.notify_one();
}

void BackgroundPreview::UserTestAsked() {
  const std::lock_guard lock(shared_->mutex);
  ++shared_->generation;
  ++shared_->user_tests;
  shared_->job = nullptr;
  shared_->held = nullptr;
}

void BackgroundPreview::TestedByUser(std::shared_ptr<const std::string> bytes) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->last_tested = std::move(bytes);
    if (shared_->user_tests > 0) --shared_->user_tests;
    if (shared_->user_tests > 0 || !shared_->held) return;
    shared_->job = std::exchange(shared_->held, nullptr);
    shared_->job_charset = shared_->held_charset;
    shared_->job_generation = shared_->generation;
  }
  shared_->wake.notify_one();
}

void BackgroundPreview::Work() {
  for (;;) {
    std::function<std::string()> job;
    codepage::TextEncoding charset = codepage::TextEncoding::kGbk;
    long generation = 0;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->wake.wait(lock, [this] { return shared_->stopping || shared_->job; });
      if (shared_->stopping) return;
      job = std::exchange(shared_->job, nullptr);
      charset = shared_->job_charset;
      generation = shared_->job_generation;
    }
    // The bytes are made, compared with the text tested last and written with the lock let
    // go: the GUI thread takes it at every key. No memory for them is told as a page not
    // written (the page stays as it was), never as the end of the program.
    Shared::Written written{.generation = generation, .charset = charset};
    try {
      auto bytes = std::make_shared<const std::string>(std::exchange(job, nullptr)());
      std::shared_ptr<const std::string> last_tested;
      {
        const std::lock_guard lock(shared_->mutex);
        if (generation != shared_->generation) continue;
        last_tested = shared_->last_tested;
      }
      if (last_tested && *last_tested == *bytes) continue;
      {
        const std::lock_guard lock(shared_->mutex);
        shared_->last_tested = bytes;
      }
      NewTempFile file = WriteNewTempFile(*bytes);
      written.path = std::move(file.path);
      written.written = file.written;
      written.error = file.error;
      written.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
      written.error = ENOMEM;
    }
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->done.push_back(std::move(written));
    }
    // The queue ends after the worker, which the preview joins first.
    gui_.Post([this] { DeliverNext(); });
  }
}

void BackgroundPreview::DeliverNext() {
  std::optional<Shared::Written> written;
  long generation = 0;
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->done.empty()) return;
    written = std::move(shared_->done.front());
    shared_->done.pop_front();
    generation = shared_->generation;
  }
  if (written->generation != generation) {
    // The user tested meanwhile: this page would come after theirs.
    if (written->written) ::unlink(written->path.c_str());
    return;
  }
  Show({written->path, written->charset, written->bytes}, written->written, written->error);
}

void BackgroundPreview::Show(const TestedPage& page, bool written, int error) {
  if (!written) {
    show_notice_(PreviewWriteFailureMessage(error));
    return;
  }
  const std::string previous = std::exchange(shown_file_, page.path);
  navigate_(page);
  if (!previous.empty()) ::unlink(previous.c_str());
}

}  // namespace ostrivel
