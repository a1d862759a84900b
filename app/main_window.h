// MainWindow: the one top-level window with its menu bar, the editor and browser panes and
// the save-dialog control; it raises the window's events and routes every command.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding_switch.h"
#include "app/error_report.h"
#include "app/key_guide.h"
#include "app/layout.h"
#include "app/menu_bar.h"
#include "app/menu_definition.h"
#include "app/pane_container.h"
#include "app/source_checks.h"
#include "app/source_link.h"
#include "app/tryout.h"
#include "app/user_settings.h"
#include "drafts/window_drafts.h"
#include "editor/common_dialog.h"
#include "editor/content_in_steps.h"
#include "editor/editor_pane.h"
#include "editor/file_drop.h"
#include "editor/find_bar.h"
#include "editor/long_line_insert.h"
#include "editor/open_document.h"
#include "editor/save_source.h"
#include "preview/browser_pane.h"
#include "pages/test_queue.h"

namespace ostrivel {

// The window could not be built (a control could not be created).
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How the controls are made and how dialogs are answered; tests replace parts of it.
struct MainWindowParts {
  std::function<std::unique_ptr<EditorPane>()> make_editor;
  std::function<std::unique_ptr<BrowserPane>()> make_browser;
  FileDialogRunner file_dialog = RunToolkitFileDialog;
  SaveErrorReporter report_save_error = ReportSaveFailure;
  OpenFailureReporter report_open_error = ReportOpenFailure;
  bool link_source = true;  // build the map between the tested text and its page (SourceLink)
  std::string settings_path = UserSettingsPath();  // the tryout loop's switches
  // Where unsaved text is kept as a draft (none: no drafts), and how soon.
  std::optional<std::string> draft_folder;
  DraftTiming draft_timing;
  // F7 on a text of this many characters or more reads it between the window's other work and
  // converts and writes it off the GUI thread (a tenth of a second or more at once).
  int long_test_chars = 1 << 20;
  static MainWindowParts Standard();
};

class MainWindow : public Gtk::Window, private PaneLayoutHost {
 public:
  // Builds the window, raises its created, moved and size-changed events and shows it.
  // Throws BuildError when a control cannot be created; no window is shown then.
  static std::unique_ptr<MainWindow> Build(MainWindowParts parts = MainWindowParts::Standard());
  ~MainWindow() override;

  // The caption (code page 936 text).
  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }

  int ClientWidth() const override;
  int ClientHeight() const override;

  // Menu clicks and accelerators arrive here.
  void DispatchCommand(int command_id);

  // Reads and writes of a menu item's properties; a change rebuilds the menu bar and keys.
  int ReadMenuItemFlag(int position, MenuItemProperty property) const;
  void WriteMenuItemFlag(int position, MenuItemProperty property, int value);

  EditorPane& editor() { return *editor_; }
  BrowserPane& browser() { return *browser_; }
  SourceLink& source_link() { return *source_link_; }
  SourceChecks& source_checks() { return *source_checks_; }
  CommonDialog& save_dialog() { return save_dialog_; }
  FindBar& find_bar() { return *find_bar_; }
  Tryout& tryout() { return *tryout_; }
  EncodingSwitch& encoding_switch() { return *encoding_switch_; }
  KeyGuide& key_guide() { return *key_guide_; }
  WindowDrafts* drafts() { return drafts_.get(); }
  Gtk::MenuBar& menu_bar() { return *menu_.bar; }
  Rect PaneRect(Pane pane) const;

  // Raised for every size report, after LayoutPanes has run (tests wait on it).
  sigc::signal<void()>& signal_layout_done() { return layout_done_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_window_state_event(GdkEventWindowState* event) override;
  bool on_configure_event(GdkEventConfigure* event) override;

 private:
  explicit MainWindow(MainWindowParts parts);
  void BuildWindow();
  void InstallMenu();
  void RaiseCreated();
  void RaiseSizeChanged();
  bool HandleKeyPress(GdkEventKey* event);
  void MoveFocusToOtherPane();
  std::optional<Tryout::Half> FocusedHalf(const Gtk::Widget* focus) const;
  void MatchOuterSizeToFrame();

  // PaneLayoutHost
  int PaneWidth(Pane pane) const override;
  void MoveControl(Pane pane, std::optional<int> left, std::optional<int> top, std::optional<int> width,
                   std::optional<int> height) override;
  Gtk::Widget& PaneWidget(Pane pane) const;

  // Handlers.
  void OnCreated();
  void TestHandler();
  void TestWritten(TestQueue::Written test);
  bool UpdateStylesOnly(const TestQueue::Written& test);
  void OpenHandler();
  void SaveSource();
  void ExitProgram();
  void ToggleSilentMode();
  void ShowTitleInCaption();
  void PreviewInBrowser(std::string_view text, PageOrigin origin);
  void OpenDroppedFile(const std::string& path);
  void UseDocumentFolderOf(const std::optional<std::string>& document);
  void DocumentSaved(const std::string& path);

  // A long text is read for a test in slices of this many characters (a few milliseconds),
  // for as long as this much of each main-loop turn lasts.
  static constexpr int kTestSliceChars = 64 * 1024;
  static constexpr std::chrono::milliseconds kTestReadPerTurn{8};

  MainWindowParts parts_;
  std::vector<MenuItem> menu_definition_;
  ToolkitMenu menu_;
  std::vector<ToolkitMenu> retired_menus_;  // kept until idle: a rebuild can run inside their signals
  sigc::connection retire_menus_;
  Gtk::Box layout_box_{Gtk::ORIENTATION_VERTICAL};
  PaneContainer client_;
  std::unique_ptr<EditorPane> editor_;
  std::unique_ptr<BrowserPane> browser_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<SourceLink> source_link_;
  std::unique_ptr<SourceChecks> source_checks_;
  std::optional<TestedPage> shown_test_;  // the test whose page the browser shows
  std::unique_ptr<FileDropTarget> file_drop_;
  std::unique_ptr<LongLineInserts> long_lines_;  // pasted and dropped text of very long lines
  std::unique_ptr<Tryout> tryout_;  // after the panes: it ends before them
  std::unique_ptr<EncodingSwitch> encoding_switch_;
  std::unique_ptr<KeyGuide> key_guide_;
  std::unique_ptr<TestQueue> tests_;  // after the panes and the tryout: ends first
  std::vector<std::unique_ptr<ContentInSteps>> test_reads_;  // long texts being read for a test
  std::unique_ptr<WindowDrafts> drafts_;  // after the editor: its last draft is written first
  CommonDialog save_dialog_ = CommonDialog::SaveSourceDialog();
  std::string caption_;
  std::string document_folder_;  // of the document last opened or saved; empty before one
  bool iconified_ = false;
  Gtk::Widget* focus_before_iconify_ = nullptr;  // a pane's widget; the panes live as long as the window
  bool frame_matched_ = false;
  sigc::signal<void()> layout_done_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
