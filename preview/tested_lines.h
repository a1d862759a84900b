// The number of lines of the text tested now, counted from its page file off the GUI thread
// (a tested text may be tens of megabytes), so that a message of the page naming a line beyond
// the text is never offered as a place in the editor.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "toolkit/gui_queue.h"

namespace ostrivel {

class TestedLines {
 public:
  // `counted` runs on the GUI thread whenever Lines() has changed.
  explicit TestedLines(std::function<void()> counted);
  // Stops a count under way and waits for it.
  ~TestedLines();
  TestedLines(const TestedLines&) = delete;
  TestedLines& operator=(const TestedLines&) = delete;

  // The page file shown now. The file counted last is not counted again (the same page shown
  // again); another one is counted afresh, the count before it given up.
  void Count(const std::string& path);

  // Its lines; none while they are being counted or when the file cannot be read.
  std::optional<std::size_t> Lines() const { return lines_; }

 private:
  void Take(std::uint64_t generation, std::optional<std::size_t> lines);

  std::function<void()> counted_;
  std::string path_;
  std::uint64_t generation_ = 0;
  std::optional<std::size_t> lines_;
  GuiQueue queue_;
  std::jthread counting_;  // last: stopped and joined before the queue it posts to ends
};

}  // namespace ostrivel
