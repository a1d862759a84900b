// The strip over the page that sets the size the page is laid out at (as browsers' device mode
// does): 自适应 or a common width, or a width and an optional height typed in, a button that
// turns the two, and the size and scale in effect. Hidden until it is asked for.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sigc++/signal.h>

#include "preview/page_width.h"

namespace ostrivel {

class WidthBar : public Gtk::Box {
 public:
  WidthBar();

  // Shows the size chosen (without reporting it as a change).
  void ShowSize(PageSize size);
  // What is in effect now, as the pane laid it out: "390 × 844 · 缩放 52%".
  void ShowFit(PageSize size, const PageFit& fit, int half_width, int half_height);
  // Puts the keyboard in the width box, its text selected, to type a width at once.
  void FocusWidth();

  // A size was chosen (自适应: width 0).
  sigc::signal<void(PageSize)>& signal_size_chosen() { return size_chosen_; }
  // The bar was closed with its × (the page goes back to the half's own size).
  sigc::signal<void()>& signal_closed() { return closed_; }

  // For tests: the text of the size label.
  Glib::ustring FitText() const { return fit_.get_text(); }

 private:
  void TakeTyped();
  void TakePreset();
  void Turn();
  PageSize Typed() const;

  Gtk::ComboBoxText presets_;
  Gtk::Entry width_;
  Gtk::Label times_{"×"};
  Gtk::Entry height_;
  Gtk::Button turn_;
  Gtk::Label fit_;
  Gtk::Button close_;
  bool showing_ = false;  // the boxes are being filled by the program, not typed in
  sigc::signal<void(PageSize)> size_chosen_;
  sigc::signal<void()> closed_;
};

}  // namespace ostrivel
