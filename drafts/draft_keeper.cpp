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
  worker_->SetSaved(WholeText().raw(), editor_.Encoding());
  content_changed_ = editor_.signal_content_changed().connect([this] { OnContentChanged(); });
}

DraftKeeper::~DraftKeeper() {
  content_changed_.disconnect();
  const bool unkept = changed_ || Pending();
  timer_.disconnect();
  StopCopy();
  // A clean end keeps what was typed since the last copy; the worker writes it before its
  // thread ends.
  if (unkept) worker_->Keep(WholeText().raw(), editor_.Encoding());
  worker_.reset();
}

Glib::ustring DraftKeeper::WholeText() const {
  return editor_.TextSlice(0, editor_.buffer()->get_char_count());
}

void DraftKeeper::MarkSaved() {
  timer_.disconnect();
  StartCopy();
  copy_is_saved_ = true;
}

void DraftKeeper::Adopt(std::string id, DraftLock lock) {
  kept_unsaved_ = true;  // the restored text is no document's saved text
  worker_->Adopt(std::move(id), std::move(lock));
}

void DraftKeeper::SetAside() {
  // Nothing changed since the text was saved or opened: there is nothing to keep.
  if (!changed_ && !Pending() && !kept_unsaved_) return;
  timer_.disconnect();
  StopCopy();
  changed_ = false;
  kept_unsaved_ = false;
  std::vector<std::string> pieces;
  pieces.push_back(std::move(WholeText().raw()));
  worker_->SetAside(std::move(pieces), editor_.Encoding());
}

void DraftKeeper::OnContentChanged() {
  changed_ = true;
  copy_is_saved_ = false;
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
  // A change ahead of the part copied so far is copied with the rest; one inside it is made
  // to the copy as well.
  copy_watch_.push_back(copy_buffer_->signal_insert().connect(
      [this](const Gtk::TextBuffer::iterator& at, const Glib::ustring& text, int) {
        InsertIntoCopy(at.get_offset(), text);
      },
      /*after=*/false));
  copy_watch_.push_back(copy_buffer_->signal_erase().connect(
      [this](const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
        EraseFromCopy(start.get_offset(), end.get_offset());
      },
      /*after=*/false));
  copy_ = Glib::signal_idle().connect([this] { return CopyPiece(); }, Glib::PRIORITY_DEFAULT_IDLE);
}

bool DraftKeeper::CopyPiece() {
  const int total = copy_buffer_->get_char_count();
  const int end = std::min(total, copied_chars_ + timing_.piece_chars);
  Glib::ustring piece = editor_.TextSlice(copied_chars_, end);
  // Text read without its hidden characters no longer lines up with the buffer's offsets.
  if (static_cast<int>(piece.size()) != end - copied_chars_) patchable_ = false;
  piece_chars_.push_back(end - copied_chars_);
  pieces_.push_back(std::move(piece.raw()));
  copied_chars_ = end;
  if (end < total) return true;
  std::vector<std::string> pieces = std::move(pieces_);
  const bool saved = copy_is_saved_;
  StopCopy();
  changed_ = false;  // every change so far is in the copy
  // The encoding now is the copy's: a change of it is a change of the content, which makes
  // another copy.
  kept_unsaved_ = !saved;
  if (saved)
    worker_->SetSaved(std::move(pieces), editor_.Encoding());
  else
    worker_->Keep(std::move(pieces), editor_.Encoding());
  return false;
}

// The piece that holds the character at `offset` (below copied_chars_), and where in it.
std::pair<std::size_t, int> DraftKeeper::PieceAt(int offset) const {
  std::size_t piece = 0;
  while (piece + 1 < piece_chars_.size() && offset >= piece_chars_[piece]) offset -= piece_chars_[piece++];
  return {piece, offset};
}

void DraftKeeper::InsertIntoCopy(int offset, const Glib::ustring& text) {
  if (offset >= copied_chars_) return;
  if (!patchable_) return RestartCopy();
  const auto [piece, at] = PieceAt(offset);
  std::string& bytes = pieces_[piece];
  bytes.insert(static_cast<std::size_t>(g_utf8_offset_to_pointer(bytes.data(), at) - bytes.data()), text.raw());
  const int chars = static_cast<int>(text.size());
  piece_chars_[piece] += chars;
  copied_chars_ += chars;
}

void DraftKeeper::EraseFromCopy(int start, int end) {
  end = std::min(end, copied_chars_);
  if (start >= end) return;
  if (!patchable_) return RestartCopy();
  // What lies beyond the copy is not in it yet; the rest goes a piece at a time.
  for (int left = end - start; left > 0;) {
    const auto [piece, at] = PieceAt(start);
    const int here = std::min(left, piece_chars_[piece] - at);
    if (here <= 0) return RestartCopy();  // the pieces no longer add up: copy afresh
    std::string& bytes = pieces_[piece];
    const char* from = g_utf8_offset_to_pointer(bytes.data(), at);
    const char* to = g_utf8_offset_to_pointer(from, here);
    bytes.erase(static_cast<std::size_t>(from - bytes.data()), static_cast<std::size_t>(to - from));
    piece_chars_[piece] -= here;
    copied_chars_ -= here;
    left -= here;
  }
}

void DraftKeeper::RestartCopy() {
  pieces_.clear();
  piece_chars_.clear();
  copied_chars_ = 0;
  patchable_ = true;
}

void DraftKeeper::StopCopy() {
  copy_is_saved_ = false;
  for (auto& watch : copy_watch_) watch.disconnect();
  copy_watch_.clear();
  copy_.disconnect();
  copy_buffer_.reset();
  RestartCopy();
}

}  // namespace ostrivel
