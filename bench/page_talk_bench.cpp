// What the page's messages and the source-to-page map cost, in process, in the real window:
//
//   ostrivel_bench_page_talk f7 PAGE_FILE RUNS
//     F7 of the page until its caption, with the map built at every test against a window that
//     builds none, the two alternating; prints "with_ms without_ms" per run.
//   ostrivel_bench_page_talk ready PAGE_FILE RUNS
//     F7 of the page: how long until the map of it is ready, and how long until its caption;
//     prints "map_ms caption_ms" per run.
//   ostrivel_bench_page_talk flood SECONDS
//     A page logging 10,000 messages a second for SECONDS: the process's resident memory before
//     and after (kB), then F7 of a small page while it logs against F7 of the same small page
//     after a quiet one, alternating; prints "rss_before rss_after" then "flood_ms quiet_ms" lines.
#include <gdk/gdkkeysyms.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "codepage/codepage.h"
#include "preview/caption.h"

namespace {

using namespace ostrivel;
using namespace ostrivel::bench;

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// F7 of `page` until the caption shows `title`.
double F7Milliseconds(MainWindow& window, const std::string& page, const std::string& title) {
  window.editor().ReplaceWithPlainText(page);
  Flush();
  const std::string caption = CaptionForTitle(title);
  return MillisecondsOf([&] {
    window.DispatchCommand(20001);  // 测试
    RunUntil([&] { return window.Caption() == caption; });
  });
}

std::string Titled(std::string page, int run) {
  // Each run its own title, so the caption changes every time.
  return "<title>run" + std::to_string(run) + "</title>" + page;
}

void RunFlood(int seconds) {
  auto window = MainWindow::Build();
  const std::string flood =
      "<script>var n = 0; setInterval(function () { for (var i = 0; i < 1000; ++i) console.log('message ' + (n++)) }, 100)"
      "</script>";
  F7Milliseconds(*window, "<title>start</title>", "start");
  const long before = ResidentKb();
  F7Milliseconds(*window, Titled(flood, 0), "run0");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) Gtk::Main::iteration(false);
  std::cout << before << " " << ResidentKb() << std::endl;
  for (int run = 1; run <= 11; ++run) {
    F7Milliseconds(*window, Titled(flood, 1000 + run), "run" + std::to_string(1000 + run));
    const double during_flood = F7Milliseconds(*window, Titled("", 2000 + run), "run" + std::to_string(2000 + run));
    const double after_quiet = F7Milliseconds(*window, Titled("", 3000 + run), "run" + std::to_string(3000 + run));
    std::cout << during_flood << " " << after_quiet << std::endl;
  }
}

void RunF7(const std::string& page, int runs) {
  MainWindowParts without_map = MainWindowParts::Standard();
  without_map.link_source = false;
  auto with = MainWindow::Build();
  auto without = MainWindow::Build(std::move(without_map));
  for (int run = 0; run < runs; ++run) {
    const std::string titled = codepage::Utf8ToCp936("<title>run" + std::to_string(run) + "</title>") + page;
    const double a = F7Milliseconds(*with, titled, "run" + std::to_string(run));
    const double b = F7Milliseconds(*without, titled, "run" + std::to_string(run));
    std::cout << a << " " << b << std::endl;
  }
}

// From F7 until the map is ready and until the caption shows the page, in one window.
void RunReady(const std::string& page, int runs) {
  auto window = MainWindow::Build();
  for (int run = 0; run < runs; ++run) {
    const std::string titled = codepage::Utf8ToCp936("<title>ready" + std::to_string(run) + "</title>") + page;
    window->editor().ReplaceWithPlainText(titled);
    Flush();
    const std::string caption = CaptionForTitle("ready" + std::to_string(run));
    const auto start = std::chrono::steady_clock::now();
    double map_ms = -1, caption_ms = -1;
    const auto since_start = [&start] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    window->DispatchCommand(20001);  // 测试
    while (map_ms < 0 || caption_ms < 0) {
      Gtk::Main::iteration(true);
      if (map_ms < 0 && window->source_link().MapReady()) map_ms = since_start();
      if (caption_ms < 0 && window->Caption() == caption) caption_ms = since_start();
    }
    std::cout << map_ms << " " << caption_ms << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Gtk::Main toolkit(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "f7" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    RunF7(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, std::stoi(argv[3]));
    return 0;
  }
  if (mode == "ready" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    RunReady(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, std::stoi(argv[3]));
    return 0;
  }
  if (mode == "flood" && argc == 3) {
    RunFlood(std::stoi(argv[2]));
    return 0;
  }
  std::cerr << "usage: ostrivel_bench_page_talk f7 PAGE_FILE RUNS | ready PAGE_FILE RUNS | flood SECONDS\n";
  return 2;
}
