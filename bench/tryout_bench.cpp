// The tryout loop, in process, each figure a ratio of two sides measured alternately in the
// same run (which side goes first swaps every run):
//
//   typing     the longest main-loop iteration while keys are typed into a 1 MB page, in
//              bursts with pauses longer than the automatic test's delay, with 自动测试 on
//              against off (target <= 1.2x)
//   caption    from the last keystroke until the caption shows the new title, minus the
//              delay, with 自动测试 on, against F7 until the caption (target <= 1.05x)
//   colours    opening a 10 MB text (Ctrl+O's path: OpenDocumentAt) until drawn with 语法着色
//              on against off (target <= 1.5x); beside it, with no target, the longest
//              main-loop iteration in the following seconds with colours on
//
//   ostrivel_bench_tryout [--runs N] [--open-only]
//
// Prints one JSON line per figure with every run's values, then the ratios of the medians.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <sstream>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "tests/gui/gui_test_support.h"
#include "codepage/codepage.h"
#include "editor/open_document.h"
#include "preview/caption.h"

namespace ostrivel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A GBK page of about `size` bytes: paragraphs of mixed Chinese and ASCII, CR LF line ends.
std::string Page(std::size_t size, const std::string& title) {
  std::string page = "<html>\r\n<head>\r\n<title>" + title + "</title>\r\n</head>\r\n<body>\r\n";
  const std::string paragraph = codepage::Utf8ToCp936("<p>第一段：The quick brown fox 跳过了懒狗。 <b>粗体</b> and <i>斜体</i> text.</p>\r\n");
  while (page.size() < size) page += paragraph;
  return page + "</body>\r\n</html>";
}

using ostrivel::testing::SendKey;  // a typed key, as the in-process tests deliver it

// The longest main-loop iteration: in wall-clock time (what the user waits, time spent waiting
// for a core included) and in the GUI thread's own CPU time (the work done in it).
struct Stall {
  double wall_ms = 0;
  double cpu_ms = 0;
  void Join(const Stall& other) {
    wall_ms = std::max(wall_ms, other.wall_ms);
    cpu_ms = std::max(cpu_ms, other.cpu_ms);
  }
};

// Runs the main loop, each iteration timed, until `done`; gives the longest iteration.
Stall LongestIterationUntil(const std::function<bool()>& done) {
  Stall longest;
  while (!done()) {
    const auto before = Clock::now();
    const double cpu_before = ThreadCpuMs();
    const bool busy = Gtk::Main::events_pending();
    Gtk::Main::iteration(false);
    longest.Join({Ms(Clock::now() - before), ThreadCpuMs() - cpu_before});
    if (!busy) g_usleep(500);
  }
  return longest;
}

class Bench {
 public:
  Bench() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = std::string(g_get_tmp_dir()) + "/ostrivel-bench-settings.conf";
    window_ = MainWindow::Build(std::move(parts));
    RunUntil([this] { return window_->Caption() != kInitialCaption && window_->Caption() != CaptionForTitle(""); });
    Settle(*window_);
  }

  // The 1 MB page in the editor, the cursor inside the title, the page shown once.
  void PreparePage() {
    window_->tryout().SetAutoTest(false);
    window_->editor().ReplaceWithPlainText(Page(1 << 20, "T"));
    auto buffer = window_->editor().view().get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(static_cast<int>(Glib::ustring("<html>\n<head>\n<title>T").size())));
    window_->editor().view().grab_focus();
    Show(GDK_KEY_F7, "T");
    title_ = "T";
  }

  Stall TypingStall(bool automatic) {
    window_->tryout().SetAutoTest(automatic);
    Stall longest;
    for (int burst = 0; burst < 3; ++burst) {
      for (int key = 0; key < 5; ++key) {
        SendKey(*window_, GDK_KEY_a + key);
        title_ += static_cast<char>('a' + key);
        bool next = false;
        auto timer = Glib::signal_timeout().connect([&next] { return !(next = true); }, 60);
        longest.Join(LongestIterationUntil([&next] { return next; }));
      }
      // A pause the automatic test fits in, and its page's load.
      bool rested = false;
      auto timer = Glib::signal_timeout().connect([&rested] { return !(rested = true); }, 1500);
      longest.Join(LongestIterationUntil([&rested] { return rested; }));
    }
    window_->tryout().SetAutoTest(false);
    Show(GDK_KEY_F7, title_);
    return longest;
  }

  // From a keystroke that changes the title until the caption shows it.
  double ToCaption(bool automatic) {
    window_->tryout().SetAutoTest(automatic);
    const char letter = static_cast<char>('a' + (counter_++ % 26));
    title_ += letter;
    const std::string expected = CaptionForTitle(title_);
    double ms = 0;
    if (automatic) {
      const auto start = Clock::now();
      SendKey(*window_, GDK_KEY_a + (letter - 'a'));
      RunUntil([&] { return window_->Caption() == expected; });
      ms = Ms(Clock::now() - start) - Tryout::kAutoTestDelayMs;
    } else {
      SendKey(*window_, GDK_KEY_a + (letter - 'a'));
      Flush();
      const auto start = Clock::now();
      SendKey(*window_, GDK_KEY_F7);
      RunUntil([&] { return window_->Caption() == expected; });
      ms = Ms(Clock::now() - start);
    }
    window_->tryout().SetAutoTest(false);
    Wait(200);  // the engine at rest before the next side
    return ms;
  }

 private:
  void Show(guint key, const std::string& title) {
    SendKey(*window_, key);
    RunUntil([&] { return window_->Caption() == CaptionForTitle(title); });
    Wait(200);
  }

  std::unique_ptr<MainWindow> window_;
  std::string title_;
  int counter_ = 0;
};

// Opens `path` in a fresh editor with colours on or off until drawn; with `stall_ms`, also the
// longest iteration in the next seconds (colours are worked out in idle time).
double OpenWithColours(const std::string& path, bool colours, double* stall_ms) {
  EditorPane pane(EditorSettings::MainEditor());
  pane.SetSyntaxColours(colours);
  PaneWindow window(pane.widget());
  const double ms = MillisecondsUntilDrawn(pane.view(), [&] {
    bool done = false;
    OpenDocumentAt(pane, nullptr, path, -1, ConverterSearchPlaces{}, [&done](std::optional<std::string> opened) {
      if (!opened) throw std::runtime_error("the document did not open");
      done = true;
    });
    RunUntil([&done] { return done; });
  });
  if (stall_ms) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    *stall_ms = LongestIterationUntil([&] { return Clock::now() > until; }).wall_ms;
  }
  return ms;
}

void Report(const char* name, const std::vector<double>& program, const std::vector<double>& baseline, double target) {
  const double ratio = Median(program) / Median(baseline);
  std::cout << "{\"figure\": \"" << name << "\", \"with\": " << JsonList(program) << ", \"without\": " << JsonList(baseline)
            << "}\n";
  std::printf("%-34s %.2fx  (%.1f ms against %.1f ms)  target <= %.2fx  %s\n", name, ratio, Median(program),
              Median(baseline), target, ratio <= target ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel;
  using namespace ostrivel::bench;
  bool only_open = false;
  const RunFolder folder;
  Gtk::Main toolkit(argc, argv);
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
    if (arg == "--open-only") only_open = true;
  }

  std::vector<double> stall_on, stall_off, cpu_on, cpu_off, caption_auto, caption_f7;
  if (!only_open) {
    Bench bench;
    bench.PreparePage();
    for (int run = 0; run < runs; ++run) {
      const bool on_first = run % 2 == 0;
      for (bool automatic : {on_first, !on_first}) {
        const Stall stall = bench.TypingStall(automatic);
        (automatic ? stall_on : stall_off).push_back(stall.wall_ms);
        (automatic ? cpu_on : cpu_off).push_back(stall.cpu_ms);
      }
      for (bool automatic : {on_first, !on_first}) (automatic ? caption_auto : caption_f7).push_back(bench.ToCaption(automatic));
    }
  }
  if (!only_open) {
    Report("typing 1 MB, longest stall", stall_on, stall_off, 1.2);
    Report("the same in the GUI thread's CPU time", cpu_on, cpu_off, 1.2);
    Report("keystroke to caption - delay / F7", caption_auto, caption_f7, 1.05);
  }

  const std::string text_path = folder.path() + "/ten.txt";
  std::ofstream(text_path, std::ios::binary) << Page(10 << 20, "ten");
  std::vector<double> open_on, open_off, stalls_on, stalls_off;
  for (int run = 0; run < runs; ++run) {
    const bool on_first = run % 2 == 0;
    for (bool colours : {on_first, !on_first}) {
      double stall = 0;
      (colours ? open_on : open_off).push_back(OpenWithColours(text_path, colours, &stall));
      (colours ? stalls_on : stalls_off).push_back(stall);
    }
  }
  Report("open 10 MB, colours on / off", open_on, open_off, 1.5);
  std::printf("(no target) longest stall in the 5 s after the open, colours on / off: %.2fx (%.1f ms against %.1f ms)\n",
              Median(stalls_on) / Median(stalls_off), Median(stalls_on), Median(stalls_off));
  return 0;
}
