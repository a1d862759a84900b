#include "editor/content_in_steps.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>

#include <new>

#include "editor/editor_pane.h"
#include "toolkit/glib_ptr.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {

ContentInSteps::ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done,
                               OnChange on_change, int slice_chars, std::chrono::microseconds turn_budget)
    : ContentInSteps(editor, std::move(done), nullptr, nullptr, on_change, slice_chars, turn_budget) {}

ContentInSteps::ContentInSteps(EditorPane& editor, std::function<void(std::string)> piece, std::function<void()> end,
                               OnChange on_change, int slice_chars, std::chrono::microseconds turn_budget)
    : ContentInSteps(editor, nullptr, std::move(piece), std::move(end), on_change, slice_chars, turn_budget) {}

ContentInSteps::ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done,
                               std::function<void(std::string)> piece, std::function<void()> end, OnChange on_change,
                               int slice_chars, std::chrono::microseconds turn_budget)
    : editor_(editor),
      done_(std::move(done)),
      piece_(std::move(piece)),
      end_(std::move(end)),
      buffer_(editor.buffer()),
      reads_hidden_text_(editor.ReadsHiddenText()),
      slice_chars_(slice_chars),
      turn_budget_us_(turn_budget.count()) {
  Start(on_change);
}

void ContentInSteps::Start(OnChange on_change) {
  if (on_change == OnChange::GiveUp) {
    watches_.push_back(editor_.signal_content_changed().connect([this] { Stop(); }));
  } else {
    // Connected before the buffer's own handlers: the text is still as it was asked.
    watches_.push_back(buffer_->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring&, int) { ReadRestNow(); }, /*after=*/false));
    watches_.push_back(buffer_->signal_erase().connect(
        [this](const Gtk::TextBuffer::iterator&, const Gtk::TextBuffer::iterator&) { ReadRestNow(); },
        /*after=*/false));
  }
  // Below input and redrawing: a key pressed meanwhile comes first. A test the user waits for
  // also comes before the view's laying out of lines, which on a document of megabytes goes on
  // for many seconds after it is shown.
  const int priority = on_change == OnChange::GiveUp ? Glib::PRIORITY_DEFAULT_IDLE : GDK_PRIORITY_REDRAW + 1;
  step_ = Glib::signal_idle().connect([this] { return Step(); }, priority);
}

ContentInSteps::~ContentInSteps() { Stop(); }

// Ended or given up: the document read is not kept alive by the reading.
void ContentInSteps::Stop() {
  step_.disconnect();
  for (auto& watch : watches_) watch.disconnect();
  watches_.clear();
  buffer_.reset();
  piece_ = nullptr;
  end_ = nullptr;
}

// The text is kept in the pieces read: one string grown to megabytes would be copied into fresh
// memory at every doubling, the last of them a hundred milliseconds or more in one turn.
void ContentInSteps::ReadUpTo(int end) {
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_offset(buffer_->gobj(), &from, read_);
  gtk_text_buffer_get_iter_at_offset(buffer_->gobj(), &to, end);
  const GCharPtr piece(gtk_text_buffer_get_text(buffer_->gobj(), &from, &to, reads_hidden_text_));
  if (piece_) {
    piece_(piece.get());
  } else {
    pieces_.emplace_back(piece.get());
  }
  read_ = end;
}

// Out of memory the reading stops: a text being kept is dropped, and one being handed on is
// given up (its functions are let go without `end`).
bool ContentInSteps::Step() {
  try {
    const int total = buffer_->get_char_count();
    const gint64 until = g_get_monotonic_time() + turn_budget_us_;
    do {
      ReadUpTo(std::min(total, read_ + slice_chars_));
    } while (read_ < total && g_get_monotonic_time() < until);
    if (read_ < total) return true;
    Finish();
  } catch (const std::bad_alloc&) {
    pieces_ = {};
    Stop();
  }
  return false;
}

void ContentInSteps::ReadRestNow() {
  if (!step_.connected()) return;
  step_.disconnect();
  try {
    ReadUpTo(buffer_->get_char_count());
    Finish();
  } catch (const std::bad_alloc&) {
    pieces_ = {};
    Stop();
  }
}

void ContentInSteps::Finish() {
  // `done` or `end` may end this reading: nothing of it is touched afterwards.
  auto done = std::move(done_);
  auto end = std::move(end_);
  Stop();
  if (end) {
    end();
  } else {
    done(editor_.ContentMakerFor(std::move(pieces_)));
  }
}

}  // namespace ostrivel
