#include "editor/long_line_insert.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtksourceview/gtksource.h>

#include <atomic>
#include <cstring>
#include <string>

#include "documents/document_pieces.h"
#include "editor/editor_pane.h"
#include "editor/open_document.h"

namespace ostrivel {

// The text the new buffer is made of, and where the cursor goes in it. The worker owns it
// while it cuts; the GUI thread reads `cursor` once the fill has ended.
struct LongLineInserts::Job {
  std::string before, inserted, after;  // the text around the insert, as Content() reads it
  int cursor_chars = 0;                 // characters up to the end of the inserted text
  std::atomic<int> cursor{0};           // the same as an offset of the new buffer
  Glib::RefPtr<Gtk::TextBuffer> replaced;
  bool undo_deletion = false;  // the insert replaced a selection: the deletion goes with it
  bool undo_deletion_on_return = false;  // ... a big one: undone when Ctrl+Z goes back to it
  bool was_editable = true;
};

namespace {

std::size_t Utf8Chars(std::string_view text) {
  std::size_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

// Cuts the job's text into pieces, counting the hidden line breaks that come before the
// cursor's place.
bool MakePieces(LongLineInserts::Job& job, const PieceSink& sink) {
  int piece_start = 0;  // offset of the new buffer where the piece goes
  int breaks = 0;
  bool cursor_found = false;
  const PieceSink counting = [&](DocumentPiece&& piece) {
    for (const StyledRange& range : piece.ranges) {
      if (range.style != kSoftBreakStyle || cursor_found) continue;
      // A hidden break after the cursor's character ends the count.
      if (piece_start + range.start - breaks >= job.cursor_chars) {
        cursor_found = true;
        continue;
      }
      ++breaks;
    }
    piece_start += piece.chars;
    return sink(std::move(piece));
  };
  const bool complete = CutEditorText({job.before, job.inserted, job.after}, counting);
  job.cursor.store(job.cursor_chars + breaks);
  // The pieces hold the text now; the parts are not needed any more.
  std::string().swap(job.before);
  std::string().swap(job.inserted);
  std::string().swap(job.after);
  return complete;
}

// Whether [start, end) holds one of the editor's hidden line breaks.
bool HoldsHiddenBreak(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  const auto tag = start.get_buffer()->get_tag_table()->lookup("soft-break");
  if (!tag) return false;
  Gtk::TextIter at = start;
  return at.has_tag(tag) || (at.forward_to_tag_toggle(tag) && at < end);
}

}  // namespace

LongLineInserts::LongLineInserts(EditorPane& editor, Gtk::Window* parent) : editor_(editor), parent_(parent) {
  editor_.SetInsertFilter([this](const Gtk::TextIter& at, std::string_view text) {
    try {
      return Take(at, text);
    } catch (const std::exception&) {  // no memory for the copy: the toolkit inserts it as ever
      job_.reset();
      return false;
    }
  });
  buffer_changed_ = editor_.view().property_buffer().signal_changed().connect([this] { FollowShownBuffer(); });
  FollowShownBuffer();
}

LongLineInserts::~LongLineInserts() {
  scroll_later_.disconnect();
  editor_.SetInsertFilter({});
  buffer_changed_.disconnect();
  for (auto& connection : buffer_connections_) connection.disconnect();
}

bool LongLineInserts::IsBig(std::string_view utf8) {
  if (utf8.size() >= kBigInsertBytes) return true;
  // A line needs more bytes than characters.
  for (std::size_t from = 0; utf8.size() - from > static_cast<std::size_t>(kSoftBreakChars);) {
    const void* found = std::memchr(utf8.data() + from, '\n', utf8.size() - from);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - utf8.data()) : utf8.size();
    if (end - from > static_cast<std::size_t>(kSoftBreakChars) &&
        Utf8Chars(utf8.substr(from, end - from)) > static_cast<std::size_t>(kSoftBreakChars))
      return true;
    if (!found) break;
    from = end + 1;
  }
  return false;
}

// Watches the user actions of the buffer shown, to know whether the insert comes with a
// deletion of the same action (the selection a paste replaces).
void LongLineInserts::FollowShownBuffer() {
  for (auto& connection : buffer_connections_) connection.disconnect();
  buffer_connections_.clear();
  user_action_depth_ = 0;
  deleted_in_action_ = false;
  const auto buffer = editor_.view().get_buffer();
  if (!buffer) return;
  buffer_connections_.push_back(buffer->signal_begin_user_action().connect([this] {
    ++user_action_depth_;
    deleted_in_action_ = false;
    deleted_undoable_ = false;
    deleted_plain_ = false;
  }));
  buffer_connections_.push_back(buffer->signal_end_user_action().connect([this] {
    if (user_action_depth_ > 0) --user_action_depth_;
  }));
  // Before the deletion, while the range still holds what goes.
  buffer_connections_.push_back(buffer->signal_erase().connect(
      [this, buffer](const Gtk::TextIter& start, const Gtk::TextIter& end) {
        if (user_action_depth_ == 0) return;
        deleted_in_action_ = true;
        deleted_plain_ = !HoldsHiddenBreak(start, end);
        deleted_undoable_ = deleted_plain_ && end.get_offset() - start.get_offset() <= kUndoableDeletionChars;
      },
      /*after=*/false));
}

bool LongLineInserts::Take(const Gtk::TextIter& at, std::string_view text) {
  if (!IsBig(text)) return false;
  if (job_) return true;  // one at a time: the window is busy with the one before
  const auto buffer = editor_.buffer();
  if (at.get_buffer() != buffer) return false;
  auto job = std::make_shared<Job>();
  // Read as Content() reads it: hidden line breaks are the editor's own and made anew.
  job->before = buffer->get_text(buffer->begin(), at, false).raw();
  job->inserted.assign(text);
  job->after = buffer->get_text(at, buffer->end(), false).raw();
  job->cursor_chars = static_cast<int>(Utf8Chars(job->before) + Utf8Chars(job->inserted));
  job->replaced = buffer;
  const bool replaced_selection = user_action_depth_ > 0 && deleted_in_action_;
  job->undo_deletion = replaced_selection && deleted_undoable_;
  job->undo_deletion_on_return = replaced_selection && !deleted_undoable_ && deleted_plain_;
  job->was_editable = editor_.view().get_editable();
  const std::uint64_t size = job->before.size() + job->inserted.size() + job->after.size();
  PieceMaker make = [job](const PieceSink& sink, LoadProgress&) { return MakePieces(*job, sink); };
  job_ = job;
  // The text shown stays as it is until the new one replaces it: nothing typed meanwhile
  // could go into both.
  editor_.view().set_editable(false);
  const bool started = FillEditorInSteps(editor_, parent_, "正在插入…", "插入的文本", size, std::move(make),
                                      [this, job](bool shown) { Ended(job, shown); });
  if (!started) {
    editor_.view().set_editable(job->was_editable);
    job_.reset();
  }
  return true;
}

void LongLineInserts::Ended(const std::shared_ptr<Job>& job, bool shown) {
  job_.reset();
  editor_.view().set_editable(job->was_editable);
  if (!shown) return;
  // The selection the paste replaced comes back in the text it replaced, so that one Ctrl+Z
  // returns to the text as it was before the paste. A small one is put back at once, on this
  // thread; a big one only if the user goes back to it (its undo takes time for its size).
  // One that held hidden line breaks stays a step of its own: its undo would bring them back
  // without their tags, as line breaks of the text.
  if (job->undo_deletion) {
    auto* replaced = GTK_SOURCE_BUFFER(job->replaced->gobj());
    if (gtk_source_buffer_can_undo(replaced)) gtk_source_buffer_undo(replaced);
  } else if (job->undo_deletion_on_return) {
    editor_.UndoOnReturn(job->replaced);
  }
  const auto buffer = editor_.buffer();
  buffer->set_modified(true);
  const int cursor = job->cursor.load();
  buffer->place_cursor(buffer->get_iter_at_offset(cursor));
  // Scrolling to a place far down lays out every line above it at once, which takes seconds
  // for megabytes of text: the view goes there once the toolkit has laid the lines out in its
  // own idle steps (which come before this), unless the user has moved on meanwhile.
  const auto scroller = editor_.view().get_vadjustment();
  const double top = scroller ? scroller->get_value() : 0;
  scroll_later_.disconnect();
  scroll_later_ = Glib::signal_idle().connect(
      [this, cursor, top] {
        const auto shown = editor_.buffer();
        const auto now = editor_.view().get_vadjustment();
        if (shown->get_insert()->get_iter().get_offset() == cursor && (!now || now->get_value() == top))
          editor_.view().scroll_to(shown->get_insert());
        return false;
      },
      Glib::PRIORITY_LOW);
}

}  // namespace ostrivel
