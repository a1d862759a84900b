#include "editor/syntax_colours.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

constexpr const char* kFormattedKey = "ostrivel-formatted";
constexpr const char* kSchemeId = "ostrivel";

// Where the scheme lies: beside the program in the build tree, or in the installed data.
std::vector<std::string> SchemeFolders() {
  const GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return {};
  const GCharPtr dir(g_path_get_dirname(exe.get()));
  const std::string base = dir.get();
  return {base + "/styles", base + "/../styles", base + "/../share/ostrivel/styles"};
}

GtkSourceStyleScheme* Scheme() {
  static GtkSourceStyleScheme* scheme = [] {
    // A manager of the program's own: the user's and the system's schemes play no part.
    GtkSourceStyleSchemeManager* manager = gtk_source_style_scheme_manager_new();
    std::vector<std::string> folders = SchemeFolders();
    std::vector<const char*> path;
    for (const auto& folder : folders) path.push_back(folder.c_str());
    path.push_back(nullptr);
    gtk_source_style_scheme_manager_set_search_path(manager, const_cast<gchar**>(path.data()));
    GtkSourceStyleScheme* found = gtk_source_style_scheme_manager_get_scheme(manager, kSchemeId);
    if (!found) {
      g_warning("The colour scheme of 语法着色 is not installed; the classic one is used.");
      found = gtk_source_style_scheme_manager_get_scheme(gtk_source_style_scheme_manager_get_default(), "classic");
    }
    if (found) g_object_ref(found);  // kept for the life of the program, as the manager is
    return found;
  }();
  return scheme;
}

}  // namespace

void MarkAsFormatted(GtkTextBuffer* buffer) { g_object_set_data(G_OBJECT(buffer), kFormattedKey, GINT_TO_POINTER(1)); }

bool IsFormatted(GtkTextBuffer* buffer) { return g_object_get_data(G_OBJECT(buffer), kFormattedKey) != nullptr; }

void UseEditorScheme(GtkSourceBuffer* buffer) {
  GtkSourceStyleScheme* scheme = Scheme();
  if (scheme && gtk_source_buffer_get_style_scheme(buffer) != scheme) gtk_source_buffer_set_style_scheme(buffer, scheme);
}

void ShowSyntaxColours(GtkSourceBuffer* buffer, bool on) {
  UseEditorScheme(buffer);
  const bool colour = on && !IsFormatted(GTK_TEXT_BUFFER(buffer));
  if (!colour) {
    gtk_source_buffer_set_highlight_syntax(buffer, FALSE);
    gtk_source_buffer_set_language(buffer, nullptr);  // the analysis of the text is dropped too
    return;
  }
  GtkSourceLanguage* html = gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), "html");
  if (!html) {
    g_warning("GtkSourceView has no HTML language definition: 语法着色 shows nothing.");
    return;
  }
  gtk_source_buffer_set_language(buffer, html);
  gtk_source_buffer_set_highlight_syntax(buffer, TRUE);
}

}  // namespace ostrivel
