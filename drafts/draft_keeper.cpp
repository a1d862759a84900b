#include "drafts/draft_keeper.h"

#include "editor/editor_pane.h"
#include "fileio/error_reason.h"

namespace ostrivel {

DraftKeeper::DraftKeeper(EditorPane& editor, DraftFolder folder,
                         std::function<void(const std::string& reason)> turned_off, DraftTiming timing)
    : editor_(editor), timing_(timing), turned_off_(std::move(turned_off)) {
  worker_ = std::make_unique<DraftWorker>(std::move(folder), [this](int error) {
    gui_.Post([this, error] {
      if (turned_off_) turned_off_(ErrorReasonUtf8(error));
    });
  });
  worker_->SetSaved(WholeText().raw());
  content_changed_ = editor_.signal_content_changed().connect([this] { OnContentChanged(); });
}

DraftKeeper::~DraftKeeper() {
  content_changed_.disconnect();
  const bool unkept = changed_ || Pending();
  timer_.disconnect();
  StopCopy();
  // A clean end keeps what was typed since the last copy; the worker writes it before its
  // thread ends.
  if (unkept) worker_->Keep(WholeText().raw());
  worker_.reset();
}

Glib::ustring DraftKeeper::WholeText() const {
  return editor_.TextSlice(0, editor_.buffer()->get_char_count());
}

void DraftKeeper::MarkSaved() {
  // The copy under way, if any, goes on: the worker compares whatever it hands over with
  // the text saved here.
  worker_->SetSaved(WholeText().raw());
}

void DraftKeeper::Adopt(std::string id, DraftLock lock) { worker_->Adopt(std::move(id), std::move(lock)); }

void DraftKeeper::OnContentChanged() {
  changed_ = true;
  if (copy_.connected()) {
    // Another buffer (an Open, an undo across one) makes the copy of the old one worthless.
    if (editor_.buffer() != copy_buffer_) StartCopy();
    return;
  }
  // Not restarted by further changes: while typing goes on, a copy is still taken every
  // couple of seconds.
  if (!timer_.connected())
    timer_ = Glib::signal_timeout().connect(
        [this] {
          StartCopy();
          return false;
        },
        timing_.delay_ms);
}

void DraftKeeper::StartCopy() {
  StopCopy();
  changed_ = false;
  copy_buffer_ = editor_.buffer();
  // A change behind the part already copied spoils it; one ahead of it is simply copied.
  copy_watch_.push_back(copy_buffer_->signal_insert().connect(
      [this](const Gtk::TextBuffer::iterator& at, const Glib::ustring&, int) { RestartCopyIfBefore(at.get_offset()); },
      /*after=*/false));
  copy_watch_.push_back(copy_buffer_->signal_erase().connect(
      [this](const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator&) {
        RestartCopyIfBefore(start.get_offset());
      },
      /*after=*/false));
  copy_ = Glib::signal_idle().connect([this] { return CopyPiece(); }, Glib::PRIORITY_DEFAULT_IDLE);
}

void DraftKeeper::RestartCopyIfBefore(int offset) {
  if (offset >= copied_chars_) return;
  copied_.clear();
  copied_chars_ = 0;
}

bool DraftKeeper::CopyPiece() {
  const int total = copy_buffer_->get_char_count();
  const int end = std::min(total, copied_chars_ + timing_.piece_chars);
  copied_ += editor_.TextSlice(copied_chars_, end).raw();
  copied_chars_ = end;
  if (end < total) return true;
  std::string text = std::move(copied_);
  StopCopy();
  changed_ = false;  // what changed meanwhile lies ahead of the copy, so it is in it
  worker_->Keep(std::move(text));
  return false;
}

void DraftKeeper::StopCopy() {
  for (auto& watch : copy_watch_) watch.disconnect();
  copy_watch_.clear();
  copy_.disconnect();
  copy_buffer_.reset();
  copied_.clear();
  copied_chars_ = 0;
}

}  // namespace ostrivel
