// Opening a document into the editor against filling a bare GtkTextBuffer with the same
// UTF-8 text. Each run builds both views afresh in windows of the editor pane's size (the
// program's editor starts with its skeleton, the bare view with the same text), then times
// the Open as the user has it (OpenDocumentAt: read, decode or parse on the worker thread,
// the fill in steps, the new text shown) until the view has drawn it, against
// gtk_text_buffer_set_text of the already decoded text until drawn; the two sides alternate
// which goes first. Printed per document: every run's milliseconds, as one JSON line.
//
//   ostrivel_bench_open --runs N [--layout] TEXT_FILE RTF_FILE
//   ostrivel_bench_open --runs N --stalls FILE...
//
// For the RTF it also prints what the Open cannot do without, to read its figure by: the
// parse alone (read and cut on the calling thread, the pieces dropped), and two parses with
// one of them on a thread started for it, as the Open starts its worker, against both on the
// calling thread: 0.5x where the machine runs the two side by side, 1.0x where it runs them
// one after the other.
//
// --layout also times until the toolkit has laid out every line (the idle work after the
// first frame), which for megabytes of wrapped text takes seconds on both sides.
// --stalls opens each file and reports how long the main loop was held at most (the longest
// gap between two runs of a 10 ms timer, from the Open until everything is laid out and
// idle) and the time until the document was shown.
#include <gtk/gtk.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "bench/bench_support.h"
#include "codepage/codepage.h"
#include "documents/document_pieces.h"
#include "documents/rtf_reader.h"
#include "editor/editor_pane.h"
#include "editor/open_document.h"

namespace ostrivel::bench {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plain text view set up as the editor's view is (font, wrapping, margins, scrolling), so
// both sides lay out the same text the same way; only the program's own work differs.
class BareTextView {
 public:
  explicit BareTextView(const EditorPane& like) {
    auto& editor_view = const_cast<EditorPane&>(like).view();
    view_.set_wrap_mode(editor_view.get_wrap_mode());
    view_.set_left_margin(editor_view.get_left_margin());
    view_.set_right_margin(editor_view.get_right_margin());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    view_.override_font(editor_view.get_style_context()->get_font());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The scroller is the view's parent, wherever the pane puts it (under its strips, in the
    // overlay that holds its find bar).
    auto* editor_scroller = dynamic_cast<Gtk::ScrolledWindow*>(editor_view.get_parent());
    if (!editor_scroller) throw std::runtime_error("the editor pane holds no scrolled window");
    Gtk::PolicyType horizontal, vertical;
    editor_scroller->get_policy(horizontal, vertical);
    scroller_.set_policy(horizontal, vertical);
    scroller_.set_shadow_type(editor_scroller->get_shadow_type());
    scroller_.add(view_);
    view_.get_buffer()->set_text(codepage::BytesToEditorText(kStarterSkeleton));
  }
  Gtk::Widget& widget() { return scroller_; }
  Gtk::TextView& view() { return view_; }

 private:
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView view_;
};

struct Side {
  std::vector<double> drawn_ms;
  std::vector<double> idle_ms;
};

struct Figures {
  Side program;
  Side bare;
};

// Opens `path` and runs the main loop until the Open has ended.
void OpenAndWait(EditorPane& pane, const std::string& path) {
  bool done = false;
  OpenDocumentAt(pane, nullptr, path, -1, ConverterSearchPlaces{}, [&done](std::optional<std::string> opened) {
    if (!opened) throw std::runtime_error("the document did not open");
    done = true;
  });
  RunUntil([&done] { return done; });
}

// One run of one side: a fresh view in a fresh window, the Open timed.
void TimeProgram(const std::string& path, bool layout, Side& side) {
  EditorPane pane(EditorSettings::MainEditor());
  PaneWindow window(pane.widget());
  side.drawn_ms.push_back(MillisecondsUntilDrawn(pane.view(), [&] { OpenAndWait(pane, path); }));
  if (layout) side.idle_ms.push_back(side.drawn_ms.back() + MillisecondsUntilIdle([] {}));
}

void TimeBare(const std::string& utf8, bool layout, Side& side) {
  EditorPane like(EditorSettings::MainEditor());
  BareTextView bare(like);
  PaneWindow window(bare.widget());
  side.drawn_ms.push_back(MillisecondsUntilDrawn(bare.view(), [&] {
    gtk_text_buffer_set_text(bare.view().get_buffer()->gobj(), utf8.data(), static_cast<int>(utf8.size()));
  }));
  if (layout) side.idle_ms.push_back(side.drawn_ms.back() + MillisecondsUntilIdle([] {}));
}

Figures Measure(int runs, bool layout, const std::string& path, const std::string& utf8) {
  Figures figures;
  for (int run = 0; run < runs; ++run) {
    // Alternate which side goes first, so neither always meets a warmer cache.
    if (run % 2 == 0) {
      TimeProgram(path, layout, figures.program);
      TimeBare(utf8, layout, figures.bare);
    } else {
      TimeBare(utf8, layout, figures.bare);
      TimeProgram(path, layout, figures.program);
    }
  }
  return figures;
}

// The longest the main loop was held (the longest single iteration) while `path` opened and
// was then laid out, and the time until it was shown, in milliseconds.
std::pair<double, double> Stalls(const std::string& path) {
  EditorPane pane(EditorSettings::MainEditor());
  PaneWindow window(pane.widget());
  using Clock = std::chrono::steady_clock;
  double longest = 0;
  const auto iterate = [&longest] {
    const auto before = Clock::now();
    const bool busy = Gtk::Main::events_pending();
    Gtk::Main::iteration(false);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (!busy) g_usleep(500);
    return busy;
  };
  const auto start = Clock::now();
  bool done = false, drawn = false;
  OpenDocumentAt(pane, nullptr, path, -1, ConverterSearchPlaces{}, [&done](std::optional<std::string> opened) {
    if (!opened) throw std::runtime_error("the document did not open");
    done = true;
  });
  auto connection = pane.view().signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
    drawn = done;
    return false;
  }, /*after=*/true);
  while (!drawn) {
    if (done) pane.view().queue_draw();
    iterate();
  }
  connection.disconnect();
  const double shown = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  while (iterate()) {
  }
  return {longest, shown};
}

// The worker's part of an RTF Open, on the calling thread: parse and cut, pieces dropped.
void ParseAndCut(const std::string& rtf) {
  const bool whole = CutRtfRuns([&rtf](const RtfRunSink& runs) { return ReadRtf(rtf, runs); },
                                [](DocumentPiece&&) { return true; });
  if (!whole) throw std::runtime_error("the RTF did not parse whole");
}

struct ThreadFigures {
  std::vector<double> parse_ms;        // one parse
  std::vector<double> two_threads_ms;  // two parses, one on a thread started for it
  std::vector<double> one_thread_ms;   // two parses one after the other
};

ThreadFigures MeasureThreads(int runs, const std::string& rtf) {
  ThreadFigures figures;
  // Both processors idle before each timing, as they are while the user picks a file.
  const auto quiet = [] { g_usleep(30 * 1000); };
  const auto two_threads = [&] {
    quiet();
    figures.two_threads_ms.push_back(MillisecondsOf([&] {
      std::thread other(ParseAndCut, std::cref(rtf));
      ParseAndCut(rtf);
      other.join();
    }));
  };
  const auto one_thread = [&] {
    quiet();
    figures.one_thread_ms.push_back(MillisecondsOf([&] {
      ParseAndCut(rtf);
      ParseAndCut(rtf);
    }));
  };
  for (int run = 0; run < runs; ++run) {
    quiet();
    figures.parse_ms.push_back(MillisecondsOf([&] { ParseAndCut(rtf); }));
    if (run % 2 == 0) {
      two_threads();
      one_thread();
    } else {
      one_thread();
      two_threads();
    }
  }
  return figures;
}

void Print(const std::string& name, const Figures& figures) {
  std::cout << "{\"document\": \"" << name << "\", \"program_drawn_ms\": " << JsonList(figures.program.drawn_ms)
            << ", \"bare_drawn_ms\": " << JsonList(figures.bare.drawn_ms)
            << ", \"program_idle_ms\": " << JsonList(figures.program.idle_ms)
            << ", \"bare_idle_ms\": " << JsonList(figures.bare.idle_ms) << "}" << std::endl;
}

}  // namespace
}  // namespace ostrivel::bench

int main(int argc, char** argv) {
  using namespace ostrivel;
  using namespace ostrivel::bench;
  Gtk::Main toolkit(argc, argv);
  int runs = 7;
  bool layout = false;
  bool stalls = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::stoi(argv[++i]);
    else if (arg == "--layout")
      layout = true;
    else if (arg == "--stalls")
      stalls = true;
    else
      files.push_back(arg);
  }
  if (stalls) {
    for (const std::string& file : files) {
      std::vector<double> longest, shown;
      for (int run = 0; run < runs; ++run) {
        const auto [stall, time] = Stalls(file);
        longest.push_back(stall);
        shown.push_back(time);
      }
      std::cout << "{\"document\": \"" << file << "\", \"stall_ms\": " << JsonList(longest)
                << ", \"shown_ms\": " << JsonList(shown) << "}" << std::endl;
    }
    return 0;
  }
  if (files.size() != 2) {
    std::cerr << "usage: ostrivel_bench_open [--runs N] [--layout] TEXT_FILE RTF_FILE\n";
    return 2;
  }
  const std::string text = ReadFile(files[0]);
  const std::string rtf = ReadFile(files[1]);
  Print("text", Measure(runs, layout, files[0], codepage::BytesToEditorText(text)));
  Print("rtf", Measure(runs, layout, files[1], ReadRtf(rtf).PlainText()));
  const ThreadFigures threads = MeasureThreads(runs, rtf);
  std::cout << "{\"document\": \"rtf parse\", \"parse_ms\": " << JsonList(threads.parse_ms)
            << ", \"two_threads_ms\": " << JsonList(threads.two_threads_ms)
            << ", \"one_thread_ms\": " << JsonList(threads.one_thread_ms) << "}" << std::endl;
  return 0;
}
