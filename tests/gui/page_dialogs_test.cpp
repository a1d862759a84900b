// The page's own dialogs, as the engine shows them inside the page's half.
#include "preview/page_dialogs.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;

struct DialogParts {
  std::vector<std::string> labels;
  GtkButton* button = nullptr;  // the first, which answers it
};

// Walks the widget and everything inside it, internal children included, collecting each label's
// text in the order met and keeping the first button found.
void CollectParts(GtkWidget* widget, DialogParts& parts) {
  if (GTK_IS_LABEL(widget)) parts.labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget) && !parts.button) parts.button = GTK_BUTTON(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { CollectParts(child, *static_cast<DialogParts*>(data)); },
        &parts);
}

// What the dialog the view shows holds; nothing when it shows none.
DialogParts ShownDialog(WebKitWebView* view) {
  DialogParts parts;
  // Only the view's direct children are looked at; a child counts as the dialog when its type name
  // contains "Dialog" and it is visible, so an empty result means no dialog is shown.
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer data) {
        if (std::string(G_OBJECT_TYPE_NAME(child)).find("Dialog") != std::string::npos && gtk_widget_get_visible(child))
          CollectParts(child, *static_cast<DialogParts*>(data));
      },
      &parts);
  return parts;
}

// Matches substrings, so a title shown inside a longer label still counts.
bool Holds(const std::vector<std::string>& labels, std::string_view text) {
  for (const std::string& label : labels)
    if (label.find(text) != std::string::npos) return true;
  return false;
}

TEST(PageDialogsTest, APagesDialogIsTitledWithThePagesTitleNeverWithItsInternalAddress) {
  const std::unique_ptr<MainWindow> window = MainWindow::Build();
  WebKitWebView* view = window->browser().web_view();
  // The second page has no title, so its dialog is expected to fall back to the generic "网页消息".
  const struct {
    const char* page;
    const char* title;
  } cases[] = {{"<title>标题</title><script>setTimeout(function () { alert('说') }, 0)</script>", "标题"},
               {"<script>setTimeout(function () { alert('说') }, 0)</script>", "网页消息"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The editor is given CP936 bytes, so the UTF-8 page is converted first.
    window->editor().ReplaceWithPlainText(codepage::Utf8ToCp936(c.page));
    SendKey(*window, GDK_KEY_F7);
    // The alert fires from a timer after load, so the test waits for a label carrying its text.
    ASSERT_TRUE(RunUntil([&] { return Holds(ShownDialog(view).labels, "说"); }));
    testing::Flush();
    const DialogParts dialog = ShownDialog(view);
    EXPECT_TRUE(Holds(dialog.labels, c.title));
    // The page's internal address scheme must appear in no label.
    EXPECT_FALSE(Holds(dialog.labels, "ostrivel-file:"));
    ASSERT_NE(dialog.button, nullptr);
    gtk_button_clicked(dialog.button);
    // Waiting until no dialog shows keeps the next case from reading this one's labels.
    ASSERT_TRUE(RunUntil([&] { return ShownDialog(view).labels.empty(); }));
  }
}

}  // namespace
}  // namespace ostrivel
