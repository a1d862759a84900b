// Files dropped on the editor: a drop that carries file URIs (text/uri-list) opens the first
// file as Open would; any other drop is inserted as text, as the editor does by itself.
#pragma once

#include <gtkmm/textview.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrivel {

// The local paths of a URI list's file:// URIs, in their order; other URIs are left out.
std::vector<std::string> LocalPathsOfUris(const std::vector<Glib::ustring>& uris);

class FileDropTarget {
 public:
  using OpenFile = std::function<void(const std::string& path)>;

  // Makes `view` take dropped files (preferring them to the text a file manager also offers)
  // and calls `open` for one, from the main loop once the drop is over. The view must outlive
  // this object.
  FileDropTarget(Gtk::TextView& view, OpenFile open);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  static void OnDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                             guint info, guint time, gpointer self);
  void InsertUrisAsText(const std::vector<Glib::ustring>& uris, int x, int y);

  Gtk::TextView& view_;
  OpenFile open_;
  sigc::connection pending_open_;  // the open that waits for the drop to end
};

}  // namespace ostrivel
