// Big texts in the whole window, in process, each figure a ratio against a baseline measured
// in the same run:
//
//   paste     a page whose source is one 10 MB line pasted over the editor's text (Ctrl+V from
//             the clipboard), then F7: from the paste until the caption shows the page's title,
//             and the longest main-loop iteration meanwhile; against the same page with short
//             lines (the worst run of each side, and the medians)
//   f7        F7 on a document of 50 MB (opened, its title changed first): from the key until
//             the caption shows the new title, and the longest main-loop iteration meanwhile;
//             against the same window testing every text at once on the GUI thread
//   memory    the process's VmRSS and the heap in use after an Open of a 200 MB text and then
//             thirty Opens of a 1 KB one (the second pushes the big one out of the editor's
//             history), against before the big Open
//
//   ostrivel_bench_big_text [--runs N] [--only paste|f7|memory] [--big-mb M] [--f7-mb M]
//
// Prints one JSON line per figure with every run's values, then the ratios.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "codepage/codepage.h"
#include "editor/open_document.h"
#include "preview/caption.h"
#include "tests/gui/gui_test_support.h"

namespace ostrivel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using ostrivel::testing::SendKey;

// Runs the main loop, each iteration timed, until `done` or the bound; gives the longest.
double LongestIterationUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(300)) {
  double longest = 0;
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error("timed out");
    const auto before = Clock::now();
    const bool busy = Gtk::Main::events_pending();
    Gtk::Main::iteration(false);
    longest = std::max(longest, Ms(Clock::now() - before));
    if (!busy) g_usleep(500);
  }
  return longest;
}

// A page of about `size` bytes (UTF-8, as the clipboard holds it) whose title starts with
// `marker`: the title is most of the page, on one line or cut into lines of about 80.
std::string TitlePage(std::size_t size, const std::string& marker, bool one_line) {
  std::string page = "<html><head><title>" + marker + " ";
  const std::string words = "The quick brown fox 跳过了懒狗 jumps over the lazy dog. ";
  std::size_t line = 0;
  while (page.size() < size) {
    page += words;
    line += words.size();
    if (!one_line && line >= 80) {
      page += '\n';
      line = 0;
    }
  }
  return page + "</title></head><body><p>" + marker + "</p></body></html>";
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

struct Memory {
  double rss_mb = 0;
  double heap_used_mb = 0;  // malloc's bytes in use (small blocks and mapped ones)
  double heap_free_mb = 0;  // free bytes malloc keeps
};

Memory MemoryNow() {
  const struct mallinfo2 info = mallinfo2();
  return {StatusKb("VmRSS") / 1024.0, (info.uordblks + info.hblkhd) / 1048576.0, info.fordblks / 1048576.0};
}

class Window {
 public:
  explicit Window(const std::string& folder, int long_test_chars = MainWindowParts{}.long_test_chars) {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.long_test_chars = long_test_chars;
    parts.settings_path = folder + "/settings.conf";
    parts.draft_folder = folder + "/drafts";
    window_ = MainWindow::Build(std::move(parts));
    RunUntil([this] { return window_->Caption() != kInitialCaption && window_->Caption() != CaptionForTitle(""); });
    Settle(*window_);
  }
  MainWindow& operator*() { return *window_; }
  MainWindow* operator->() { return window_.get(); }

  // Opens `path` and waits until it is shown and formatted; gives the longest main-loop
  // iteration meanwhile.
  double Open(const std::string& path) {
    bool done = false;
    OpenDocumentAt(window_->editor(), window_.get(), path, -1, ConverterSearchPlaces{},
                   [&done](std::optional<std::string> opened) {
                     if (!opened) throw std::runtime_error("the document did not open");
                     done = true;
                   });
    return LongestIterationUntil([&] { return done && !window_->editor().FormattingPending(); });
  }

  // Lets the window go idle (pending drafts, tests, layouts and the return of freed memory
  // done); gives the longest main-loop iteration meanwhile.
  double Rest() {
    const auto until = Clock::now() + std::chrono::seconds(3);
    return LongestIterationUntil([&] { return Clock::now() > until; });
  }

 private:
  std::unique_ptr<MainWindow> window_;
};

struct PasteRun {
  double to_caption_ms = 0;
  double longest_ms = 0;
};

// Pastes `page` over the editor's text with Ctrl+V, presses F7 once the text is in, and waits
// for the caption.
PasteRun PasteThenTest(Window& window, const std::string& page, const std::string& marker) {
  auto clipboard = Gtk::Clipboard::get();
  clipboard->set_text(page);
  Flush();
  EditorPane& editor = window->editor();
  editor.view().grab_focus();
  editor.buffer()->select_range(editor.buffer()->begin(), editor.buffer()->end());
  const std::string prefix = marker + " ";
  const auto start = Clock::now();
  PasteRun run;
  SendKey(*window, GDK_KEY_v, GDK_CONTROL_MASK);
  const auto pasted = [&] {
    const auto& buffer = editor.buffer();
    if (editor.OpenPending()) return false;
    Gtk::TextIter end = buffer->begin();
    end.forward_chars(static_cast<int>(Glib::ustring("<html><head><title>").size() + prefix.size()));
    return buffer->get_text(buffer->begin(), end, false).raw().find(prefix) != std::string::npos;
  };
  run.longest_ms = LongestIterationUntil(pasted);
  SendKey(*window, GDK_KEY_F7);
  run.longest_ms = std::max(run.longest_ms, LongestIterationUntil([&] { return window->Caption().rfind(prefix, 0) == 0; }));
  run.to_caption_ms = Ms(Clock::now() - start);
  Wait(300);
  return run;
}

double Worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

void Paste(const std::string& folder, int runs, std::size_t size) {
  Window window(folder);
  std::vector<double> caption_long, caption_short, stall_long, stall_short;
  int counter = 0;
  for (int run = 0; run < runs; ++run) {
    const bool long_first = run % 2 == 0;
    for (bool one_line : {long_first, !long_first}) {
      const std::string marker = "P" + std::to_string(++counter);
      const PasteRun result = PasteThenTest(window, TitlePage(size, marker, one_line), marker);
      (one_line ? caption_long : caption_short).push_back(result.to_caption_ms);
      (one_line ? stall_long : stall_short).push_back(result.longest_ms);
    }
  }
  std::cout << "{\"figure\": \"paste then F7\", \"one line\": " << JsonList(caption_long)
            << ", \"short lines\": " << JsonList(caption_short) << ", \"longest iteration one line\": " << JsonList(stall_long)
            << ", \"longest iteration short lines\": " << JsonList(stall_short) << "}\n";
  std::printf("paste %zu MB then F7 to caption, worst  %.2fx  (%.0f ms against %.0f ms)\n", size >> 20,
              Worst(caption_long) / Worst(caption_short), Worst(caption_long), Worst(caption_short));
  std::printf("paste %zu MB then F7 to caption, median %.2fx  (%.0f ms against %.0f ms)\n", size >> 20,
              Median(caption_long) / Median(caption_short), Median(caption_long), Median(caption_short));
  std::printf("longest main-loop iteration meanwhile, worst: %.0f ms (one line), %.0f ms (short lines)\n",
              Worst(stall_long), Worst(stall_short));
  std::fflush(stdout);
}

// A text document of `mb` megabytes: a title line, then lines of Chinese and ASCII.
void WriteBigDocument(const std::string& path, std::size_t mb) {
  std::ofstream out(path, std::ios::binary);
  out << "<title>T0</title>\r\n";
  const std::string line = codepage::Utf8ToCp936("<p>第一段：The quick brown fox 跳过了懒狗。 <b>粗体</b> text.</p>\r\n");
  for (std::size_t written = 0; written < (mb << 20); written += line.size()) out << line;
}

struct TestRun {
  double to_caption_ms = 0;
  double longest_ms = 0;
};

// Puts `marker` into the title, presses F7 and waits for the caption to show it.
TestRun RetitleThenTest(Window& window, const std::string& marker) {
  const auto buffer = window->editor().buffer();
  buffer->insert(buffer->get_iter_at_offset(7), marker + " ");
  Settle(*window);
  TestRun run;
  const auto start = Clock::now();
  // The key is handled before SendKey returns: a test made at once is held in it.
  SendKey(*window, GDK_KEY_F7);
  run.longest_ms = Ms(Clock::now() - start);
  run.longest_ms = std::max(run.longest_ms, LongestIterationUntil([&] { return window->Caption().rfind(marker + " ", 0) == 0; }));
  run.to_caption_ms = Ms(Clock::now() - start);
  window.Rest();
  return run;
}

void TestLongText(const std::string& folder, int runs, std::size_t mb) {
  const std::string path = folder + "/f7.txt";
  WriteBigDocument(path, mb);
  Window in_steps(folder), at_once(folder, std::numeric_limits<int>::max());
  in_steps.Open(path);
  at_once.Open(path);
  in_steps.Rest();
  at_once.Rest();
  std::vector<double> caption_steps, caption_once, stall_steps, stall_once;
  int counter = 0;
  for (int run = 0; run < runs; ++run) {
    const bool steps_first = run % 2 == 0;
    for (bool steps : {steps_first, !steps_first}) {
      const TestRun result = RetitleThenTest(steps ? in_steps : at_once, "F" + std::to_string(++counter));
      (steps ? caption_steps : caption_once).push_back(result.to_caption_ms);
      (steps ? stall_steps : stall_once).push_back(result.longest_ms);
    }
  }
  std::cout << "{\"figure\": \"F7 of a long text\", \"in steps\": " << JsonList(caption_steps)
            << ", \"at once\": " << JsonList(caption_once) << ", \"longest iteration in steps\": " << JsonList(stall_steps)
            << ", \"longest iteration at once\": " << JsonList(stall_once) << "}\n";
  std::printf("F7 of %zu MB to caption, median        %.2fx  (%.0f ms against %.0f ms at once)\n", mb,
              Median(caption_steps) / Median(caption_once), Median(caption_steps), Median(caption_once));
  std::printf("  longest main-loop iteration, median  %.2fx  (%.0f ms against %.0f ms at once; worst %.0f / %.0f ms)\n",
              Median(stall_steps) / Median(stall_once), Median(stall_steps), Median(stall_once), Worst(stall_steps),
              Worst(stall_once));
  std::fflush(stdout);
}

void PrintMemory(const char* when, const Memory& m) {
  std::printf("  %-34s VmRSS %7.1f MB  heap in use %7.1f MB  heap free kept %7.1f MB\n", when, m.rss_mb, m.heap_used_mb,
              m.heap_free_mb);
  std::fflush(stdout);
}

void MemoryAfterBigOpen(const std::string& folder, std::size_t big_mb) {
  const std::string big = folder + "/big.txt", small = folder + "/small.txt";
  {
    std::ofstream out(big, std::ios::binary);
    const std::string line = codepage::Utf8ToCp936("<p>第一段：The quick brown fox 跳过了懒狗。 <b>粗体</b> text.</p>\r\n");
    for (std::size_t written = 0; written < (big_mb << 20); written += line.size()) out << line;
  }
  std::ofstream(small, std::ios::binary) << TitlePage(1024, "small", false);
  Window window(folder);
  window.Open(small);  // the machinery of an Open is in place before the baseline
  window.Rest();
  const Memory before = MemoryNow();
  PrintMemory("before the big Open", before);
  window.Open(big);
  window.Rest();
  GWeakRef big_buffer;
  g_weak_ref_init(&big_buffer, window->editor().buffer()->gobj());
  PrintMemory("after the big Open", MemoryNow());
  double longest = 0;
  constexpr int kSmallOpens = 30;
  for (int i = 0; i < kSmallOpens; ++i) {
    longest = std::max(longest, window.Open(small));
    longest = std::max(longest, window.Rest());
    PrintMemory(("after small Open " + std::to_string(i + 1)).c_str(), MemoryNow());
  }
  gpointer still = g_weak_ref_get(&big_buffer);
  std::printf("  the big document's buffer is %s\n", still ? "STILL ALIVE" : "freed");
  if (still) g_object_unref(still);
  g_weak_ref_clear(&big_buffer);
  const Memory after = MemoryNow();
  std::cout << "{\"figure\": \"memory after a big Open\", \"before_rss_mb\": " << before.rss_mb
            << ", \"after_rss_mb\": " << after.rss_mb << ", \"before_heap_mb\": " << before.heap_used_mb
            << ", \"after_heap_mb\": " << after.heap_used_mb << "}\n";
  std::printf("memory after Open %zu MB then 1 KB x%d, VmRSS    %.2fx  (%.0f MB against %.0f MB)\n", big_mb, kSmallOpens,
              after.rss_mb / before.rss_mb, after.rss_mb, before.rss_mb);
  std::printf("memory after Open %zu MB then 1 KB x%d, heap use %.2fx  (%.0f MB against %.0f MB)\n", big_mb, kSmallOpens,
              after.heap_used_mb / before.heap_used_mb, after.heap_used_mb, before.heap_used_mb);
  std::printf("longest main-loop iteration during the small Opens (the big buffer freed, its memory returned): %.0f ms\n",
              longest);
  std::fflush(stdout);
}

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel::bench;
  const RunFolder run_folder;
  const std::string& folder = run_folder.path();
  Gtk::Main toolkit(argc, argv);
  int runs = 3;
  std::size_t big_mb = 200;
  std::size_t f7_mb = 50;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
    if (arg == "--only" && i + 1 < argc) only = argv[++i];
    if (arg == "--big-mb" && i + 1 < argc) big_mb = std::stoul(argv[++i]);
    if (arg == "--f7-mb" && i + 1 < argc) f7_mb = std::stoul(argv[++i]);
  }
  try {
    if (only.empty() || only == "paste") Paste(folder, runs, 10u << 20);
    if (only.empty() || only == "f7") TestLongText(folder, runs, f7_mb);
    if (only.empty() || only == "memory") MemoryAfterBigOpen(folder, big_mb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
