/*
 * Keeps the times of a page's recent dialog requests in a sliding window and latches a flood flag
 * until NewPage resets both.
 */
#include "preview/dialog_flood.h"

#include <utility>

namespace ostrivel {

DialogFlood::DialogFlood(Clock clock) : clock_(std::move(clock)) {}

bool DialogFlood::Count() {
  if (flooding_) return true;
  const auto now = clock_();
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  if (recent_.size() < kMaxDialogs) return false;
  flooding_ = true;
  // Once latched, Count returns before reading the window, so its times are no longer needed.
  recent_.clear();
  return true;
}

void DialogFlood::NewPage() {
  recent_.clear();
  flooding_ = false;
}

}  // namespace ostrivel
