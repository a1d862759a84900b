/*
 * Builds a modal dialog of a label, a progress bar and a cancel button, made transient for and
 * centred on the parent when there is one. The button, a close request and Escape all run the same
 * `cancel` callback, and the window never closes itself: its owner destroys it, and the destructor
 * hides it. Any other key is offered to the parent's accelerators.
 */
#include "editor/open_progress_window.h"

#include <gdk/gdkkeysyms.h>
#include <algorithm>
#include <glib.h>

#include <string>

#include "toolkit/glib_ptr.h"

namespace ostrivel {

namespace {

std::string DisplayBaseName(const std::string& path) {
  // The name is turned into displayable UTF-8 and copied into the returned string before GCharPtr
  // frees it.
  const GCharPtr name(g_filename_display_basename(path.c_str()));
  return name.get();
}

}  // namespace

OpenProgressWindow::OpenProgressWindow(Gtk::Window* parent, const std::string& path, std::function<void()> cancel)
    : OpenProgressWindow(parent, "正在打开…", DisplayBaseName(path), std::move(cancel)) {}

OpenProgressWindow::OpenProgressWindow(Gtk::Window* parent, const std::string& title, const std::string& what,
                                       std::function<void()> cancel)
    : parent_(parent), cancel_(std::move(cancel)) {
  window_.set_title(title);
  window_.set_modal(true);
  window_.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  window_.set_resizable(false);
  window_.set_skip_taskbar_hint(true);
  if (parent_) {
    window_.set_transient_for(*parent_);
    window_.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  }
  window_.set_border_width(12);
  window_.set_default_size(320, -1);

  label_.set_text(what);
  label_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  label_.set_xalign(0);
  bar_.set_pulse_step(0.05);
  cancel_button_.set_halign(Gtk::ALIGN_END);
  box_.pack_start(label_, Gtk::PACK_SHRINK);
  box_.pack_start(bar_, Gtk::PACK_SHRINK);
  box_.pack_start(cancel_button_, Gtk::PACK_SHRINK);
  window_.add(box_);

  cancel_button_.signal_clicked().connect([this] { cancel_(); });
  // Returning true stops the default handler from destroying the window while its owner still
  // holds it.
  window_.signal_delete_event().connect([this](GdkEventAny*) {
    cancel_();
    return true;
  });
  window_.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (event->keyval == GDK_KEY_Escape) {
          cancel_();
          return true;
        }
        // With no parent, or no accelerator matching, false lets the window handle the key itself.
        return parent_ && gtk_window_activate_key(parent_->gobj(), event);
      },
      /*after=*/false);
  window_.show_all();
}

OpenProgressWindow::~OpenProgressWindow() { window_.hide(); }

void OpenProgressWindow::SetProgress(std::optional<double> fraction) {
  if (fraction)
    bar_.set_fraction(std::clamp(*fraction, 0.0, 1.0));
  else
    bar_.pulse();
}

}  // namespace ostrivel
