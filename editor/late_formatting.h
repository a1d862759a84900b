// Formatting that only changes how a shown text looks (fonts, weights, colours, the raw-byte
// highlight), applied after the text is on the screen. An Open formats the first lines of a
// document before showing it and leaves the rest to this: each tag costs the toolkit a
// couple of microseconds, so a document with tens of thousands of formatted runs would
// otherwise keep the user waiting for formatting far below the window's edge.
//
// The ranges are applied a few milliseconds at a time, between the toolkit's drawing (which
// still happens when a frame is due) and its layout of lines out of sight (which waits, so
// no line is laid out twice); edits made meanwhile move the ranges still to come with the
// text. GUI thread only.
#pragma once

#include <gtkmm/textbuffer.h>
#include <gtkmm/texttag.h>

#include <vector>

#include "editor/pending_ranges.h"

namespace ostrivel {

// The tags a document's styles are shown with (see document_pieces.h for the styles).
struct StyleTags {
  Glib::RefPtr<Gtk::TextTag> raw_byte;
  Glib::RefPtr<Gtk::TextTag> char_wrap;
  Glib::RefPtr<Gtk::TextTag> soft_break;
  std::vector<Glib::RefPtr<Gtk::TextTag>> formats;  // by format index
  Glib::RefPtr<Gtk::TextTag> For(int style) const;
};

class LateFormatting {
 public:
  // Keeps the ranges right from now on; applying them waits for Start.
  LateFormatting(Glib::RefPtr<Gtk::TextBuffer> buffer, StyleTags tags, PendingRanges ranges);
  ~LateFormatting();
  LateFormatting(const LateFormatting&) = delete;
  LateFormatting& operator=(const LateFormatting&) = delete;

  // Starts applying the ranges in steps of the main loop.
  void Start();
  bool Done() const { return !buffer_; }

 private:
  bool Step();
  void Apply(const StyledRange& range);
  void End();
  static void OnInsert(GtkTextBuffer* buffer, GtkTextIter* end, gchar* text, gint length, gpointer self);
  static void OnDelete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, gpointer self);

  Glib::RefPtr<Gtk::TextBuffer> buffer_;  // null once every range is applied
  StyleTags tags_;
  PendingRanges ranges_;
  gulong handlers_[2] = {0, 0};
  sigc::connection step_;
};

}  // namespace ostrivel
