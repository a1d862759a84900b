// A line of the editor tinted for a moment after a jump to it (from a message or a fault of
// the page), so that the eye finds it: the tint goes after a moment, or at the next edit.
#pragma once

#include <gtkmm/textbuffer.h>
#include <sigc++/connection.h>

namespace ostrivel {

class LineMark {
 public:
  LineMark() = default;
  ~LineMark();
  LineMark(const LineMark&) = delete;
  LineMark& operator=(const LineMark&) = delete;

  // Tints the lines [start, end) of the buffer (end: the start of the line after them, or the
  // buffer's end), in place of the line tinted before.
  void Show(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Gtk::TextIter& start, const Gtk::TextIter& end);
  void Clear();
  bool Shown() const { return static_cast<bool>(buffer_); }

  static constexpr unsigned kShownMs = 1500;
  static constexpr const char* kColour = "#fff0a8";

 private:
  Glib::RefPtr<Gtk::TextBuffer> buffer_;  // the one tinted, while it is
  Glib::RefPtr<Gtk::TextBuffer::Mark> start_, end_;
  sigc::connection fade_;
};

}  // namespace ostrivel
