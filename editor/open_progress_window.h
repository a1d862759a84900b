// The small modal window a long piece of work (an Open, a replacement of many matches) shows
// when it takes longer than about a second: what is being done, how far, and a cancel button.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace ostrivel {

class OpenProgressWindow {
 public:
  // `path` is the document's file-system path; `cancel` runs when the user cancels (the
  // button, Escape or closing the window). Keys the window does not use itself go to the
  // parent's accelerators, so F7 and Ctrl+Q keep working while it is shown.
  OpenProgressWindow(Gtk::Window* parent, const std::string& path, std::function<void()> cancel);
  // The same for other work: `title` names it, `label` (UTF-8) says what it is done to.
  OpenProgressWindow(Gtk::Window* parent, const std::string& title, const std::string& label,
                     std::function<void()> cancel);
  ~OpenProgressWindow();
  OpenProgressWindow(const OpenProgressWindow&) = delete;
  OpenProgressWindow& operator=(const OpenProgressWindow&) = delete;

  // A fraction from 0 to 1, or nullopt while how far is not known (the bar pulses).
  void SetProgress(std::optional<double> fraction);
  void Present() { window_.present(); }

 private:
  Gtk::Window window_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label label_;
  Gtk::ProgressBar bar_;
  Gtk::Button cancel_button_{"取消"};
  Gtk::Window* parent_;
  std::function<void()> cancel_;
};

}  // namespace ostrivel
