#include "editor/content_in_steps.h"

#include <glibmm/main.h>

#include "editor/editor_pane.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {

ContentInSteps::ContentInSteps(EditorPane& editor, std::function<void(std::function<std::string()>)> done)
    : editor_(editor), done_(std::move(done)) {
  changed_ = editor_.signal_content_changed().connect([this] {
    step_.disconnect();
    changed_.disconnect();
  });
  // Below redrawing and input: a key pressed meanwhile comes first.
  step_ = Glib::signal_idle().connect([this] { return Step(); }, Glib::PRIORITY_DEFAULT_IDLE);
}

ContentInSteps::~ContentInSteps() {
  step_.disconnect();
  changed_.disconnect();
}

bool ContentInSteps::Step() {
  const auto buffer = editor_.view().get_buffer();
  const int total = buffer->get_char_count();
  const int end = std::min(total, read_ + kSliceChars);
  text_ += buffer->get_text(buffer->get_iter_at_offset(read_), buffer->get_iter_at_offset(end),
                            editor_.ReadsHiddenText());
  read_ = end;
  if (read_ < total) return true;
  changed_.disconnect();
  // `done` may end this reading: nothing of it is touched afterwards.
  auto done = std::move(done_);
  done(editor_.ContentMakerFor(std::move(text_)));
  return false;
}

}  // namespace ostrivel
