// What an untrusted page in the preview pane may start: desktop programs, downloads and the
// engine's dialogs. The pane reports what the toolkit and the engine tell it; every decision is
// taken here, with its reason, and none of them needs a window.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string_view>

#include "preview/dialog_flood.h"

namespace ostrivel {

using PolicyClock = std::function<std::chrono::steady_clock::time_point()>;

// A decision and why it was taken (English, for the program's log).
struct PolicyVerdict {
  bool allowed = false;
  std::string_view reason;
  // The page asks for dialogs without end: its scripts are to be stopped.
  bool stop_page = false;
};

// What the engine says about a request to leave the pane: a link to a scheme the pane does not
// show, or a new window.
struct LaunchRequest {
  bool user_gesture = false;     // the engine saw a user's action behind it
  unsigned mouse_button = 0;     // the button that started it, 0 for none
  bool form_submission = false;  // a form was sent (by a click or not)
  bool redirect = false;         // a server or a meta refresh moved on by itself
};

class PagePolicy {
 public:
  // A click lets one launch or download through for this long; a page cannot keep it for later.
  static constexpr std::chrono::seconds kClickLifetime{10};
  // After the user has closed one of the engine's dialogs, the page's further requests are
  // dismissed until it has asked for none for this long.
  static constexpr std::chrono::seconds kDialogBackOff{3};

  explicit PagePolicy(PolicyClock clock = std::chrono::steady_clock::now);

  // A real click (or Return) that the toolkit delivered to the pane. Scripts cannot make
  // these: they only reach the page, never the toolkit.
  void RecordUserClick();

  // A new page is shown: clicks and back-off of the page before it no longer count.
  void NewPage();

  // May a desktop program be started for the request? One that is let through uses up the
  // click it came from, so a click that opens ten windows starts one program.
  PolicyVerdict MayLaunch(const LaunchRequest& request);

  // May a download go on to ask where to save? Only when a click is behind it, which it uses up;
  // one started by a script is refused.
  PolicyVerdict MayDownload();

  // May a dialog of the engine's (script dialog, print, log-in, file chooser) be shown? In
  // silent mode never, and a page asking for them in a loop there is to be stopped (DialogFlood);
  // otherwise not while the page is backed off after the user closed one. A request turned away
  // keeps the back-off going.
  PolicyVerdict MayShowDialog(bool silent);

  // The user closed a dialog that was shown in a window of its own (print, file chooser, the
  // download's save question) by cancelling it.
  void DialogCancelled();

  // A dialog was shown inside the page (alert, confirm, prompt, log-in): the program does not
  // see it closed, but the page is held while it is open, so its next request means the user
  // has just answered it.
  void DialogShownInPage();

 private:
  bool TakeClick();
  void BackOffFrom(std::chrono::steady_clock::time_point now);

  PolicyClock clock_;
  std::deque<std::chrono::steady_clock::time_point> clicks_;  // not yet used up, oldest first
  std::chrono::steady_clock::time_point quiet_until_{};       // dialogs dismissed before this
  bool dialog_in_page_ = false;                               // one shown in the page, not yet followed
  DialogFlood silenced_;                                      // the dialogs silent mode kept away
};

}  // namespace ostrivel
