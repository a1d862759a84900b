#include "preview/tested_lines.h"

#include <fcntl.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "fileio/unique_fd.h"
#include "preview/line_count.h"

namespace ostrivel {
namespace {

// Small enough to stay below the allocator's threshold for memory of its own: each counting
// thread may take its piece from another of the allocator's arenas, which keep what they had.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// The lines of the file at `path`; none when it cannot be read whole or the count was stopped.
std::optional<std::size_t> CountFileLines(const std::string& path, const std::stop_token& stop) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    g_warning("The lines of the tested page %s cannot be counted: %s", path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  LineCount count;
  std::vector<char> piece(kPieceBytes);
  while (!stop.stop_requested()) {
    const ssize_t got = ::read(fd.Get(), piece.data(), piece.size());
    if (got == 0) return count.Lines();
    if (got < 0) {
      if (errno == EINTR) continue;
      g_warning("The lines of the tested page %s cannot be counted: %s", path.c_str(), std::strerror(errno));
      return std::nullopt;
    }
    count.Feed(std::string_view(piece.data(), static_cast<std::size_t>(got)));
  }
  return std::nullopt;
}

}  // namespace

TestedLines::TestedLines(std::function<void()> counted) : counted_(std::move(counted)) {}

TestedLines::~TestedLines() {
  counting_.request_stop();
  if (counting_.joinable()) counting_.join();
}

void TestedLines::Count(const std::string& path) {
  if (path == path_) return;
  path_ = path;
  const std::uint64_t generation = ++generation_;
  if (std::exchange(lines_, std::nullopt)) counted_();
  counting_ = std::jthread([this, path, generation](std::stop_token stop) {
    const std::optional<std::size_t> lines = CountFileLines(path, stop);
    if (stop.stop_requested()) return;
    queue_.Post([this, generation, lines] { Take(generation, lines); });
  });
}

void TestedLines::Take(std::uint64_t generation, std::optional<std::size_t> lines) {
  if (generation != generation_) return;  // a newer page is being counted
  lines_ = lines;
  counted_();
}

}  // namespace ostrivel
