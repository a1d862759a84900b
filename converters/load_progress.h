// How far the load of a document has come, and its cancel. The loader and the converter host
// both count into it and watch it; it lives here, below both, so that neither needs the other.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrivel {

// Shared between the GUI thread, which shows progress and may cancel, and the thread that
// reads or converts a document.
class LoadProgress {
 public:
  void Cancel() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }
  void AddBytes(std::uint64_t count) { bytes_.fetch_add(count); }
  std::uint64_t Bytes() const { return bytes_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace ostrivel
