// Styles that follow the typing, in process, on a page of 5,000 elements:
//
//   reach    from a change of a colour in the page's <style> until the page has drawn it
//            (a frame after its styles changed), with the automatic test on: the style-only
//            update against the full automatic test the same change makes when a comment
//            outside the styles changes with it. The automatic test's delay is taken off both.
//            Target: the full test takes at least 3x as long.
//   memory   the engine's web process's VmRSS after 500 style updates of the page shown
//            against after the first 20 (target <= 1.1x).
//
//   ostrivel_bench_live_styles [--runs N]
//
// The reach sides alternate, and which goes first swaps every run. Prints one JSON line per
// figure with every run's values.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "preview/caption.h"

namespace ostrivel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Titles itself with its first element's colour a frame after its style element changes (and once
// loaded), so the caption says when a colour reached the screen.
std::string Page(int elements) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><title>start</title>\n<style>.c{color:#000001}</style>\n"
      "<script>\nlet n = 0;\n"
      "const mark = () => requestAnimationFrame(() => {\n"
      "  document.title = getComputedStyle(document.querySelector('.c')).color + ' ' + (++n); });\n"
      "const watch = new MutationObserver(mark);\n"
      "for (const sheet of document.querySelectorAll('style')) watch.observe(sheet, {subtree: true, childList: true, characterData: true});\n"
      "addEventListener('load', mark);\n</script></head>\n<body><!--V-->\n";
  for (int i = 0; i < elements; ++i) page += "<div class=c>item " + std::to_string(i) + "</div>\n";
  return page + "</body></html>\n";
}

std::string Hex(int blue) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", blue);
  return text;
}

// The VmRSS of this process's web processes, in kB.
long WebProcessesRssKb() {
  long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    long ppid = 0;
    if (!(stat >> pid >> comm >> state >> ppid) || ppid != getpid() || comm.find("WebKitWebProces") == std::string::npos)
      continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) total += std::stol(line.substr(6));
  }
  return total;
}

class Bench {
 public:
  Bench() : page_(Page(5000)) {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = std::string(g_get_tmp_dir()) + "/ostrivel-bench-settings.conf";
    window_ = MainWindow::Build(std::move(parts));
    RunUntil([this] { return window_->Caption() != kInitialCaption && window_->Caption() != CaptionForTitle(""); });
    Settle(*window_);
    colour_at_ = static_cast<int>(page_.find("color:#") + 7);
    comment_at_ = static_cast<int>(page_.find("<!--V") + 5);
    window_->editor().ReplaceWithPlainText(page_);
    window_->tryout().SetAutoTest(true);
    WaitForColour();
  }

  // From the edit until the page shows the new colour, less the automatic test's delay.
  double Reach(bool style_only) {
    auto buffer = window_->editor().buffer();
    const auto start = Clock::now();
    if (!style_only) buffer->insert(buffer->get_iter_at_offset(comment_at_), "v");
    SetColour(++blue_);
    WaitForColour();
    const double ms = Ms(Clock::now() - start) - Tryout::kAutoTestDelayMs;
    Wait(300);  // the engine at rest before the next side
    return ms;
  }

  // The web process's memory after `updates` style updates given to the page directly.
  long RssAfterUpdates(int updates) {
    for (int i = 0; i < updates; ++i) {
      const std::string before = ".c{color:#" + Hex(blue_) + "}";
      blue_ = blue_ % 250 + 1;
      bool done = false;
      window_->browser().UpdateStyles(StyleChange{{before}, {".c{color:#" + Hex(blue_) + "}"}, {}, {}},
                                      [&done](bool applied) {
                                        if (!applied) throw std::runtime_error("the page did not take its styles");
                                        done = true;
                                      });
      RunUntil([&done] { return done; });
    }
    WaitForColour();
    Wait(2000);
    return WebProcessesRssKb();
  }

 private:
  void SetColour(int blue) {
    blue_ = blue % 250 + 1;
    auto buffer = window_->editor().buffer();
    buffer->erase(buffer->get_iter_at_offset(colour_at_), buffer->get_iter_at_offset(colour_at_ + 6));
    buffer->insert(buffer->get_iter_at_offset(colour_at_), Hex(blue_));
  }

  void WaitForColour() {
    const std::string colour = "rgb(0, 0, " + std::to_string(blue_) + ") ";
    RunUntil([&] { return window_->Caption().find(colour) != std::string::npos; });
  }

  std::string page_;
  std::unique_ptr<MainWindow> window_;
  int colour_at_ = 0, comment_at_ = 0;
  int blue_ = 1;
};

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel::bench;
  const RunFolder folder;
  Gtk::Main toolkit(argc, argv);
  int runs = 7;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
  std::vector<double> style_only, full;
  long before = 0, after = 0;
  {
    Bench bench;
    for (int run = 0; run < runs; ++run) {
      const bool style_first = run % 2 == 0;
      for (bool style : {style_first, !style_first}) (style ? style_only : full).push_back(bench.Reach(style));
    }
    before = bench.RssAfterUpdates(20);
    after = bench.RssAfterUpdates(480);
  }
  std::cout << "{\"figure\": \"style-only change\", \"style only\": " << JsonList(style_only)
            << ", \"full\": " << JsonList(full) << "}\n";
  std::cout << "{\"figure\": \"page memory over style changes\", \"after_kb\": " << after
            << ", \"before_kb\": " << before << "}\n";
  return 0;
}
