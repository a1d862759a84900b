#include "preview/background_preview.h"

#include <glib.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "fileio/file_services.h"
#include "preview/preview.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {

// What the GUI thread and the worker share; a delivery still queued in the main loop holds it
// weakly, so one that comes after the preview ended finds nothing.
struct BackgroundPreview::Shared {
  struct Written {
    std::string path;
    bool written = false;
    int error = 0;
    long generation = 0;
    codepage::TextEncoding charset = codepage::TextEncoding::kGbk;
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
  BackgroundPreview* owner = nullptr;  // GUI thread only; null once the preview is gone
};

BackgroundPreview::BackgroundPreview(std::function<void(const std::string&, codepage::TextEncoding)> navigate,
                                     std::function<void(const std::string&)> show_notice)
    : navigate_(std::move(navigate)), show_notice_(std::move(show_notice)), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  worker_ = std::thread([this] { Work(); });
}

BackgroundPreview::~BackgroundPreview() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->owner = nullptr;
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
    auto bytes = std::make_shared<const std::string>(job());
    {
      const std::lock_guard lock(shared_->mutex);
      if (generation != shared_->generation) continue;
      if (shared_->last_tested && *shared_->last_tested == *bytes) continue;
      shared_->last_tested = bytes;
    }
    const NewTempFile file = WriteNewTempFile(*bytes);
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->done.push_back({file.path, file.written, file.error, generation, charset});
    }
    // The main loop owns the weak reference until the delivery has run.
    auto weak = std::make_unique<std::weak_ptr<Shared>>(shared_);
    g_idle_add_full(G_PRIORITY_DEFAULT, Guarded<&BackgroundPreview::Deliver>, weak.release(),
                    [](gpointer data) { std::unique_ptr<std::weak_ptr<Shared>>(static_cast<std::weak_ptr<Shared>*>(data)); });
  }
}

gboolean BackgroundPreview::Deliver(gpointer data) {
  const std::shared_ptr<Shared> shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
  if (!shared) return G_SOURCE_REMOVE;
  std::optional<Shared::Written> written;
  long generation = 0;
  {
    const std::lock_guard lock(shared->mutex);
    if (!shared->owner || shared->done.empty()) return G_SOURCE_REMOVE;
    written = std::move(shared->done.front());
    shared->done.pop_front();
    generation = shared->generation;
  }
  if (written->generation != generation) {
    // The user tested meanwhile: this page would come after theirs.
    if (written->written) ::unlink(written->path.c_str());
    return G_SOURCE_REMOVE;
  }
  shared->owner->Show(written->path, written->written, written->error, written->charset);
  return G_SOURCE_REMOVE;
}

void BackgroundPreview::Show(const std::string& path, bool written, int error, codepage::TextEncoding charset) {
  if (!written) {
    show_notice_(PreviewWriteFailureMessage(error));
    return;
  }
  const std::string previous = std::exchange(shown_file_, path);
  navigate_(path, charset);
  if (!previous.empty()) ::unlink(previous.c_str());
}

}  // namespace ostrivel
