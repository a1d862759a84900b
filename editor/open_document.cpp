#include "editor/open_document.h"

#include <gdkmm/cursor.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <glib/gstdio.h>
#include <gtkmm/window.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "codepage/codepage.h"
#include "codepage/text_encoding.h"
#include "documents/document_pieces.h"
#include "documents/file_filters.h"
#include "documents/load_document.h"
#include "documents/rtf_reader.h"
#include "editor/editor_pane.h"
#include "editor/memory_return.h"
#include "editor/open_progress_window.h"

namespace ostrivel {
namespace {

using Clock = std::chrono::steady_clock;

// How long an Open runs before its progress window shows.
constexpr auto kProgressDelay = std::chrono::milliseconds(1000);
// The most the GUI thread spends filling the editor in one step of the main loop.
constexpr auto kFillStep = std::chrono::milliseconds(15);
// Pieces made ahead of the fill; the worker waits when this many are queued.
constexpr std::size_t kQueuedPieces = 8;
// A document this big gives its memory back to the system once it is freed.
constexpr std::size_t kBigDocumentBytes = 4u << 20;
// How long the end of the program waits for cancelled loaders to notice the cancel.
constexpr auto kLoadersEndWait = std::chrono::seconds(3);


// What the worker thread and the GUI thread share. The worker holds it for as long as it
// runs, so a job that ends first leaves nothing dangling.
struct LoadChannel {
  LoadProgress progress;
  std::mutex mutex;
  std::condition_variable changed;  // room in the queue, or the worker's end
  std::deque<DocumentPiece> pieces;
  bool worker_done = false;
  bool loaded = false;  // the worker made every piece of a document
  bool wake_queued = false;
  OpenJob* job = nullptr;  // GUI thread only; null once the job has ended

  // Worker: queues a piece, waiting for room; false once the load is cancelled.
  bool Put(DocumentPiece&& piece, const std::shared_ptr<LoadChannel>& self) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return pieces.size() < kQueuedPieces || progress.Cancelled(); });
    if (progress.Cancelled()) return false;
    pieces.push_back(std::move(piece));
    WakeLocked(self);
    return true;
  }

  void Finish(bool complete, const std::shared_ptr<LoadChannel>& self) {
    const std::lock_guard lock(mutex);
    worker_done = true;
    loaded = complete;
    changed.notify_all();
    WakeLocked(self);
  }

  // Has the GUI thread take what is queued, once per batch.
  void WakeLocked(const std::shared_ptr<LoadChannel>& self);
};

// Reads, converts and cuts the document into pieces.
bool LoadPieces(const std::string& path, int converter_index, const std::vector<TextConverter>& converters,
                const PieceSink& sink, LoadProgress& progress) {
  std::string bytes;
  const LoadResult result =
      LoadDocument(bytes, path, converter_index, converters, ConverterRunner::System(&progress), &progress);
  // A plain-text document is read in the encoding it is recognised as, and written back so.
  if (result == LoadResult::PlainText)
    return CutPlainText(bytes, sink, kPieceBytes, codepage::DocumentEncodingOf(bytes));
  // Pieces go to the editor while the rest of the document is still being read.
  if (result == LoadResult::Rtf) return CutRtfRuns([&bytes](const RtfRunSink& runs) { return ReadRtf(bytes, runs); }, sink);
  return false;
}

// Makes the pieces; runs on its own thread.
void RunWorker(const std::shared_ptr<LoadChannel>& channel, const PieceMaker& make) {
  bool complete = false;
  try {
    const PieceSink sink = [&channel](DocumentPiece&& piece) { return channel->Put(std::move(piece), channel); };
    complete = make(sink, channel->progress);
  } catch (const std::exception&) {  // memory for the document could not be had: nothing loads
    complete = false;
  }
  channel->Finish(complete && !channel->progress.Cancelled(), channel);
}

// The threads that make pieces. A loader outlives its Open when the Open ends while a read or
// a converter is still under way: the window never waits for it. Loaders are joined once they
// have finished (at the next start, or at the program's end, which gives the ones still
// running a moment to notice the cancel, so that no converter is cut off half-way).
class Loaders {
 public:
  static Loaders& Instance() {
    static Loaders loaders;
    return loaders;
  }

  ~Loaders() { End(std::chrono::milliseconds(0)); }

  void Start(const std::shared_ptr<LoadChannel>& channel, PieceMaker make) {
    const std::lock_guard lock(mutex_);
    JoinFinishedLocked();
    loaders_.push_back(Loader{channel, std::thread(RunWorker, channel, std::move(make))});
  }

  std::size_t Running() {
    const std::lock_guard lock(mutex_);
    JoinFinishedLocked();
    return loaders_.size();
  }

  void End(std::chrono::milliseconds bound) {
    const std::lock_guard lock(mutex_);
    const auto deadline = Clock::now() + bound;
    for (Loader& loader : loaders_) {
      loader.channel->progress.Cancel();
      std::unique_lock channel_lock(loader.channel->mutex);
      loader.channel->changed.notify_all();
      loader.channel->changed.wait_until(channel_lock, deadline, [&loader] { return loader.channel->worker_done; });
    }
    JoinFinishedLocked();
    // What is still stuck in a read by now goes with the process.
    for (Loader& loader : loaders_) loader.thread.detach();
    loaders_.clear();
  }

 private:
  struct Loader {
    std::shared_ptr<LoadChannel> channel;
    std::thread thread;
  };

  void JoinFinishedLocked() {
    for (auto it = loaders_.begin(); it != loaders_.end();) {
      bool done = false;
      {
        const std::lock_guard channel_lock(it->channel->mutex);
        done = it->channel->worker_done;
      }
      if (!done) {
        ++it;
        continue;
      }
      it->thread.join();  // it has only to return from its last lines
      it = loaders_.erase(it);
    }
  }

  std::mutex mutex_;
  std::list<Loader> loaders_;
};

// What the progress window of a fill says, and how far the fill has come.
struct FillLabel {
  std::string title = "正在打开…";
  std::string what;        // UTF-8; empty: the document's file name
  std::uint64_t size = 0;  // bytes in all; 0: unknown
  bool counts_fill = false;  // the size is of the pieces filled, not of the bytes read
};

// Shows a cursor over a window while it lives.
class WindowCursor {
 public:
  WindowCursor(Gtk::Window* window, const char* name) {
    if (!window || !window->get_window()) return;
    gdk_window_ = window->get_window();
    gdk_window_->set_cursor(Gdk::Cursor::create(window->get_display(), name));
  }
  ~WindowCursor() {
    if (gdk_window_) gdk_window_->set_cursor();
  }
  WindowCursor(const WindowCursor&) = delete;
  WindowCursor& operator=(const WindowCursor&) = delete;

 private:
  Glib::RefPtr<Gdk::Window> gdk_window_;
};

// One Open in progress: owned by the editor (EditorPane::pending_open), GUI thread only.
}  // namespace

class OpenJob {
 public:
  OpenJob(EditorPane& editor, Gtk::Window* parent, std::string path, OpenCompletion done,
          OpenFailureReporter report_failure, FillLabel label, std::optional<codepage::DocumentEncoding> encoding)
      : editor_(editor),
        parent_(parent),
        path_(std::move(path)),
        done_(std::move(done)),
        report_failure_(std::move(report_failure)),
        channel_(std::make_shared<LoadChannel>()),
        fill_(editor.BeginFill()),
        cursor_(parent, "progress"),
        label_(std::move(label)),
        size_(label_.size ? label_.size : DocumentSize(path_)) {
    channel_->job = this;
    if (encoding) fill_.SetEncoding(*encoding);
    progress_timer_ = Glib::signal_timeout().connect(
        [this] {
          ShowProgress();
          return true;
        },
        100);
    started_ = Clock::now();
  }

  // An Open that ends with its editor is cancelled; its loader notices on its own time.
  ~OpenJob() {
    progress_timer_.disconnect();
    cancel_idle_.disconnect();
    if (!ended_) Detach();
  }

  OpenJob(const OpenJob&) = delete;
  OpenJob& operator=(const OpenJob&) = delete;

  void Start(PieceMaker make) { Loaders::Instance().Start(channel_, std::move(make)); }

  void PresentProgress() {
    if (window_) window_->Present();
  }

  // Takes the queued pieces into the editor's fill for a bounded time, then lets the main
  // loop go on; ends the Open once the worker is done and all its pieces are in.
  void Pump() {
    const auto deadline = Clock::now() + kFillStep;
    for (;;) {
      std::optional<DocumentPiece> piece;
      bool worker_done = false, loaded = false;
      {
        const std::lock_guard lock(channel_->mutex);
        if (!channel_->pieces.empty()) {
          piece = std::move(channel_->pieces.front());
          channel_->pieces.pop_front();
          channel_->changed.notify_all();
        }
        worker_done = channel_->worker_done;
        loaded = channel_->loaded;
      }
      if (!piece) {
        if (worker_done) End(loaded);
        return;
      }
      fill_.Append(*piece);
      if (Clock::now() >= deadline) {
        const std::lock_guard lock(channel_->mutex);
        channel_->WakeLocked(channel_);
        return;
      }
    }
  }

  void Cancel() { End(false); }

 private:
  static std::uint64_t DocumentSize(const std::string& path) {
    GStatBuf info;
    return g_stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }

  void ShowProgress() {
    if (!window_) {
      if (!parent_ || Clock::now() - started_ < kProgressDelay) return;
      // The window's own signal must not destroy it: the cancel ends the job just after.
      const auto cancel = [this] {
        channel_->progress.Cancel();
        if (!cancel_idle_.connected())
          cancel_idle_ = Glib::signal_idle().connect([this] {
            Cancel();
            return false;
          });
      };
      window_ = label_.what.empty() ? std::make_unique<OpenProgressWindow>(parent_, path_, cancel)
                                    : std::make_unique<OpenProgressWindow>(parent_, label_.title, label_.what, cancel);
    }
    if (label_.counts_fill && size_ > 0) {
      window_->SetProgress(static_cast<double>(fill_.BytesFilled()) / static_cast<double>(size_));
      return;
    }
    const std::uint64_t read = channel_->progress.Bytes();
    if (size_ > 0 && read < size_)
      window_->SetProgress(0.5 * static_cast<double>(read) / static_cast<double>(size_));
    else
      window_->SetProgress(std::nullopt);
  }

  void Detach() {
    channel_->progress.Cancel();
    const std::lock_guard lock(channel_->mutex);
    channel_->job = nullptr;
    channel_->pieces.clear();
    channel_->changed.notify_all();
  }

  // Shows the document (when it loaded whole and was not cancelled), then reports and lets
  // the editor drop this job, which is the last thing that happens here.
  void End(bool loaded) {
    ended_ = true;
    progress_timer_.disconnect();
    cancel_idle_.disconnect();
    window_.reset();
    const bool cancelled = channel_->progress.Cancelled();
    const bool show = loaded && !cancelled;
    const std::string failure = loaded || cancelled ? std::string() : channel_->progress.Failure();
    Detach();
    if (show) {
      const bool big = fill_.BytesFilled() >= kBigDocumentBytes;
      editor_.ShowFilled(std::move(fill_));
      if (big) ReturnMemoryWhenFreed(G_OBJECT(editor_.buffer()->gobj()));
    }
    OpenCompletion done = std::move(done_);
    OpenFailureReporter report_failure = std::move(report_failure_);
    Gtk::Window* parent = parent_;
    std::optional<std::string> path = show ? std::optional<std::string>(path_) : std::nullopt;
    const std::string document = path_;
    std::shared_ptr<OpenJob> self = std::move(editor_.pending_open());  // this object ends with `self`
    if (!failure.empty() && report_failure) report_failure(parent, document, failure);
    if (done) done(std::move(path));
  }

  EditorPane& editor_;
  Gtk::Window* parent_;
  std::string path_;
  OpenCompletion done_;
  OpenFailureReporter report_failure_;
  std::shared_ptr<LoadChannel> channel_;
  DocumentFill fill_;
  WindowCursor cursor_;
  FillLabel label_;
  std::uint64_t size_;
  Clock::time_point started_;
  sigc::connection progress_timer_;
  sigc::connection cancel_idle_;
  bool ended_ = false;
  std::unique_ptr<OpenProgressWindow> window_;
};

namespace {

void LoadChannel::WakeLocked(const std::shared_ptr<LoadChannel>& self) {
  if (wake_queued) return;
  wake_queued = true;
  // Below input and redrawing, so the window answers between two steps of the fill.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto& channel = *static_cast<std::shared_ptr<LoadChannel>*>(data);
        OpenJob* job = nullptr;
        {
          const std::lock_guard lock(channel->mutex);
          channel->wake_queued = false;
          job = channel->job;
        }
        if (!job) return G_SOURCE_REMOVE;
        // Nothing may be thrown into the main loop. A fill that fails (no memory for the
        // text) ends the Open as failed, the editor as it was. A job that has ended is gone
        // (its completion threw after the editor let it go): what was thrown is reported.
        try {
          job->Pump();
        } catch (...) {
          OpenJob* running = nullptr;
          {
            const std::lock_guard lock(channel->mutex);
            running = channel->job;
          }
          if (!running) {
            Glib::exception_handlers_invoke();
            return G_SOURCE_REMOVE;
          }
          try {
            running->Cancel();
          } catch (...) {
            Glib::exception_handlers_invoke();
          }
        }
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<LoadChannel>(self),
      [](gpointer data) { delete static_cast<std::shared_ptr<LoadChannel>*>(data); });
}

// `encoding`: how the new text is written unless its pieces say; none: as the text shown now.
void StartJob(EditorPane& editor, Gtk::Window* parent, const std::string& path, PieceMaker make, OpenCompletion done,
              OpenFailureReporter report_failure, FillLabel label, std::optional<codepage::DocumentEncoding> encoding) {
  auto job = std::make_shared<OpenJob>(editor, parent, path, std::move(done), std::move(report_failure), std::move(label),
                                       encoding);
  editor.pending_open() = job;
  try {
    job->Start(std::move(make));
  } catch (const std::exception&) {  // no thread to be had: the Open fails like any other
    job->Cancel();
  }
}

// Starts the load with the converters found for this Open (the index refers to them).
void StartOpen(EditorPane& editor, Gtk::Window* parent, const std::string& path, int converter_index,
               std::vector<TextConverter> converters, OpenCompletion done, OpenFailureReporter report_failure) {
  PieceMaker make = [path, converter_index, converters = std::move(converters)](const PieceSink& sink,
                                                                                LoadProgress& progress) {
    return LoadPieces(path, converter_index, converters, sink, progress);
  };
  // A document is the program's own code page 936 text unless it is read as another.
  StartJob(editor, parent, path, std::move(make), std::move(done), std::move(report_failure), FillLabel{},
           codepage::DocumentEncoding{});
}

void Refuse(EditorPane& editor, Gtk::Window* parent, const OpenCompletion& done) {
  if (const auto& job = editor.pending_open()) job->PresentProgress();
  if (parent && parent->get_window()) parent->get_display()->beep();
  if (done) done(std::nullopt);
}

}  // namespace

FileDialogRequest OpenDialogRequest(const std::vector<TextConverter>& converters) {
  FileDialogRequest request;
  request.kind = DialogKind::Open;
  request.title = codepage::Utf8ToCp936("请输入欲打开文档的文件名:");
  request.filters = BuildOpenFilters(converters).filters;
  request.selected_filter = 0;  // RTF
  request.default_extension = "rtf";
  request.file_must_exist = true;
  request.path_must_exist = true;
  return request;
}

void OpenDocument(EditorPane& editor, Gtk::Window* parent, const FileDialogRunner& runner,
                  const ConverterSearchPlaces& places, OpenCompletion done, OpenFailureReporter report_failure) {
  if (editor.OpenPending()) return Refuse(editor, parent, done);
  const std::vector<TextConverter> converters = FindTextConverters(places);
  const OpenFilterList filters = BuildOpenFilters(converters);
  const std::optional<FileDialogAnswer> answer = runner(OpenDialogRequest(converters), parent);
  if (!answer) {
    if (done) done(std::nullopt);
    return;
  }
  int converter_index = -1;
  if (answer->filter_index >= 0 && answer->filter_index < static_cast<int>(filters.converter_index.size()))
    converter_index = filters.converter_index[answer->filter_index];
  if (editor.OpenPending()) return Refuse(editor, parent, done);
  StartOpen(editor, parent, answer->path, converter_index, converters, std::move(done), std::move(report_failure));
}

void OpenDocumentAt(EditorPane& editor, Gtk::Window* parent, const std::string& path, int converter_index,
                    const ConverterSearchPlaces& places, OpenCompletion done, OpenFailureReporter report_failure) {
  if (editor.OpenPending()) return Refuse(editor, parent, done);
  StartOpen(editor, parent, path, converter_index, FindTextConverters(places), std::move(done),
            std::move(report_failure));
}

bool FillEditorInSteps(EditorPane& editor, Gtk::Window* parent, const std::string& title, const std::string& what,
                       std::uint64_t size, PieceMaker make, std::function<void(bool shown)> done) {
  if (editor.OpenPending()) {
    Refuse(editor, parent, {});
    return false;
  }
  OpenCompletion completion;
  if (done) completion = [done = std::move(done)](std::optional<std::string> shown) { done(shown.has_value()); };
  StartJob(editor, parent, what, std::move(make), std::move(completion), {},
           FillLabel{title, what, size, /*counts_fill=*/true}, std::nullopt);
  return true;
}

std::size_t OpenLoadersRunning() { return Loaders::Instance().Running(); }

void EndOpenLoaders() { Loaders::Instance().End(kLoadersEndWait); }

}  // namespace ostrivel
