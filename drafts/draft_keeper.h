// Keeps the editor's unsaved text as a draft: about two seconds after a change (and never
// later than that while typing goes on) a copy of the text is taken, a piece per main-loop
// turn so that a long text holds no keystroke up, and handed to the DraftWorker, which turns
// it into the bytes a save would write and writes them on its own thread. Typing meanwhile
// goes into the pieces already copied too, so a copy ends however busy the user is. At the
// end of the window the text is kept a last time.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/textbuffer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drafts/draft_folder.h"
#include "drafts/draft_worker.h"
#include "toolkit/gui_queue.h"

namespace ostrivel {

class EditorPane;

struct DraftTiming {
  int delay_ms = 2000;           // from a change to its copy
  int piece_chars = 16 * 1024;   // copied per main-loop turn (about a millisecond)
};

class DraftKeeper {
 public:
  // `turned_off` runs on the GUI thread, once, with the reason (UTF-8) when drafts cannot be
  // written for the rest of the run.
  DraftKeeper(EditorPane& editor, DraftFolder folder, std::function<void(const std::string& reason)> turned_off,
              DraftTiming timing = {});
  ~DraftKeeper();
  DraftKeeper(const DraftKeeper&) = delete;
  DraftKeeper& operator=(const DraftKeeper&) = delete;

  // The editor's text has just been saved or opened: nothing in it is unsaved. The text is
  // copied in pieces as for a draft; if it changes meanwhile, the copy is kept as a draft
  // instead, and the text saved before stays what a draft is compared with.
  void MarkSaved();
  // The text restored from the draft `id` (whose lock is handed over) is this window's now.
  void Adopt(std::string id, DraftLock lock);
  // The name of the document the editor's text belongs to now (UTF-8; empty: 未命名).
  void SetDocument(std::string document) { worker_->SetDocument(std::move(document)); }
  // Another document is about to replace the editor's text: what of it is unsaved is kept as
  // a draft of its own, which a later start offers back; the window goes on with a new draft.
  void SetAside();

  DraftWorker& worker() { return *worker_; }
  // Whether a change still waits to be handed to the worker.
  bool Pending() const { return timer_.connected() || copy_.connected(); }
  // How many characters the copy under way has taken so far (0 without one).
  int CopiedChars() const { return copied_chars_; }

 private:
  void OnContentChanged();
  void StartCopy();
  bool CopyPiece();
  void InsertIntoCopy(int offset, const Glib::ustring& text);
  void EraseFromCopy(int start, int end);
  std::pair<std::size_t, int> PieceAt(int offset) const;
  void RestartCopy();
  void StopCopy();
  Glib::ustring WholeText() const;

  EditorPane& editor_;
  DraftTiming timing_;
  std::function<void(const std::string&)> turned_off_;
  GuiQueue gui_;
  bool changed_ = false;  // since the text was last handed over
  sigc::connection timer_;
  sigc::connection copy_;
  // The copy being taken: the buffer it reads, what is copied so far and up to where.
  Glib::RefPtr<Gtk::TextBuffer> copy_buffer_;
  std::vector<std::string> pieces_;  // UTF-8
  std::vector<int> piece_chars_;     // the characters of each piece
  int copied_chars_ = 0;
  bool patchable_ = true;  // false when the text read skips hidden characters
  bool copy_is_saved_ = false;  // the copy is of a text just saved, unchanged so far
  bool kept_unsaved_ = false;   // the last text handed over was kept as a draft
  std::vector<sigc::connection> copy_watch_;
  sigc::connection content_changed_;
  std::unique_ptr<DraftWorker> worker_;  // last: its thread ends before the rest goes
};

}  // namespace ostrivel
