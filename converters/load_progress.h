// How far the load of a document has come, its cancel, and why it failed. The loader and the converter host
// both count into it and watch it; it lives here, below both, so that neither needs the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ostrivel {

// Shared between the GUI thread, which shows progress and may cancel, and the thread that
// reads or converts a document.
class LoadProgress {
 public:
  void Cancel() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }
  void AddBytes(std::uint64_t count) { bytes_.fetch_add(count); }
  std::uint64_t Bytes() const { return bytes_.load(); }

  // Why the load failed, in Chinese (UTF-8), where the user should be told: a converter that
  // crashed, hung or gave nonsense. Empty when nothing went wrong or the user cancelled.
  void SetFailure(std::string reason) {
    const std::lock_guard lock(failure_mutex_);
    failure_ = std::move(reason);
  }
  std::string Failure() const {
    const std::lock_guard lock(failure_mutex_);
    return failure_;
  }

 private:
  mutable std::mutex failure_mutex_;
  std::string failure_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace ostrivel
