// The toolkit's save dialog as the program shows it.
#include "editor/common_dialog.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <string>

#include "gui_test_support.h"

namespace ostrivel {
namespace {

// Reads the name box of the first file dialog that opens, then cancels the dialog.
class NameBoxReader {
 public:
  NameBoxReader() {
    timer_ = Glib::signal_timeout().connect(
        [this] {
          GList* toplevels = gtk_window_list_toplevels();
          for (GList* l = toplevels; l; l = l->next) {
            if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(l->data));
            shown_name = name ? name : "";
            g_free(name);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
          g_list_free(toplevels);
          return true;
        },
        20);
  }
  ~NameBoxReader() { timer_.disconnect(); }
  NameBoxReader(const NameBoxReader&) = delete;
  NameBoxReader& operator=(const NameBoxReader&) = delete;

  std::optional<std::string> shown_name;

 private:
  sigc::connection timer_;
};

// File names here are UTF-8 (GLib's default); a name in GBK bytes is not valid text in it.
TEST(CommonDialogTest, ANameThatIsNoTextInTheFileSystemEncodingIsStillOffered) {
  const std::string folder = g_get_tmp_dir();
  const struct {
    const char* what;
    std::string name;
    std::optional<std::string> shown;  // nullopt: any readable text ending in ".htm"
  } cases[] = {
      {"UTF-8 name", "页面.htm", "页面.htm"},
      {"GBK bytes", "\xd2\xb3\xc3\xe6.htm", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileDialogRequest request;
    request.kind = DialogKind::Save;
    request.title = "save";
    request.initial_name = folder + "/" + c.name;
    Gtk::Window owner;
    NameBoxReader reader;
    std::optional<FileDialogAnswer> answer;
    ASSERT_NO_THROW(answer = RunToolkitFileDialog(request, &owner));
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(reader.shown_name.has_value());
    const std::string& shown = *reader.shown_name;
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    if (c.shown) {
      EXPECT_EQ(shown, *c.shown);
    } else {
      EXPECT_TRUE(shown.size() > 4 && shown.ends_with(".htm")) << shown;
    }
  }
}

}  // namespace
}  // namespace ostrivel
