// The bar above the editor's text that offers the drafts of earlier runs back, newest
// first, one at a time: when it was written, how long it is, its page title, and 恢复 (the
// draft goes into the editor as one step Ctrl+Z undoes, and is this window's from then on)
// or 丢弃 (it is deleted). It also says, once, when drafts cannot be kept. Nothing of it
// shows while it has nothing to say; the folder is looked at and read on threads of its own.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <vector>

#include "drafts/draft_folder.h"
#include "toolkit/gui_queue.h"
#include "toolkit/serial_worker.h"

namespace ostrivel {

class EditorPane;

class DraftBar {
 public:
  // Called once a draft is in the editor, with the lock that makes it this window's.
  using Restored = std::function<void(std::string id, DraftLock lock)>;
  enum class Answer { Restore, Discard };

  // Takes its place above the editor's text and starts looking for drafts to offer.
  DraftBar(EditorPane& editor, DraftFolder folder, Restored restored);
  ~DraftBar();
  DraftBar(const DraftBar&) = delete;
  DraftBar& operator=(const DraftBar&) = delete;

  // Drafts can no longer be kept in this run: says why, once.
  void ShowTurnedOff(const std::string& reason);

  // What the bar offers or says now (UTF-8); empty when it is hidden.
  std::string OfferText() const;
  std::string NoticeText() const;
  void Give(Answer answer);
  // Raised whenever what the bar shows changes (tests wait on it).
  sigc::signal<void()>& signal_changed() { return changed_; }

 private:
  void ShowNextOffer();
  void OnResponse(int response);
  void Restore(const DraftOffer& offer);
  void Discard(const DraftOffer& offer);
  void ShowNotice(const std::string& text);

  EditorPane& editor_;
  DraftFolder folder_;
  Restored restored_;
  std::vector<DraftOffer> offers_;  // still to be answered, newest first
  bool answering_ = false;
  Gtk::Box bars_{Gtk::ORIENTATION_VERTICAL};
  Gtk::InfoBar offer_bar_;
  Gtk::Label offer_label_;
  Gtk::InfoBar notice_bar_;
  Gtk::Label notice_label_;
  sigc::signal<void()> changed_;
  GuiQueue gui_;
  SerialWorker worker_;  // last: joined before anything its jobs post to goes
};

// "2026-12-13 09:41" and "12.3 KB"-like texts for the bar.
std::string DraftTimeText(std::time_t written);
std::string DraftLengthText(std::uint64_t bytes);
// The bar's line for one draft, and how many more wait.
std::string DraftOfferText(const DraftOffer& offer, std::size_t more);

}  // namespace ostrivel
