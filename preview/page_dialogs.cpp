/*
 * Runs the page's save and file questions as modal GTK dialogs, prints through the engine's own
 * dialog, and retitles the engine's in-view page dialogs. Both file questions share SetUpModal,
 * block in run() until answered, and turn any caught exception into a logged warning and a false
 * result. RetitlePageDialog picks a child of the view whose type name holds "Dialog", then
 * LabelNaming finds in it, depth first, the first label holding the view's address.
 */
#include "preview/page_dialogs.h"

#include <gtkmm/filechooserdialog.h>

#include <string_view>
#include <vector>

namespace ostrivel {
namespace {

// The first label (depth first: the dialog's title comes before its message) that names the
// address, inside `widget`.
GtkLabel* LabelNaming(GtkWidget* widget, std::string_view address) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    // A label matches when its text holds the address anywhere, not only when it equals it.
    return text && std::string_view(text).find(address) != std::string_view::npos ? GTK_LABEL(widget) : nullptr;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    std::string_view address;
    GtkLabel* found = nullptr;
  } search{address};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* search = static_cast<Search*>(data);
        // Once a match is found the remaining children are still visited but no longer searched,
        // so the first label in forall's order wins.
        if (!search->found) search->found = LabelNaming(child, search->address);
      },
      &search);
  return search.found;
}

// Cancel is added before the accept button, and accept is the default response, so Enter takes the
// accept button.
void SetUpModal(Gtk::FileChooserDialog& dialog, Gtk::Window* parent, const char* accept_label) {
  if (parent) dialog.set_transient_for(*parent);
  dialog.set_modal(true);
  dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
  dialog.add_button(accept_label, Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
}

}  // namespace

bool AskWhereToSaveDownload(Gtk::Window* parent, WebKitDownload* download, const std::string& suggested_name) {
  try {
    Gtk::FileChooserDialog dialog("保存下载的文件", Gtk::FILE_CHOOSER_ACTION_SAVE);
    SetUpModal(dialog, parent, "保存");
    dialog.set_do_overwrite_confirmation(true);
    if (!suggested_name.empty()) dialog.set_current_name(suggested_name);
    // Any response other than accept, closing the window included, means no place was chosen.
    if (dialog.run() != Gtk::RESPONSE_ACCEPT) return false;
    const std::string uri = dialog.get_uri();
    if (uri.empty()) return false;
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog has asked about it
    webkit_download_set_destination(download, uri.c_str());
    return true;
  } catch (const std::exception& error) {
    g_warning("The save question for a download failed: %s", error.what());
  } catch (const Glib::Exception& error) {
    g_warning("The save question for a download failed: %s", error.what().c_str());
  }
  return false;
}

bool ChooseFilesForPage(Gtk::Window* parent, WebKitFileChooserRequest* request) {
  try {
    Gtk::FileChooserDialog dialog("选择文件", Gtk::FILE_CHOOSER_ACTION_OPEN);
    SetUpModal(dialog, parent, "打开");
    dialog.set_select_multiple(webkit_file_chooser_request_get_select_multiple(request));
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
      gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog.gobj()), filter);
    if (dialog.run() == Gtk::RESPONSE_ACCEPT) {
      // The pointers point into names, which must stay alive until select_files returns; the array
      // ends with a null entry.
      const std::vector<std::string> names = dialog.get_filenames();
      std::vector<const gchar*> pointers;
      for (const std::string& name : names) pointers.push_back(name.c_str());
      pointers.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, pointers.data());
      return true;
    }
  } catch (const std::exception& error) {
    g_warning("The file question failed: %s", error.what());
  } catch (const Glib::Exception& error) {
    g_warning("The file question failed: %s", error.what().c_str());
  }
  // Reached on cancel and after a caught exception, so the request is answered on every path that
  // selects no files.
  webkit_file_chooser_request_cancel(request);
  return false;
}

bool RunPrintDialog(Gtk::Window* parent, WebKitPrintOperation* operation) {
  // Any response but cancel counts as going ahead.
  return webkit_print_operation_run_dialog(operation, parent ? parent->gobj() : nullptr) !=
         WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL;
}

bool RetitlePageDialog(WebKitWebView* view, const std::string& title) {
  const char* address = webkit_web_view_get_uri(view);
  // No address, or an empty one, which would match every label, leaves nothing to look for.
  if (!address || !*address) return false;
  // The dialog is a child of the view of its own, beside the page's widgets.
  struct Search {
    std::string_view address;
    GtkLabel* found = nullptr;
  } search{address};
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer data) {
        auto* search = static_cast<Search*>(data);
        // Only direct children whose GObject type name contains Dialog are searched, and only
        // until a label is found.
        if (!search->found && std::string_view(G_OBJECT_TYPE_NAME(child)).find("Dialog") != std::string_view::npos)
          search->found = LabelNaming(child, search->address);
      },
      &search);
  if (!search.found) return false;
  gtk_label_set_text(search.found, title.c_str());
  return true;
}

std::string PageDialogTitle(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  // An empty title counts as none.
  return title && *title ? title : "网页消息";
}

}  // namespace ostrivel
