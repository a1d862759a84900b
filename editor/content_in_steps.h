// The editor's content read a slice at a time in idle time, for work the program starts by
// itself (an automatic test): reading megabytes of text at once would hold up the next key.
#pragma once

#include <glibmm/ustring.h>
#include <sigc++/connection.h>

#include <functional>
#include <string>

namespace ostrivel {

class EditorPane;

class ContentInSteps {
 public:
  // Starts reading at once; `done` gets the function that turns the text read into the
  // content's bytes (on any thread), unless the text changes first: the reading then ends
  // without a word. The editor must outlive the reading.
  ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done);
  ~ContentInSteps();
  ContentInSteps(const ContentInSteps&) = delete;
  ContentInSteps& operator=(const ContentInSteps&) = delete;

  bool Reading() const { return step_.connected(); }

  // Characters read in one step: a millisecond or two of the main loop on a slow machine.
  static constexpr int kSliceChars = 32 * 1024;

 private:
  bool Step();

  EditorPane& editor_;
  std::function<void(std::function<std::string()>)> done_;
  Glib::ustring text_;
  int read_ = 0;  // characters read so far
  sigc::connection step_;
  sigc::connection changed_;
};

}  // namespace ostrivel
