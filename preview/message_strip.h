// The strip under the page that lists the faults of the tested source (源码 rows, first) and
// what the page shown reports. Hidden until the first row of a test arrives, so that the page
// keeps its full height otherwise; the user may close it until the next test. Every text is
// shown as plain text.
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
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <vector>

#include "pagemap/resource_references.h"
#include "preview/console_log.h"
#include "sourcecheck/source_fault.h"

namespace ostrivel {

class MessageStrip : public Gtk::Box {
 public:
  MessageStrip();

  // A new test: empty and hidden, and shown again with its first message.
  void Reset();
  // Shows what `log` holds now.
  void Update(const ConsoleLog& log);
  // The faults of the source tested now, listed before the page's messages; `more`: faults
  // found beyond those given. Replaces the faults shown before.
  void SetSourceFaults(std::vector<SourceFault> faults, std::size_t more);
  // The addresses the tested source asks for, and the address of the tested page they are
  // relative to: a resource that failed to load names the address as written and leads to it.
  void SetReferences(std::vector<ResourceReference> references, const std::string& page_uri);
  // Where a file the page included lies on disk, for 复制文件位置; nullopt when it has no place.
  void SetLocalFileOf(std::function<std::optional<std::string>(const std::string& uri)> local_file_of) {
    local_file_of_ = std::move(local_file_of);
  }
  // The lines of the text tested now, once counted: a message of the tested page leads to its
  // line only when the text has that line. Takes effect with the next Update.
  void SetTestedLines(std::optional<std::size_t> lines);
  // Shown again with the next Update even when the user closed it, for a message of the
  // program's own that must be seen.
  void Reopen() { closed_ = false; }

  // A message of the tested page was clicked (or Enter pressed on it): its line, from 1, and
  // its column there (from 1; 0 when the engine gave none).
  sigc::signal<void(int line, int column)>& signal_line_chosen() { return line_chosen_; }
  // A fault of the source was clicked (or Enter pressed on it).
  sigc::signal<void(const SourceFault&)>& signal_fault_chosen() { return fault_chosen_; }

  // The row shown for each message, for tests: kind, text, where.
  Glib::ustring RowText(int row) const;
  // What 复制文件位置 copies for a row ("path:line"); empty when it is no included file's.
  Glib::ustring IncludedPlace(int row) const;
  int Rows() const;
  // Activates a row as a click would.
  void ActivateRow(int row);

 private:
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns();
    Gtk::TreeModelColumn<Glib::ustring> kind, text, where, full_text;
    Gtk::TreeModelColumn<int> line;   // 0: no line of the tested page
    Gtk::TreeModelColumn<int> column;  // of that line; 0: unknown
    Gtk::TreeModelColumn<int> fault;  // into faults_; -1: a message of the page
    Gtk::TreeModelColumn<int> reference;  // into references_: the address a failed load asked for; -1: none
    Gtk::TreeModelColumn<Glib::ustring> included;  // "path:line" of a message of an included file
  };

  // The reference a failed load's message is about, or -1.
  int ReferenceOf(const PageMessage& message) const;
  void CopyIncludedPlace();

  void Rebuild();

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
  const ConsoleLog* log_ = nullptr;  // the log last shown
  std::vector<SourceFault> faults_;
  std::size_t more_faults_ = 0;
  std::vector<ResourceReference> references_;
  std::unordered_map<std::string, std::size_t> reference_by_address_;  // resolved address -> first reference
  std::function<std::optional<std::string>(const std::string&)> local_file_of_;
  Gtk::MenuItem* copy_place_ = nullptr;  // owned by menu_
  sigc::signal<void(int, int)> line_chosen_;
  sigc::signal<void(const SourceFault&)> fault_chosen_;
};

}  // namespace ostrivel
