// The strip under the page that lists what the page shown reports. Hidden until the first
// message of a test arrives, so that the page keeps its full height otherwise; the user may
// close it until the next test. Every text is shown as plain text.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "preview/console_log.h"

namespace ostrivel {

class MessageStrip : public Gtk::Box {
 public:
  MessageStrip();

  // A new test: empty and hidden, and shown again with its first message.
  void Reset();
  // Shows what `log` holds now.
  void Update(const ConsoleLog& log);
  // The lines of the text tested now, once counted: a message of the tested page leads to its
  // line only when the text has that line. Takes effect with the next Update.
  void SetTestedLines(std::optional<std::size_t> lines);
  // Shown again with the next Update even when the user closed it, for a message of the
  // program's own that must be seen.
  void Reopen() { closed_ = false; }

  // A message of the tested page was clicked (or Enter pressed on it): its line, from 1.
  sigc::signal<void(int line)>& signal_line_chosen() { return line_chosen_; }

  // The row shown for each message, for tests: kind, text, where.
  Glib::ustring RowText(int row) const;
  int Rows() const;
  // Activates a row as a click would.
  void ActivateRow(int row);

 private:
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns();
    Gtk::TreeModelColumn<Glib::ustring> kind, text, where, full_text;
    Gtk::TreeModelColumn<int> line;  // 0: no line of the tested page
  };

  void OnRowActivated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*);
  bool OnTreeKey(GdkEventKey* event);
  bool OnTreeButton(GdkEventButton* event);
  void CopySelected();
  void Close();

  Columns columns_;
  Glib::RefPtr<Gtk::ListStore> store_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label count_;
  Gtk::Button close_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TreeView tree_;
  Gtk::Menu menu_;
  bool closed_ = false;
  std::optional<std::size_t> tested_lines_;
  std::uint64_t shown_revision_ = UINT64_MAX;
  sigc::signal<void(int)> line_chosen_;
};

}  // namespace ostrivel
