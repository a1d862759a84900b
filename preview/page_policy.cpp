#include "preview/page_policy.h"

#include <utility>

namespace ostrivel {

PagePolicy::PagePolicy(PolicyClock clock) : clock_(clock), silenced_(std::move(clock)) {}

void PagePolicy::RecordUserClick() { clicks_.push_back(clock_()); }

void PagePolicy::NewPage() {
  clicks_.clear();
  quiet_until_ = {};
  dialog_in_page_ = false;
  silenced_.NewPage();
}

bool PagePolicy::TakeClick() {
  const auto now = clock_();
  while (!clicks_.empty() && now - clicks_.front() > kClickLifetime) clicks_.pop_front();
  if (clicks_.empty()) return false;
  clicks_.pop_front();
  return true;
}

PolicyVerdict PagePolicy::MayLaunch(const LaunchRequest& request) {
  // A form sends data somewhere; a redirect was chosen by the page or a server. Neither is
  // the user asking for a program, even right after a click.
  if (request.form_submission) return {false, "a form submission starts no program"};
  if (request.redirect) return {false, "a redirect starts no program"};
  // The engine marks what a script, a timer, a frame or a meta refresh does on its own.
  if (!request.user_gesture) return {false, "no user action behind it"};
  // A script run by a click still carries the click's mark for each window it opens; the
  // toolkit's count of real clicks is what a page cannot multiply.
  if (!TakeClick()) {
    return {false, request.mouse_button != 0 ? "the click has already started a program"
                                             : "no click of the user's is left for it"};
  }
  return {true, "started by the user's click"};
}

PolicyVerdict PagePolicy::MayDownload() {
  if (!TakeClick()) return {false, "a download nobody clicked for writes nothing"};
  return {true, "the user clicked: ask where to save"};
}

void PagePolicy::BackOffFrom(std::chrono::steady_clock::time_point now) { quiet_until_ = now + kDialogBackOff; }

PolicyVerdict PagePolicy::MayShowDialog(bool silent) {
  if (silent) {
    if (silenced_.Count()) return {false, "the page asks for dialogs without end", /*stop_page=*/true};
    return {false, "silent mode shows no dialogs"};
  }
  const auto now = clock_();
  if (std::exchange(dialog_in_page_, false)) BackOffFrom(now);
  if (now < quiet_until_) {
    BackOffFrom(now);  // a page that keeps asking stays dismissed
    return {false, "the page asked again right after the user closed its dialog"};
  }
  return {true, "the page has not been asking in a loop"};
}

void PagePolicy::DialogCancelled() { BackOffFrom(clock_()); }

void PagePolicy::DialogShownInPage() { dialog_in_page_ = true; }

}  // namespace ostrivel
