// 全部替换 of every "abc" in a long text by "ABCD", as the find bar does it (built in steps into
// a buffer of its own, then shown), against the plain toolkit loop over the same matches: a
// GtkTextBuffer, one user action, each match deleted and its replacement inserted. Figures per
// run: the time to finish on either side, the longest main-loop iteration while the program's
// replacement runs (how long a key could wait at most), and the longest iteration of its
// Ctrl+Z and Ctrl+Shift+Z (each until the view has drawn the text it swapped in). The two sides
// alternate which goes first. Printed: every run's milliseconds, as one JSON line.
//
//   ostrivel_bench_replace_all [--runs N] [--megabytes M]
#include <gtk/gtk.h>

#include <chrono>
#include <iostream>
#include <random>
#include <tuple>
#include <utility>

#include "bench/bench_support.h"
#include "codepage/codepage.h"
#include "editor/editor_pane.h"
#include "editor/find_bar.h"
#include "editor/replace_in_steps.h"

namespace ostrivel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Lines of Chinese and ASCII words, about one word in twenty-three "abc": some 600,000 matches
// in 50 MB of GBK.
std::string Text(std::size_t megabytes) {
  std::mt19937 random(5);
  const char* words[] = {"网页", "文字", "text", "xyz", "的", "测试", "123", "<b>", "</b>", "页面", "数据"};
  std::string block;
  for (int line = 0; line < 2000; ++line) {
    for (int word = 0; word < 14; ++word) {
      block += random() % 1000 < 55 ? "abc" : words[random() % std::size(words)];
      block += word < 13 ? " " : "\n";
    }
  }
  std::string text;
  while (codepage::Utf8ToCp936(text).size() < (megabytes << 20)) text += block;  // GBK is shorter: a little over
  return text;
}

// Runs the main loop until `done`, keeping the longest single iteration: of them all, and of
// those before the last one (in which the replacement is shown).
std::pair<double, double> LongestIterationUntil(const std::function<bool()>& done) {
  double longest = 0, last = 0;
  while (!done()) {
    longest = std::max(longest, last);
    const auto before = Clock::now();
    Gtk::Main::iteration(false);
    last = Ms(Clock::now() - before);
  }
  return {std::max(longest, last), longest};
}

struct ProgramRun {
  double finish_ms, stall_ms, step_stall_ms, undo_ms, redo_ms;
  int matches;
};

ProgramRun Program(const std::string& utf8) {
  EditorPane pane(EditorSettings::MainEditor());
  FindBar find_bar(pane);
  PaneWindow window(pane.widget());
  pane.ReplaceWithPlainText(codepage::Utf8ToCp936(utf8));
  find_bar.Open(true);
  find_bar.search_entry().set_text("abc");
  find_bar.replace_entry().set_text("ABCD");
  Flush();
  ProgramRun run{};
  const auto start = Clock::now();
  find_bar.ReplaceAll();
  const ReplaceInSteps* replacing = find_bar.replacing();
  int matches = 0;
  std::tie(run.stall_ms, run.step_stall_ms) = LongestIterationUntil([&] {
    if (find_bar.Replacing()) matches = replacing->Replaced();
    return !find_bar.Replacing();
  });
  run.finish_ms = Ms(Clock::now() - start);
  run.matches = matches;
  run.undo_ms = MillisecondsUntilDrawn(pane.view(), [&] { g_signal_emit_by_name(pane.view().gobj(), "undo"); });
  run.redo_ms = MillisecondsUntilDrawn(pane.view(), [&] { g_signal_emit_by_name(pane.view().gobj(), "redo"); });
  return run;
}

double Baseline(const std::string& utf8) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, utf8.data(), static_cast<int>(utf8.size()));
  const auto start = Clock::now();
  gtk_text_buffer_begin_user_action(buffer);
  GtkTextIter from, match_start, match_end;
  gtk_text_buffer_get_start_iter(buffer, &from);
  while (gtk_text_iter_forward_search(&from, "abc", ToolkitSearchFlags(false), &match_start, &match_end, nullptr)) {
    gtk_text_buffer_delete(buffer, &match_start, &match_end);
    gtk_text_buffer_insert(buffer, &match_start, "ABCD", 4);
    from = match_start;
  }
  gtk_text_buffer_end_user_action(buffer);
  const double ms = Ms(Clock::now() - start);
  g_object_unref(buffer);
  return ms;
}

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel::bench;
  Gtk::Main toolkit(argc, argv);
  int runs = 3;
  std::size_t megabytes = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") runs = std::stoi(argv[i + 1]);
    if (arg == "--megabytes") megabytes = std::stoul(argv[i + 1]);
  }
  const std::string text = Text(megabytes);
  std::vector<double> finish, baseline, stall, step_stall, undo, redo;
  int matches = 0;
  for (int run = 0; run < runs; ++run) {
    const bool program_first = run % 2 == 0;
    for (const bool program : {program_first, !program_first}) {
      if (program) {
        const ProgramRun measured = Program(text);
        finish.push_back(measured.finish_ms);
        stall.push_back(measured.stall_ms);
        step_stall.push_back(measured.step_stall_ms);
        undo.push_back(measured.undo_ms);
        redo.push_back(measured.redo_ms);
        matches = measured.matches;
      } else {
        baseline.push_back(Baseline(text));
      }
    }
  }
  std::cout << "{\"matches\": " << matches << ", \"finish_ms\": " << JsonList(finish)
            << ", \"baseline_ms\": " << JsonList(baseline) << ", \"stall_ms\": " << JsonList(stall)
            << ", \"step_stall_ms\": " << JsonList(step_stall)
            << ", \"undo_ms\": " << JsonList(undo) << ", \"redo_ms\": " << JsonList(redo) << "}" << std::endl;
  return 0;
}
