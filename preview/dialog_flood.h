// Recognises a page that asks for dialogs without end while nobody sees them (silent mode, an
// automatic test): each request is answered at once, so a loop of alerts would keep both the
// program and the engine busy for as long as it runs. No window needed.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace ostrivel {

class DialogFlood {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A page asking for this many dialogs within kWindow is looping. A page that shows a handful
  // of alerts, or one every few seconds, never comes near it; a loop answered at once reaches it
  // within a few hundredths of a second.
  static constexpr std::size_t kMaxDialogs = 50;
  static constexpr std::chrono::seconds kWindow{2};

  explicit DialogFlood(Clock clock);

  // One more dialog of the page was kept away. True once the page has asked for too many in
  // too short a time; it stays true until the next page.
  bool Count();

  // A new page is shown: the requests of the page before no longer count.
  void NewPage();

 private:
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> recent_;  // within kWindow, oldest first
  bool flooding_ = false;
};

}  // namespace ostrivel
