// Typing into a long text with drafts kept against the same typing without them. Each run
// builds an editor pane in a window of its size, puts the text in, lets the toolkit lay out
// every line, then presses a key every 40 ms for six seconds at the middle of the text (so
// that copies of the text for the draft are taken while typing goes on) and waits three more
// seconds (the last copy and its write). The figure is the longest single main-loop iteration
// over that time: how long a keystroke could be held up at most, in wall-clock time and in
// the GUI thread's own CPU time. The two sides alternate which goes first. Printed: every
// run's milliseconds, as one JSON line.
//
//   ostrivel_bench_drafts --runs N TEXT_FILE
#include <gtk/gtk.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "bench/bench_support.h"
#include "tests/gui/gui_test_support.h"
#include "drafts/window_drafts.h"
#include "editor/editor_pane.h"

namespace ostrivel::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A key press and release delivered to the window as the toolkit delivers a typed key.
void PressKey(Gtk::Widget& widget, guint keyval) {
  ostrivel::testing::SendKey(*dynamic_cast<Gtk::Window*>(widget.get_toplevel()), keyval);
}

// The longest main-loop iteration while typing into the text, with or without drafts: in
// wall-clock time (what the user waits, preemption by other processes included) and in the
// thread's own CPU time (the work the program did in it).
struct Stall {
  double wall_ms = 0;
  double cpu_ms = 0;
};

Stall LongestStall(const std::string& bytes, bool drafts_on) {
  const std::string folder = std::filesystem::temp_directory_path() / "ostrivel-bench-drafts";
  std::filesystem::remove_all(folder);
  EditorPane pane(EditorSettings::MainEditor());
  PaneWindow window(pane.widget());
  std::optional<WindowDrafts> drafts;
  if (drafts_on) drafts.emplace(pane, DraftFolder(folder));
  pane.ReplaceWithPlainText(bytes);
  Flush();  // every line laid out
  auto buffer = pane.buffer();
  buffer->place_cursor(buffer->get_iter_at_offset(buffer->get_char_count() / 2));
  pane.view().grab_focus();
  Flush();

  Stall longest;
  const auto start = Clock::now();
  auto next_key = start;
  while (Clock::now() - start < std::chrono::seconds(9)) {
    const auto now = Clock::now();
    if (now >= next_key && now - start < std::chrono::seconds(6)) {
      PressKey(pane.view(), GDK_KEY_a);
      next_key += std::chrono::milliseconds(40);
    }
    const auto before = Clock::now();
    const double cpu_before = ThreadCpuMs();
    const bool busy = Gtk::Main::events_pending();
    Gtk::Main::iteration(false);
    longest.wall_ms = std::max(longest.wall_ms, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    longest.cpu_ms = std::max(longest.cpu_ms, ThreadCpuMs() - cpu_before);
    if (!busy) g_usleep(500);
  }
  if (drafts_on && !std::filesystem::exists(folder)) throw std::runtime_error("no draft was written");
  drafts.reset();
  std::filesystem::remove_all(folder);
  return longest;
}

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel::bench;
  Gtk::Main toolkit(argc, argv);
  int runs = 5;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::stoi(argv[++i]);
    else
      path = arg;
  }
  if (path.empty()) {
    std::cerr << "usage: ostrivel_bench_drafts --runs N TEXT_FILE\n";
    return 2;
  }
  const std::string bytes = ReadFile(path);
  std::vector<double> on, off, on_cpu, off_cpu;
  for (int run = 0; run < runs; ++run) {
    const bool on_first = run % 2 == 0;
    for (const bool drafts_on : {on_first, !on_first}) {
      const Stall stall = LongestStall(bytes, drafts_on);
      (drafts_on ? on : off).push_back(stall.wall_ms);
      (drafts_on ? on_cpu : off_cpu).push_back(stall.cpu_ms);
    }
  }
  std::cout << "{\"on_ms\": " << JsonList(on) << ", \"off_ms\": " << JsonList(off) << ", \"on_cpu_ms\": "
            << JsonList(on_cpu) << ", \"off_cpu_ms\": " << JsonList(off_cpu) << "}" << std::endl;
  return 0;
}
