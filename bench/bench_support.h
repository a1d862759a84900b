// What the in-process benches share: a clock, medians, and a window the size of Ostrivel's
// editor pane in which a text view is realized and laid out as it is in the program.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ostrivel::bench {

// A folder of the run's own, removed at its end: the previews, drafts and settings the program
// writes go there (TMPDIR and XDG_STATE_HOME point at it), not among the user's.
class RunFolder {
 public:
  RunFolder() {
    char path[] = "/tmp/ostrivel-bench-XXXXXX";
    if (!mkdtemp(path)) throw std::runtime_error("no folder for the bench's files");
    path_ = path;
    setenv("TMPDIR", path, 1);
    setenv("XDG_STATE_HOME", path, 1);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The editor pane's size in the 800 x 600 window: half the width, the height below the menu.
inline constexpr int kPaneWidth = 400;
inline constexpr int kPaneHeight = 575;

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double MillisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's own CPU time: the work it did, without the time it waited for a core.
inline double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Values as a JSON list, for the lines the bench scripts read.
inline std::string JsonList(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the main loop until `done` holds; blocking iterations, so waiting costs no CPU that
// the measured work could have had.
inline void RunUntil(const std::function<bool()>& done) {
  while (!done()) Gtk::Main::iteration(true);
}

// Runs the main loop for `ms` milliseconds.
inline void Wait(int ms) {
  bool done = false;
  auto timer = Glib::signal_timeout().connect([&done] { return !(done = true); }, ms);
  RunUntil([&done] { return done; });
}

inline void Flush() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Runs `change` and then the main loop until `view` has drawn a frame after it: the time a
// user waits before the new text is on the screen (the visible lines laid out and painted).
// Lines out of sight are laid out later in idle time by the toolkit, on both sides alike.
inline double MillisecondsUntilDrawn(Gtk::Widget& view, const std::function<void()>& change) {
  bool drawn = false;
  const auto start = std::chrono::steady_clock::now();
  change();
  auto connection = view.signal_draw().connect([&drawn](const Cairo::RefPtr<Cairo::Context>&) {
    drawn = true;
    return false;
  }, /*after=*/true);
  view.queue_draw();
  RunUntil([&drawn] { return drawn; });
  connection.disconnect();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the main loop until nothing is left to do, including the toolkit's idle layout of
// every line of a text view: the cost of laying out the whole text.
inline double MillisecondsUntilIdle(const std::function<void()>& change) {
  return MillisecondsOf([&] {
    change();
    Flush();
  });
}

// Runs the main loop until a window that was just shown has settled: no frame drawn for a
// few refresh intervals (the toolkit's scroll bar indicators animate for a moment after a
// window is mapped). A timed change then meets the screen's frame cadence at rest on both
// sides of a comparison; otherwise a frame still being drawn for the animation delays
// whichever side happens to be working when it comes by up to a whole interval.
inline void Settle(Gtk::Widget& widget) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kQuiet = std::chrono::milliseconds(50);
  constexpr auto kBound = std::chrono::seconds(3);
  const auto start = Clock::now();
  auto last_frame = start;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  const gulong handler = clock ? g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer last) {
                                   *static_cast<Clock::time_point*>(last) = Clock::now();
                                 }), &last_frame)
                               : 0;
  bool quiet = false;
  auto timer = Glib::signal_timeout().connect([&] {
    const auto now = Clock::now();
    quiet = now - last_frame >= kQuiet || now - start >= kBound;
    return !quiet;
  }, 10);
  RunUntil([&quiet] { return quiet; });
  if (handler) g_signal_handler_disconnect(clock, handler);
  Flush();
}

// A toplevel of the editor pane's size holding `child`, mapped, drawn once and settled.
class PaneWindow {
 public:
  explicit PaneWindow(Gtk::Widget& child) {
    window_.set_default_size(kPaneWidth, kPaneHeight);
    window_.add(child);
    window_.show_all();
    bool drawn = false;
    auto connection = window_.signal_draw().connect([&drawn](const Cairo::RefPtr<Cairo::Context>&) {
      drawn = true;
      return false;
    }, true);
    RunUntil([&drawn] { return drawn; });
    connection.disconnect();
    Settle(window_);
  }
  ~PaneWindow() { window_.remove(); }
  PaneWindow(const PaneWindow&) = delete;
  PaneWindow& operator=(const PaneWindow&) = delete;

 private:
  Gtk::Window window_;
};

}  // namespace ostrivel::bench
