/*
 * Tests the main window through one instance built for the whole suite, with a fake file dialog
 * that records each request and returns at most one queued answer. The tests drive it as a user
 * would, with synthesized keys, window-state events, emitted view signals and clipboard-delivered
 * drops. They use RunUntil to wait for effects that only happen while the main loop runs. Because
 * the window is shared, editor text, silent mode and the last dialog folder carry over between
 * tests, and each test first sets the editor text it needs. The last two tests build nothing
 * shared: one fails the build on purpose, the other checks the fatal error box in a child process.
 */
#include "app/main_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>
#include <sys/wait.h>

#include <filesystem>

#include "app/shell.h"
#include "codepage/codepage.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;
using ostrivel::testing::ReadFileBytes;
using ostrivel::testing::WriteFileBytes;
namespace fs = std::filesystem;

// The window's captions, dialog titles and Content() are compared as CP936 bytes, so expected
// Chinese text is converted first.
std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

// Previews are counted as .tmp files in the system temp folder. Tests compare counts before and
// after, so only files made in between matter.
std::vector<fs::path> PreviewFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(g_get_tmp_dir())))
    if (entry.path().extension() == ".tmp") files.push_back(entry.path());
  return files;
}

// One window for the whole suite: building the engine is the slow part.
class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    // The fake dialog keeps the request for inspection and returns the queued answer just once,
    // since std::exchange leaves nullopt behind. A dialog with nothing queued is therefore
    // cancelled.
    parts.file_dialog = [](const FileDialogRequest& request, Gtk::Window*) -> std::optional<FileDialogAnswer> {
      last_request = request;
      return std::exchange(next_answer, std::nullopt);
    };
    // Ownership passes to the static pointer, which TearDownTestSuite deletes.
    window = MainWindow::Build(std::move(parts)).release();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  static bool CaptionIs(std::string_view caption) { return window->Caption() == caption; }

  static inline MainWindow* window = nullptr;
  static inline std::optional<FileDialogRequest> last_request;
  static inline std::optional<FileDialogAnswer> next_answer;  // the fake dialog's next answer
};

TEST_F(MainWindowTest, StartsWithTheHelpPageInTheCaptionAndTheSkeletonInTheEditor) {
  const std::string help_caption = CaptionForTitle(Gbk("Ostrivel说明"));
  // The caption changes only once the page has loaded. On failure it is printed converted to
  // UTF-8.
  ASSERT_TRUE(RunUntil([&] { return CaptionIs(help_caption); })) << codepage::Cp936ToUtf8(window->Caption());
  EXPECT_EQ(window->get_title(), "Ostrivel说明  —— OstrivelV1.0");
  EXPECT_EQ(window->editor().Content(), std::string(kStarterSkeleton));
  EXPECT_FALSE(window->editor().Modified());
  EXPECT_EQ(window->editor().BackColor(), 0x00FFAAFFu);
  EXPECT_TRUE(window->editor().view().has_focus());
}

TEST_F(MainWindowTest, PanesSplitTheClientAreaAfterEveryResize) {
  // An odd width is included: at 785 each pane is 785 / 2 = 392 wide, the browser starting at x =
  // 392.
  for (auto [width, height] : {std::pair{600, 400}, std::pair{785, 500}, std::pair{800, 600}}) {
    window->resize(width, height);
    // Resizing is asynchronous, so the test waits for the new allocation before reading the pane
    // sizes.
    ASSERT_TRUE(RunUntil([&] { return window->get_allocated_width() == width; }));
    testing::Flush();
    const int cw = window->ClientWidth();
    const int ch = window->ClientHeight();
    EXPECT_EQ(cw, width);
    EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Editor), (Rect{0, 0, cw / 2, ch}));
    EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Browser), (Rect{cw / 2, 0, cw / 2, ch}));
  }
}

// A synthetic iconify change delivered straight to the main event handler, so it takes effect
// before gtk_main_do_event returns.
void SendWindowState(Gtk::Window& window, GdkWindowState state) {
  GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
  // gdk_event_free releases the event's window reference, so one is taken here.
  event->window_state.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
  event->window_state.new_window_state = state;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(MainWindowTest, PanesShrinkToNothingWhileIconifiedAndComeBackAfterwards) {
  const Rect editor = window->PaneRect(PaneLayoutHost::Pane::Editor);
  ASSERT_GT(editor.width, 0);
  // The editor holds the focus before iconifying, so the last check can see it come back.
  window->editor().view().grab_focus();
  SendWindowState(*window, GDK_WINDOW_STATE_ICONIFIED);
  EXPECT_EQ(window->ClientWidth(), 0);
  EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Editor), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Browser), (Rect{0, 0, 0, 0}));
  // A state of 0 clears the iconified bit named in changed_mask.
  SendWindowState(*window, GdkWindowState(0));
  EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Editor), editor);
  EXPECT_TRUE(window->editor().widget().get_child_visible());
  EXPECT_EQ(window->get_focus(), &window->editor().view());  // the pane that had the focus has it again
}

TEST_F(MainWindowTest, F7PreviewsTheEditorTextInANewFileFromEitherPane) {
  const auto before = PreviewFiles().size();
  window->editor().ReplaceWithPlainText("<title>one</title>");
  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(RunUntil([&] { return CaptionIs(CaptionForTitle("one")); }));
  // Each F7 writes one new preview file.
  EXPECT_EQ(PreviewFiles().size(), before + 1);

  // Tab moves to the browser pane; F7 still previews, and the key reaches no pane.
  SendKey(*window, GDK_KEY_Tab);
  EXPECT_EQ(window->get_focus(), &window->browser().page_widget());
  window->editor().ReplaceWithPlainText("<title>two</title>");
  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(RunUntil([&] { return CaptionIs(CaptionForTitle("two")); }));
  EXPECT_EQ(PreviewFiles().size(), before + 2);
  // Shift+Tab is delivered as ISO_Left_Tab with Shift held.
  SendKey(*window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(window->get_focus(), &window->editor().view());
  EXPECT_EQ(window->editor().Content(), "<title>two</title>");  // Tab inserted nothing
}

TEST_F(MainWindowTest, F1TogglesTheCheckMarkAndSilentModeTogether) {
  // Looked up afresh on each call: the first item of the second menu's submenu.
  auto silent_item = [] {
    auto* settings = window->menu_bar().get_children().at(1);
    auto* menu = static_cast<Gtk::MenuItem*>(settings)->get_submenu();
    return dynamic_cast<Gtk::CheckMenuItem*>(menu->get_children().at(0));
  };
  ASSERT_NE(silent_item(), nullptr);
  EXPECT_FALSE(silent_item()->get_active());
  const std::string caption = window->Caption();
  // Four presses alternate the state, and after each the menu flag, the check item and the browser
  // must all agree.
  for (bool expected : {true, false, true, false}) {
    SendKey(*window, GDK_KEY_F1);
    EXPECT_EQ(window->ReadMenuItemFlag(kSilentItemPosition, MenuItemProperty::Checked), expected ? 1 : 0);
    EXPECT_EQ(silent_item()->get_active(), expected);
    EXPECT_EQ(window->browser().Silent(), expected);
  }
  testing::Flush();
  // After the queued work has run, an unchanged caption shows toggling reloaded nothing.
  EXPECT_EQ(window->Caption(), caption);  // no reload, no new title
}

TEST_F(MainWindowTest, MenuShowsCaptionsWithTheirKeys) {
  auto children = window->menu_bar().get_children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(static_cast<Gtk::MenuItem*>(children[0])->get_label(), "_F.程序");
  EXPECT_EQ(static_cast<Gtk::MenuItem*>(children[1])->get_label(), "_S.设置");
  auto items = static_cast<Gtk::MenuItem*>(children[0])->get_submenu()->get_children();
  ASSERT_EQ(items.size(), 6u);
}

TEST_F(MainWindowTest, CommandsAreDroppedWhileEventsAreHeld) {
  const auto before = PreviewFiles().size();
  {
    // While the hold lives, both a menu command and the F7 key are dropped. The Flush after the
    // block shows they were not merely queued until release.
    ScopedEventHold hold;
    window->DispatchCommand(20001);
    SendKey(*window, GDK_KEY_F7);
  }
  testing::Flush();
  EXPECT_EQ(PreviewFiles().size(), before);
  // Unknown or inert command numbers are ignored, so again no preview file appears.
  window->DispatchCommand(20002);  // a separator does nothing
  window->DispatchCommand(20099);  // beyond the menu
  EXPECT_EQ(PreviewFiles().size(), before);
}

TEST_F(MainWindowTest, OpenAndSaveAskTheirDialogs) {
  // Reset before each key so a stale request cannot pass the check. The dialog is asked
  // synchronously within SendKey, since the check follows without waiting.
  last_request.reset();
  SendKey(*window, GDK_KEY_o, GDK_CONTROL_MASK);
  ASSERT_TRUE(last_request.has_value());
  EXPECT_EQ(last_request->title, Gbk("请输入欲打开文档的文件名:"));
  last_request.reset();
  SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(last_request.has_value());
  EXPECT_EQ(last_request->title, Gbk("保存源代码："));
  EXPECT_EQ(last_request->default_extension, "htm");
}

// With no selection both bounds sit at the cursor, so this yields an empty string.
Glib::ustring SelectedText(EditorPane& editor) {
  Gtk::TextIter start, end;
  editor.view().get_buffer()->get_selection_bounds(start, end);
  return editor.view().get_buffer()->get_text(start, end);
}

// Character offset, not byte offset, of the selection start, or of the cursor when nothing is
// selected.
int SelectionStart(EditorPane& editor) {
  Gtk::TextIter start, end;
  editor.view().get_buffer()->get_selection_bounds(start, end);
  return start.get_offset();
}

TEST_F(MainWindowTest, CtrlFFindsAChineseWordInAMegabyteSourceAndF3StepsToTheNext) {
  // About 1 MB of GBK text with the word twice, far apart.
  const std::string line = Gbk("<p>一段很长的网页源代码 with some ASCII text too</p>\r\n");
  const int lines = 1024 * 1024 / static_cast<int>(line.size());
  std::string source;
  for (int i = 0; i < lines; ++i) {
    if (i == lines / 3 || i == 4 * lines / 5) source += Gbk("<b>目标词</b>\r\n");
    source += line;
  }
  window->editor().ReplaceWithPlainText(source);
  window->editor().view().grab_focus();
  const Glib::ustring text = window->editor().view().get_buffer()->get_text();
  // Glib::ustring::find counts characters, matching the offsets SelectionStart reports.
  const int first = static_cast<int>(text.find("目标词"));
  const int second = static_cast<int>(text.find("目标词", first + 1));
  ASSERT_GT(second, first + 300000);

  SendKey(*window, GDK_KEY_f, GDK_CONTROL_MASK);
  FindBar& bar = window->find_bar();
  ASSERT_TRUE(bar.IsOpen());
  EXPECT_EQ(window->get_focus(), &bar.search_entry());
  bar.search_entry().set_text("目标词");
  // Typing in the field searches and selects the first match asynchronously.
  ASSERT_TRUE(RunUntil([&] { return SelectionStart(window->editor()) == first; }));
  EXPECT_EQ(SelectedText(window->editor()), "目标词");
  ASSERT_TRUE(RunUntil([&] { return bar.MatchCount() == 2; }));

  SendKey(*window, GDK_KEY_F3);
  ASSERT_TRUE(RunUntil([&] { return SelectionStart(window->editor()) == second; }));
  SendKey(*window, GDK_KEY_F3);  // wraps around to the first
  ASSERT_TRUE(RunUntil([&] { return SelectionStart(window->editor()) == first; }));
  SendKey(*window, GDK_KEY_F3, GDK_SHIFT_MASK);
  ASSERT_TRUE(RunUntil([&] { return SelectionStart(window->editor()) == second; }));
  SendKey(*window, GDK_KEY_Return);  // Enter in the field is the next match too
  ASSERT_TRUE(RunUntil([&] { return SelectionStart(window->editor()) == first; }));

  // The bar keeps inside the editor's half of the window.
  const Gtk::Allocation pane = window->editor().widget().get_allocation();
  const Gtk::Allocation shown = bar.widget().get_allocation();
  // The bar's right edge must not pass the editor pane's right edge.
  EXPECT_LE(shown.get_x() + shown.get_width(), pane.get_x() + pane.get_width());
  EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Editor).width, window->ClientWidth() / 2);

  SendKey(*window, GDK_KEY_Escape);
  EXPECT_FALSE(bar.IsOpen());
  EXPECT_EQ(window->get_focus(), &window->editor().view());
  EXPECT_EQ(SelectedText(window->editor()), "目标词");  // the match stays selected in the editor
}

TEST_F(MainWindowTest, ReplaceAllIsUndoneByOneCtrlZ) {
  // The CRLF must survive both the replacement and the undo.
  const std::string original = Gbk("旧 one 旧 two 旧\r\n旧");
  window->editor().ReplaceWithPlainText(original);
  window->editor().view().grab_focus();
  SendKey(*window, GDK_KEY_h, GDK_CONTROL_MASK);
  FindBar& bar = window->find_bar();
  ASSERT_TRUE(bar.ReplaceShown());
  SendKey(*window, GDK_KEY_Tab);  // Tab goes to the replace field, not to the page
  EXPECT_EQ(window->get_focus(), &bar.replace_entry());
  bar.search_entry().set_text("旧");
  bar.replace_entry().set_text("新的");
  // Called directly rather than through a button. All four occurrences are replaced.
  bar.ReplaceAll();
  EXPECT_EQ(window->editor().Content(), Gbk("新的 one 新的 two 新的\r\n新的"));
  SendKey(*window, GDK_KEY_Escape);
  ASSERT_EQ(window->get_focus(), &window->editor().view());
  // A single Ctrl+Z restores all four replacements.
  SendKey(*window, GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_EQ(window->editor().Content(), original);
}

// A drop as the toolkit delivers it once the data has arrived. The selection data is the
// toolkit's own, made by a clipboard transfer of the same list.
void DropOnEditor(MainWindow& window, const std::string& uri_list) {
  // The clipboard callback is a captureless lambda passed as a C function pointer, so it reads the
  // list from this static.
  static std::string offered;
  offered = uri_list;
  // A private selection name, so the test's transfer leaves the desktop clipboard alone.
  GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("OSTRIVEL_TEST_DROP"));
  static const GtkTargetEntry kUriList{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_clipboard_set_with_data(
      clipboard, &kUriList, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                               reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
      },
      nullptr, nullptr);
  // The callback writes through pointers to these locals. The function waits below until it has
  // run.
  bool delivered = false;
  struct Drop {
    MainWindow* window;
    bool* delivered;
  } drop{&window, &delivered};
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string("text/uri-list"),
      [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
        auto* drop = static_cast<Drop*>(user);
        // No drag context, point (10, 10), info 0: only the selection data matters to the handler.
        g_signal_emit_by_name(drop->window->editor().view().gobj(), "drag-data-received", nullptr, 10, 10, data, 0u,
                              GDK_CURRENT_TIME);
        *drop->delivered = true;
      },
      &drop);
  ASSERT_TRUE(RunUntil([&] { return delivered; }));
}

TEST_F(MainWindowTest, ADroppedRtfFileOpensWithItsFormatting) {
  const fs::path folder = fs::path(g_get_tmp_dir()) / "dropped";
  fs::create_directories(folder);
  const fs::path rtf = folder / "格式.rtf";
  WriteFileBytes(rtf, "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil Arial;}}\\f0 plain \\b bold\\b0  "
                 "\\'d6\\'d0\\'ce\\'c4}");
  window->editor().ReplaceWithPlainText("before");
  DropOnEditor(*window, Glib::filename_to_uri(rtf.string()) + "\r\n");
  ASSERT_TRUE(RunUntil([&] { return window->editor().Content() != "before"; }));
  EXPECT_EQ(window->editor().Content(), Gbk("plain bold 中文"));
  bool bold = false;
  // "plain " is six characters, so offset 7 lies inside "bold" and must carry a bold tag.
  for (const auto& tag : window->editor().view().get_buffer()->get_iter_at_offset(7).get_tags())
    bold = bold || tag->property_weight() == Pango::WEIGHT_BOLD;
  EXPECT_TRUE(bold);
  // The editor still asks a drag source for files first, with a document's tags in place.
  int count = 0;
  GtkTargetEntry* targets =
      gtk_target_table_new_from_list(gtk_drag_dest_get_target_list(GTK_WIDGET(window->editor().view().gobj())), &count);
  ASSERT_GT(count, 1);
  // Files are preferred: the URI list must come first among the accepted targets.
  EXPECT_STREQ(targets[0].target, "text/uri-list");
  gtk_target_table_free(targets, count);

  // A list of links that are no files is inserted as text, as a text drop is.
  window->editor().ReplaceWithPlainText("");
  // A link that is not a file is inserted as its text, without the trailing CRLF.
  DropOnEditor(*window, "https://example.org/page\r\n");
  EXPECT_EQ(window->editor().Content(), "https://example.org/page");
}

TEST_F(MainWindowTest, FileDialogsStartInTheFolderLastUsed) {
  const fs::path folder = fs::path(g_get_tmp_dir()) / "last-folder";
  fs::create_directories(folder);
  WriteFileBytes(folder / "doc.txt", "text");
  last_request.reset();
  next_answer = FileDialogAnswer{(folder / "doc.txt").string(), 1};
  SendKey(*window, GDK_KEY_o, GDK_CONTROL_MASK);
  ASSERT_TRUE(last_request.has_value());
  // The earlier Open and Save in this suite were cancelled, so no folder had been remembered yet.
  EXPECT_EQ(last_request->initial_folder, "");  // the first dialog starts where it always did
  // Waits for the load to finish, since a second Open while one is loading is refused.
  ASSERT_TRUE(RunUntil([&] { return window->editor().Content() == "text"; }));  // the load has ended

  for (guint key : {GDK_KEY_s, GDK_KEY_o}) {
    last_request.reset();
    SendKey(*window, key, GDK_CONTROL_MASK);
    ASSERT_TRUE(last_request.has_value());
    EXPECT_EQ(last_request->initial_folder, folder.string());
  }

  // A document opened by a drop, with no dialog: the save dialog starts beside it, not in the
  // folder the dialogs used last.
  const fs::path dropped_folder = fs::path(g_get_tmp_dir()) / "dropped-folder";
  fs::create_directories(dropped_folder);
  WriteFileBytes(dropped_folder / "notes.txt", "notes");
  DropOnEditor(*window, Glib::filename_to_uri((dropped_folder / "notes.txt").string()) + "\r\n");
  ASSERT_TRUE(RunUntil([&] { return window->editor().Content() == "notes"; }));
  last_request.reset();
  SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(last_request.has_value());
  EXPECT_EQ(last_request->initial_folder, dropped_folder.string());
}

// What the inspector's console lists cannot be read through the engine's interface (its
// front end is no WebKitWebView); this pins that F12 opens the page's inspector and closes it.
TEST_F(MainWindowTest, F12OpensTheInspectorForThePageShownAndClosesIt) {
  // The caption leaves its initial value once the engine has loaded its first page.
  ASSERT_TRUE(RunUntil([&] { return window->Caption() != kInitialCaption; }));  // the engine is up
  window->editor().ReplaceWithPlainText(
      "<title>probe</title><script>throw new Error('error-from-page');</script>");
  window->editor().view().grab_focus();
  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(RunUntil([&] { return CaptionIs(CaptionForTitle("probe")); }));

  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->browser().web_view());
  SendKey(*window, GDK_KEY_F12);
  // The inspector's front end exists only after opening and may be mapped later, so both are
  // awaited.
  ASSERT_TRUE(RunUntil([&] {
    auto* frontend = webkit_web_inspector_get_web_view(inspector);
    return frontend && gtk_widget_get_mapped(GTK_WIDGET(frontend));
  }));
  GtkWidget* frontend = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector));
  // Docked in the page's half where the engine allows it, else in a window of its own.
  GtkWidget* frontend_toplevel = gtk_widget_get_toplevel(frontend);
  if (webkit_web_inspector_is_attached(inspector))
    EXPECT_EQ(frontend_toplevel, GTK_WIDGET(window->gobj()));
  else
    EXPECT_NE(frontend_toplevel, GTK_WIDGET(window->gobj()));

  SendKey(*window, GDK_KEY_F12);
  // Closing drops the front-end view, so the getter returns null again.
  EXPECT_TRUE(RunUntil([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));
  // If the inspector was docked, the page pane gets its half of the client width back.
  EXPECT_EQ(window->PaneRect(PaneLayoutHost::Pane::Browser).width, window->ClientWidth() / 2);
}

// The progress window of an Open, once shown.
Gtk::Window* ProgressWindow() {
  // The progress window is found among all toplevels by its visibility and title.
  for (Gtk::Window* toplevel : Gtk::Window::list_toplevels())
    if (toplevel->get_visible() && toplevel->get_title() == "正在打开…") return toplevel;
  return nullptr;
}

TEST_F(MainWindowTest, KeysKeepWorkingWhileADocumentLoads) {
  window->editor().ReplaceWithPlainText("<title>kept</title>");
  const std::string path = std::string(g_get_tmp_dir()) + "/loading.txt";
  // About 300 KB, so the load is still running when its progress window appears.
  WriteFileBytes(path, "<title>opened</title>" + std::string(300000, 'z'));
  next_answer = FileDialogAnswer{path, -1};
  SendKey(*window, GDK_KEY_o, GDK_CONTROL_MASK);
  // The editor is filled only while the main loop runs: without it for a second, the load is
  // still going when its progress window shows, which then has the keyboard.
  g_usleep(1'200'000);
  ASSERT_TRUE(RunUntil([] { return ProgressWindow() != nullptr; }));
  // Both keys are handled before the main loop runs again, so the load is still going.
  Gtk::Window& progress = *ProgressWindow();
  // Keys sent to the progress window still reach the main window's commands. F7 previews the old
  // "kept" text, as the editor is not yet filled.
  SendKey(progress, GDK_KEY_F7);
  last_request.reset();
  SendKey(progress, GDK_KEY_o, GDK_CONTROL_MASK);
  EXPECT_FALSE(last_request.has_value());  // a second Open is refused without a dialog
  ASSERT_TRUE(RunUntil([&] { return CaptionIs(CaptionForTitle("kept")); }));  // the text as it was

  ASSERT_TRUE(RunUntil([] { return ProgressWindow() == nullptr; }));
  // The first 21 bytes are exactly "<title>opened</title>" (7 + 6 + 8 characters).
  EXPECT_EQ(window->editor().Content().substr(0, 21), "<title>opened</title>");
  SendKey(*window, GDK_KEY_F7);
  EXPECT_TRUE(RunUntil([&] { return CaptionIs(CaptionForTitle("opened")); }));
}

TEST(MainWindowBuild, FailsWhenTheBrowserEngineCannotBeCreated) {
  MainWindowParts parts = MainWindowParts::Standard();
  // The browser factory throws, and Build must report this as a BuildError.
  parts.make_browser = []() -> std::unique_ptr<BrowserPane> { throw std::runtime_error("no engine"); };
  EXPECT_THROW(MainWindow::Build(std::move(parts)), BuildError);
  // A failed build must not leave events held.
  EXPECT_FALSE(EventsHeld());
}

// The fatal error box has the error icon and no owner; closing it ends with status 255.
TEST(FatalErrorDeathTest, ShowsAnOwnerlessErrorBoxThenExitsWith255) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto answer_box = [] {
    // Every 50 ms the child scans the toplevels for the error box. Returning true keeps the
    // timeout repeating.
    Glib::signal_timeout().connect(
        [] {
          for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            GtkMessageType type;
            g_object_get(l->data, "message-type", &type, nullptr);
            // A visible message box that is not an error or that has an owner ends the child with
            // 3, so the exit-code check fails.
            if (type != GTK_MESSAGE_ERROR || gtk_window_get_transient_for(GTK_WINDOW(l->data))) _exit(3);
            // Answering OK closes the box, after which FatalError must end the process with 255.
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
          }
          return true;
        },
        50);
  };
  EXPECT_EXIT(
      {
        answer_box();
        FatalError("boom");
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace ostrivel
