#include "app/main_window.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/monitor.h>
#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/main.h>

#include "app/app_icon.h"
#include "app/shell.h"
#include "codepage/codepage.h"
#include "editor/content_bytes.h"
#include "editor/open_document.h"
#include "editor/recent_files.h"
#include "editor/save_source.h"
#include "preview/caption.h"
#include "pages/page_file.h"
#include "preview/help_page.h"
#include "stylecheck/element_moves.h"
#include "stylecheck/style_only_change.h"

namespace ostrivel {
namespace {

// The editor's background once the window is created: a light magenta.
constexpr std::uint32_t kEditorBackground = 0x00FFAAFF;

// Stored geometry of the panes; the layout replaces it before the window is first shown.
constexpr Rect kEditorStoredRect{0, 0, 208, 304};
constexpr Rect kBrowserStoredRect{208, 0, 192, 304};

void DispatchPendingEvents() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

Gdk::Rectangle PrimaryMonitorGeometry() {
  Gdk::Rectangle geometry(0, 0, 0, 0);
  auto display = Gdk::Display::get_default();
  auto monitor = display->get_primary_monitor();
  if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
  if (monitor) monitor->get_geometry(geometry);
  return geometry;
}

bool IsInside(const Gtk::Widget* widget, const Gtk::Widget& ancestor) {
  for (; widget; widget = widget->get_parent())
    if (widget == &ancestor) return true;
  return false;
}

}  // namespace

MainWindowParts MainWindowParts::Standard() {
  MainWindowParts parts;
  parts.make_editor = [] { return std::make_unique<EditorPane>(EditorSettings::MainEditor()); };
  parts.make_browser = [] { return std::make_unique<BrowserPane>(BrowserSettings{}); };
  parts.draft_folder = DraftFolder::FromEnvironment();
  return parts;
}

std::unique_ptr<MainWindow> MainWindow::Build(MainWindowParts parts) {
  DispatchPendingEvents();
  std::unique_ptr<MainWindow> window;
  {
    // Nothing reaches a handler while the window is built, whatever the toolkit reports; a
    // key pressed meanwhile is dropped, not delayed.
    ScopedEventHold hold;
    try {
      window.reset(new MainWindow(std::move(parts)));
    } catch (const std::exception& error) {
      throw BuildError(error.what());
    }
    DispatchPendingEvents();
  }
  window->RaiseCreated();
  window->RaiseSizeChanged();
  window->show();
  window->editor_->view().grab_focus();
  return window;
}

MainWindow::MainWindow(MainWindowParts parts) : parts_(std::move(parts)) {
  parts_.file_dialog = RememberingLastFolder(std::move(parts_.file_dialog));
  menu_definition_ = MainMenuDefinition();
  menu_ = MakeToolkitMenu(BuildMenu(menu_definition_), [this](int id) { DispatchCommand(id); });
  BuildWindow();
  // Errors of the handlers are shown over this window from now on (not before: a window
  // whose build failed never exists).
  InstallToolkitExceptionReport();
  SetErrorBoxParent(this);
}

MainWindow::~MainWindow() {
  if (ErrorBoxParent() == this) SetErrorBoxParent(nullptr);
  RaiseEventHold();  // the window's last reports reach no handler
  for (auto& connection : connections_) connection.disconnect();
  source_link_.reset();
  source_checks_.reset();
  retire_menus_.disconnect();
  client_.SetSizeReport({});
  LowerEventHold();
}

void MainWindow::BuildWindow() {
  SetCaption(kInitialCaption);
  set_default_size(kWindowWidth, kWindowHeight);
  const Gdk::Rectangle screen = PrimaryMonitorGeometry();
  const Point origin = CenteredOrigin(screen.get_width(), screen.get_height());
  move(screen.get_x() + origin.x, screen.get_y() + origin.y);
  try {
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons = DefaultIcon();
    set_icon_list(icons);
  } catch (const Glib::Error& error) {
    g_warning("The program's icon cannot be read: %s", error.what().c_str());
  }

  layout_box_.pack_start(*menu_.bar, Gtk::PACK_SHRINK);
  layout_box_.pack_start(client_, Gtk::PACK_EXPAND_WIDGET);
  add(layout_box_);

  editor_ = parts_.make_editor();
  browser_ = parts_.make_browser();
  if (!editor_ || !browser_) throw BuildError("无法创建窗口的控件");
  find_bar_ = std::make_unique<FindBar>(*editor_);
  source_link_ = std::make_unique<SourceLink>(*editor_, *browser_);
  tests_ = std::make_unique<TestQueue>([this](TestQueue::Written test) { TestWritten(std::move(test)); });
  tryout_ = std::make_unique<Tryout>(*editor_, *browser_, *tests_, parts_.settings_path);
  source_checks_ = std::make_unique<SourceChecks>(*editor_, *browser_, tryout_->settings().source_checks);
  connections_.push_back(tryout_->signal_source_checks_changed().connect([this](bool on) {
    if (!EventsHeld()) source_checks_->SetEnabled(on);
  }));
  encoding_switch_ = std::make_unique<EncodingSwitch>(*editor_, [this] { return static_cast<Gtk::Window*>(this); });
  key_guide_ = std::make_unique<KeyGuide>(*this, *editor_);
  if (parts_.draft_folder)
    drafts_ = std::make_unique<WindowDrafts>(*editor_, DraftFolder(*parts_.draft_folder), parts_.draft_timing);
  file_drop_ = std::make_unique<FileDropTarget>(editor_->view(), [this](const std::string& path) {
    if (!EventsHeld()) OpenDroppedFile(path);
  });
  long_lines_ = std::make_unique<LongLineInserts>(*editor_, this);
  // What assistive technologies call the two halves.
  editor_->view().get_accessible()->set_name("源代码编辑器");
  browser_->widget().get_accessible()->set_name("网页");
  client_.AddPane(editor_->widget(), kEditorStoredRect);
  client_.AddPane(browser_->widget(), kBrowserStoredRect);
  client_.SetSizeReport([this] { RaiseSizeChanged(); });
  connections_.push_back(browser_->signal_message_line_chosen().connect([this](int line, int column) {
    if (!EventsHeld()) editor_->ShowTextLine(line, column);
  }));
  connections_.push_back(browser_->signal_title_changed().connect([this] {
    if (!EventsHeld()) RunGuarded([this] { ShowTitleInCaption(); });
  }));

  layout_box_.show();
  client_.show();
  editor_->widget().show();
  browser_->widget().show();
  add_accel_group(menu_.accelerators);
  realize();
}

void MainWindow::InstallMenu() {
  ToolkitMenu rebuilt = MakeToolkitMenu(BuildMenu(menu_definition_), [this](int id) { DispatchCommand(id); });
  remove_accel_group(menu_.accelerators);
  add_accel_group(rebuilt.accelerators);
  layout_box_.remove(*menu_.bar);
  layout_box_.pack_start(*rebuilt.bar, Gtk::PACK_SHRINK);
  layout_box_.reorder_child(*rebuilt.bar, 0);
  retired_menus_.push_back(std::exchange(menu_, std::move(rebuilt)));
  if (!retire_menus_.connected())
    retire_menus_ = Glib::signal_idle().connect([this] {
      retired_menus_.clear();
      return false;
    });
}

void MainWindow::SetCaption(std::string_view caption) {
  caption_ = std::string(caption);
  set_title(codepage::Cp936ToUtf8(caption_));
}

int MainWindow::ClientWidth() const { return iconified_ ? 0 : std::max(client_.get_allocated_width(), 0); }
int MainWindow::ClientHeight() const { return iconified_ ? 0 : std::max(client_.get_allocated_height(), 0); }

Gtk::Widget& MainWindow::PaneWidget(Pane pane) const {
  return pane == Pane::Editor ? editor_->widget() : browser_->widget();
}

Rect MainWindow::PaneRect(Pane pane) const { return client_.PaneRect(PaneWidget(pane)); }

int MainWindow::PaneWidth(Pane pane) const { return PaneRect(pane).width; }

void MainWindow::MoveControl(Pane pane, std::optional<int> left, std::optional<int> top, std::optional<int> width,
                             std::optional<int> height) {
  if (auto target = MoveTarget(PaneRect(pane), left, top, width, height))
    client_.PlacePane(PaneWidget(pane), *target);
}

void MainWindow::RaiseCreated() {
  if (!EventsHeld()) RunGuarded([this] { OnCreated(); });
}

void MainWindow::RaiseSizeChanged() {
  if (EventsHeld()) return;
  RunGuarded([this] {
    LayoutPanes(*this);
    layout_done_.emit();
  });
}

bool MainWindow::on_window_state_event(GdkEventWindowState* event) {
  const bool result = Gtk::Window::on_window_state_event(event);
  RunGuarded([&] {
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return;
    iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Panes without area are hidden, which takes the focus from them: remember where it was.
    if (iconified_) {
      Gtk::Widget* focus = get_focus();
      const bool in_pane = IsInside(focus, editor_->widget()) || IsInside(focus, browser_->widget());
      focus_before_iconify_ = in_pane ? focus : nullptr;
    }
    RaiseSizeChanged();
    if (!iconified_ && focus_before_iconify_ && !get_focus()) focus_before_iconify_->grab_focus();
  });
  return result;
}

bool MainWindow::on_configure_event(GdkEventConfigure* event) {
  const bool result = Gtk::Window::on_configure_event(event);
  RunGuarded([&] {
    MatchOuterSizeToFrame();
  });
  return result;
}

// The outer size includes the window manager's frame once its extents are known.
void MainWindow::MatchOuterSizeToFrame() {
  if (frame_matched_ || !get_mapped()) return;
  auto gdk_window = get_window();
  if (!gdk_window) return;
  Gdk::Rectangle frame;
  gdk_window->get_frame_extents(frame);
  const int extra_width = frame.get_width() - gdk_window->get_width();
  const int extra_height = frame.get_height() - gdk_window->get_height();
  // A window manager may report its frame only after the first configure following the
  // mapping; until a frame is seen, the next configure looks again.
  if (extra_width <= 0 && extra_height <= 0) return;
  frame_matched_ = true;
  resize(std::max(kWindowWidth - extra_width, 1), std::max(kWindowHeight - extra_height, 1));
}

bool MainWindow::on_key_press_event(GdkEventKey* event) {
  // A key whose handling failed is used up: nothing else acts on it.
  return RunGuarded(true, [&] { return HandleKeyPress(event); });
}

bool MainWindow::HandleKeyPress(GdkEventKey* event) {
  Gtk::Widget* focus = get_focus();
  if (focus && !focus->is_sensitive()) return Gtk::Window::on_key_press_event(event);
  // Accelerators come first, in whichever pane has the focus; the pane never sees them.
  if (gtk_window_activate_key(gobj(), event)) return true;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (KeyGuide::IsGuideKey(*event)) {
    if (!EventsHeld()) key_guide_->Show();
    return true;
  }
  // F1 is the silent-mode key; the toolkit's own help binding must never act.
  if (event->keyval == GDK_KEY_F1 || event->keyval == GDK_KEY_KP_F1 || event->keyval == GDK_KEY_Help) return true;
  if (event->keyval == GDK_KEY_F12 && modifiers == 0) {
    if (!EventsHeld()) browser_->ToggleInspector();
    return true;
  }
  // Ctrl+Shift+C, in either half, picks an element of the page as browsers' tools do; Escape
  // ends the picking with no change.
  if ((event->keyval == GDK_KEY_C || event->keyval == GDK_KEY_c) && modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    if (!EventsHeld()) source_link_->TogglePicking();
    return true;
  }
  // Ctrl+Shift+M, as browsers' device mode: the bar that sets the size the page is laid out at.
  if ((event->keyval == GDK_KEY_M || event->keyval == GDK_KEY_m) && modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    if (!EventsHeld()) browser_->TogglePageSize();
    return true;
  }
  if (event->keyval == GDK_KEY_Escape && source_link_->Picking()) {
    source_link_->StopPicking();
    return true;
  }
  if (!EventsHeld() && tryout_->HandleKey(*event, FocusedHalf(focus))) return true;
  if (IsInside(focus, editor_->widget()) && !EventsHeld() && find_bar_->HandleKey(*event, focus)) return true;
  const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab;
  const bool shift_tab = event->keyval == GDK_KEY_ISO_Left_Tab || (tab && modifiers == GDK_SHIFT_MASK);
  if ((tab && modifiers == 0) || shift_tab) {
    if (IsInside(focus, editor_->widget()) || IsInside(focus, browser_->widget())) {
      MoveFocusToOtherPane();
      return true;
    }
  }
  return Gtk::Window::on_key_press_event(event);
}

std::optional<Tryout::Half> MainWindow::FocusedHalf(const Gtk::Widget* focus) const {
  if (IsInside(focus, editor_->widget())) return Tryout::Half::Editor;
  if (IsInside(focus, browser_->widget())) return Tryout::Half::Page;
  return std::nullopt;
}

// With two tab stops Tab and Shift+Tab both lead to the other pane.
void MainWindow::MoveFocusToOtherPane() {
  if (IsInside(get_focus(), editor_->widget()))
    browser_->page_widget().grab_focus();
  else
    editor_->view().grab_focus();
}

void MainWindow::DispatchCommand(int command_id) {
  const auto handler = HandlerForCommand(command_id, menu_definition_, EventsHeld());
  if (!handler) return;
  switch (*handler) {
    case MenuHandler::Test: TestHandler(); break;
    case MenuHandler::Open: OpenHandler(); break;
    case MenuHandler::Save: SaveSource(); break;
    case MenuHandler::Exit: ExitProgram(); break;
    case MenuHandler::ToggleSilent: ToggleSilentMode(); break;
    case MenuHandler::None: break;
  }
}

int MainWindow::ReadMenuItemFlag(int position, MenuItemProperty property) const {
  return ReadMenuFlag(menu_definition_.at(position), property);
}

void MainWindow::WriteMenuItemFlag(int position, MenuItemProperty property, int value) {
  if (WriteMenuFlag(menu_definition_.at(position), property, value)) InstallMenu();
}

void MainWindow::OnCreated() {
  editor_->SetBackColor(kEditorBackground);
  PreviewInBrowser(HelpPageHtml(), PageOrigin::Start);
}

void MainWindow::PreviewInBrowser(std::string_view text, PageOrigin origin) {
  PreviewHtml(
      text, [this, origin](const std::string& path) { browser_->Navigate(path, origin); },
      [this](const std::string& message) { browser_->ShowNotice(message); });
}

// A short text is read, turned into bytes and written as the key is pressed. A long one is read
// in slices between the window's other work (as it stood when the key was pressed), each slice
// turned into bytes and written off the GUI thread as soon as it is read; its page is shown
// when the last is written.
void MainWindow::TestHandler() {
  if (editor_->buffer()->get_char_count() < parts_.long_test_chars) {
    auto make_bytes = editor_->ContentMaker();  // read before the test takes its place
    tests_->TestNow(std::move(make_bytes), editor_->ContentCharset());
    return;
  }
  const ContentType type = editor_->settings().content_type();
  // Most characters make one or two bytes of code page 936; RTF spells them as \uN? escapes.
  const std::size_t bytes_per_char = type == ContentType::Rtf ? 8 : 2;
  auto pieces = tests_->TestAsRead(ContentBytes(type, editor_->Encoding()),
                                   bytes_per_char * editor_->buffer()->get_char_count() + 256);
  std::erase_if(test_reads_, [](const auto& read) { return !read->Reading(); });
  test_reads_.push_back(std::make_unique<ContentInSteps>(
      *editor_, [pieces](std::string piece) { pieces->Add(std::move(piece)); }, [pieces] { pieces->End(); },
      ContentInSteps::OnChange::KeepTextAsAsked, kTestSliceChars, kTestReadPerTurn));
}

// Every test comes back here: the user's in the order asked, the automatic ones as quiet tests
// (no dialogs, the page kept where the reader left it). The map of the page is made from the
// bytes written.
void MainWindow::TestWritten(TestQueue::Written test) {
  if (!test.written) {
    browser_->ShowNotice(PreviewWriteFailureMessage(test.error));
    shown_test_.reset();
    if (test.kind == TestQueue::Kind::kAutomatic) return;
  } else if (!UpdateStylesOnly(test)) {
    const PageOrigin origin = test.kind == TestQueue::Kind::kUser ? PageOrigin::Test : PageOrigin::QuietTest;
    browser_->Navigate(test.page.path, origin, test.page.charset);
    shown_test_ = test.page;
  }
  if (!parts_.link_source) return;
  source_checks_->TextTested(test.page.bytes, test.page.charset);
  source_link_->TextTested(std::move(test.page.bytes), test.page.charset);
}

// An automatic test whose text differs from the page shown only inside its style elements and
// style attributes gives the page its new styles without loading it again: its scripts do not
// run again, and what was typed into it, its place and focus stay. The page file is written all
// the same; F7 always loads. A page that is no longer the one tested, or whose styles a script
// has changed, is loaded as any test.
bool MainWindow::UpdateStylesOnly(const TestQueue::Written& test) {
  constexpr std::size_t kMostCompared = 2u << 20;  // larger pages are loaded: the comparison is on this thread
  if (test.kind != TestQueue::Kind::kAutomatic || !shown_test_ || !shown_test_->bytes || !test.page.bytes ||
      shown_test_->charset != test.page.charset || !browser_->ShowsTestedPage() ||
      test.page.bytes->size() > kMostCompared || shown_test_->bytes->size() > kMostCompared)
    return false;
  const codepage::DocumentEncoding encoding{.encoding = test.page.charset, .byte_order_mark = true};
  const std::string tested = codepage::DocumentBytesToEditorText(*test.page.bytes, encoding);
  auto change = StyleOnlyChange(codepage::DocumentBytesToEditorText(*shown_test_->bytes, encoding), tested);
  if (!change) return false;
  // Style attributes are found again in the page by their written order, which holds only where
  // the parser keeps every element where its tag stands; that takes a parse, kept short here.
  constexpr std::size_t kMostParsed = 512u << 10;
  if (change->InlineChanged() && (tested.size() > kMostParsed || ParserMovesElements(tested))) return false;
  shown_test_ = test.page;
  browser_->UpdateStyles(*change, [this, page = test.page](bool applied) {
    if (EventsHeld()) return;
    if (applied) return browser_->TookStylesOf(page.path);
    browser_->Navigate(page.path, PageOrigin::QuietTest, page.charset);
  });
  return true;
}

void MainWindow::OpenHandler() {
  // The load goes on after the handler returns; the opened path arrives when it is done, and
  // a previewed page then finds its pictures and style sheets beside the document.
  // What is unsaved in the editor is kept as a draft of its own once a document is chosen.
  const FileDialogRunner runner = [this](const FileDialogRequest& request, Gtk::Window* parent) {
    std::optional<FileDialogAnswer> answer = parts_.file_dialog(request, parent);
    if (answer && drafts_ && !editor_->OpenPending()) drafts_->DocumentOpening();
    return answer;
  };
  OpenDocument(*editor_, this, runner, ConverterSearchPlaces::FromEnvironment(ProgramDirectory()),
               [this](std::optional<std::string> opened) { UseDocumentFolderOf(opened); }, parts_.report_open_error);
}

// A file dropped on the editor opens as the Open command opens it, its converter chosen by
// its extension.
void MainWindow::OpenDroppedFile(const std::string& path) {
  RunGuarded([&] {
    if (drafts_ && !editor_->OpenPending()) drafts_->DocumentOpening();
    OpenDocumentAt(*editor_, this, path, -1, ConverterSearchPlaces::FromEnvironment(ProgramDirectory()),
                   [this](std::optional<std::string> opened) { UseDocumentFolderOf(opened); },
                   parts_.report_open_error);
  });
}

void MainWindow::UseDocumentFolderOf(const std::optional<std::string>& document) {
  if (!document) return;
  document_folder_ = Glib::path_get_dirname(*document);
  browser_->SetDocumentFolder(document_folder_);
  DocumentSaved(*document);
}

// The editor's text is a document now: nothing of it is unsaved, and the desktop lists it.
void MainWindow::DocumentSaved(const std::string& path) {
  const std::string name = Glib::filename_display_basename(path);
  if (drafts_) drafts_->DocumentSaved(name);
  browser_->SetDocumentName(name);
  AddToRecentFiles(path);
}

// A text not saved yet is offered a place beside the document it was opened from (a dropped
// one too), whichever folder another dialog used since.
void MainWindow::SaveSource() {
  const SaveResult saved = ostrivel::SaveSource(*editor_, save_dialog_, this,
                                                StartingInFolder(document_folder_, parts_.file_dialog),
                                                parts_.report_save_error);
  if (!saved.ok) return;
  document_folder_ = Glib::path_get_dirname(save_dialog_.file_name);
  browser_->SetDocumentFolder(document_folder_);
  DocumentSaved(save_dialog_.file_name);
}

void MainWindow::ExitProgram() { EndProgram(0); }

void MainWindow::ToggleSilentMode() {
  const int checked = ReadMenuItemFlag(kSilentItemPosition, MenuItemProperty::Checked);
  WriteMenuItemFlag(kSilentItemPosition, MenuItemProperty::Checked, checked == 1 ? 0 : 1);
  browser_->SetSilent(ReadMenuItemFlag(kSilentItemPosition, MenuItemProperty::Checked) == 1);
}

void MainWindow::ShowTitleInCaption() {
  const std::string title = browser_->Caption();
  SetCaption(CaptionForTitle(title));
}

}  // namespace ostrivel
