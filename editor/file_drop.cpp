#include "editor/file_drop.h"

#include <glibmm/main.h>

#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

// The view's own targets (the buffer's text formats) after the URI list, so that a file
// manager's drop is taken as files rather than as the text of their names.
void PreferUriLists(GtkWidget* view) {
  GtkTargetList* own = gtk_drag_dest_get_target_list(view);
  int count = 0;
  GtkTargetEntry* entries = own ? gtk_target_table_new_from_list(own, &count) : nullptr;
  GtkTargetList* targets = gtk_target_list_new(entries, static_cast<guint>(count));
  gtk_target_table_free(entries, count);
  static const GtkTargetEntry kUriList{const_cast<char*>(kUriListTarget), 0, 0};
  gtk_target_list_add_table(targets, &kUriList, 1);  // a table goes in front
  gtk_drag_dest_set_target_list(view, targets);
  gtk_target_list_unref(targets);
}

}  // namespace

std::vector<std::string> LocalPathsOfUris(const std::vector<Glib::ustring>& uris) {
  std::vector<std::string> paths;
  for (const Glib::ustring& uri : uris) {
    if (!g_str_has_prefix(uri.c_str(), "file:")) continue;
    if (char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

FileDropTarget::FileDropTarget(Gtk::TextView& view, OpenFile open) : view_(view), open_(std::move(open)) {
  PreferUriLists(GTK_WIDGET(view_.gobj()));
  g_signal_connect(view_.gobj(), "drag-data-received", G_CALLBACK(Guarded<&FileDropTarget::OnDataReceived>), this);
}

FileDropTarget::~FileDropTarget() {
  pending_open_.disconnect();
  g_signal_handlers_disconnect_by_data(view_.gobj(), this);
}

void FileDropTarget::OnDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint, guint time, gpointer data_self) {
  auto* self = static_cast<FileDropTarget*>(data_self);
  if (gtk_selection_data_get_data_type(data) != gdk_atom_intern_static_string(kUriListTarget))
    return;  // text: the view inserts it
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<Glib::ustring> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  const std::vector<std::string> paths = LocalPathsOfUris(uris);
  if (paths.empty()) {
    self->InsertUrisAsText(uris, x, y);
  } else {
    // The editor holds one document: the first file is opened. Opening may show messages and
    // take its time, so it starts once the drop has ended.
    self->pending_open_.disconnect();
    self->pending_open_ = Glib::signal_idle().connect([self, path = paths.front()] {
      self->open_(path);
      return false;
    });
  }
  if (context) gtk_drag_finish(context, !uris.empty(), FALSE, time);
}

// A list of links that are no files (from a browser, say) arrives as their text, as before.
void FileDropTarget::InsertUrisAsText(const std::vector<Glib::ustring>& uris, int x, int y) {
  if (uris.empty()) return;
  Glib::ustring text;
  for (const Glib::ustring& uri : uris) text += (text.empty() ? "" : "\n") + uri;
  int buffer_x = 0, buffer_y = 0;
  view_.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, buffer_x, buffer_y);
  Gtk::TextIter at;
  view_.get_iter_at_location(at, buffer_x, buffer_y);
  view_.get_buffer()->insert_interactive(at, text, view_.get_editable());
}

}  // namespace ostrivel
