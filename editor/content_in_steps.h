// The editor's content read a slice at a time in idle time: reading megabytes of text at once
// would hold up the next key and the next frame.
#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/textbuffer.h>
#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ostrivel {

class EditorPane;

class ContentInSteps {
 public:
  enum class OnChange {
    // Work the program starts by itself (an automatic test): a change makes the text read
    // worthless, and the reading ends without a word.
    GiveUp,
    // A test the user asked for: the text as it stood when asked. A change to it first has the
    // rest read at once, before the change is made; a document opened meanwhile leaves the
    // one being read as it was.
    KeepTextAsAsked,
  };

  // Starts reading at once; `done` gets the function that turns the text read into the
  // content's bytes (on any thread), unless the reading gives up. Each main-loop turn reads a
  // slice, and more slices while `turn_budget` lasts. The editor must outlive the reading.
  ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done,
                 OnChange on_change = OnChange::GiveUp, int slice_chars = kSliceChars,
                 std::chrono::microseconds turn_budget = {});
  // The text handed on a piece at a time as it is read, instead of kept: `piece` gets each
  // slice (split between characters), `end` runs after the last. A reading that stops before
  // its end (given up, out of memory, destroyed) lets both functions go without calling `end`.
  ContentInSteps(EditorPane& editor, std::function<void(std::string)> piece, std::function<void()> end,
                 OnChange on_change, int slice_chars, std::chrono::microseconds turn_budget);
  ~ContentInSteps();
  ContentInSteps(const ContentInSteps&) = delete;
  ContentInSteps& operator=(const ContentInSteps&) = delete;

  bool Reading() const { return step_.connected(); }

  // Characters read in one step: a millisecond or two of the main loop on a slow machine.
  static constexpr int kSliceChars = 32 * 1024;

 private:
  ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done,
                 std::function<void(std::string)> piece, std::function<void()> end, OnChange on_change,
                 int slice_chars, std::chrono::microseconds turn_budget);
  void Start(OnChange on_change);
  bool Step();
  void ReadRestNow();
  void ReadUpTo(int end);
  void Finish();
  void Stop();

  EditorPane& editor_;
  std::function<void(std::function<std::string()>)> done_;  // with the text kept
  std::function<void(std::string)> piece_;                  // or handed on
  std::function<void()> end_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;  // the text being read; empty once ended
  bool reads_hidden_text_;
  int slice_chars_;
  gint64 turn_budget_us_;
  std::vector<std::string> pieces_;  // the text read so far, when kept
  int read_ = 0;  // characters read so far
  sigc::connection step_;
  std::vector<sigc::connection> watches_;
};

}  // namespace ostrivel
