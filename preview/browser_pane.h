// The browser pane "超文本浏览框1": the WebKit engine showing preview files as HTML read in
// code page 936, with a silent mode that keeps every dialog of the engine's own away.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/widget.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codepage/text_encoding.h"
#include "preview/element_overlay.h"
#include "preview/included_files.h"
#include "preview/message_strip.h"
#include "preview/page_width.h"
#include "preview/width_bar.h"
#include "preview/page_console.h"
#include "preview/page_place.h"
#include "preview/page_shot.h"
#include "stylecheck/style_only_change.h"
#include "preview/page_policy.h"
#include "preview/tested_lines.h"

namespace ostrivel {

class PagePlaceTracker;

struct BrowserSettings {
  int font_size = 2;      // 0 最小 … 4 最大; clamped
  bool offline = false;   // refuse loads from the network
  bool silent = false;    // no dialogs of the engine's own
  std::string url;        // loaded at creation when not empty
};

// Removes this run's website data folder at once, for an end of the program that runs no
// destructors of statics (Ctrl+Q); the engine must not be used afterwards.
void RemoveEngineDataNow();

class BrowserPane {
 public:
  // Throws std::runtime_error when the engine cannot be created.
  explicit BrowserPane(const BrowserSettings& settings);
  ~BrowserPane();
  BrowserPane(const BrowserPane&) = delete;
  BrowserPane& operator=(const BrowserPane&) = delete;

  // The pane: the page, with the strip of its messages below it when there are any.
  Gtk::Widget& widget() { return box_; }
  // The page itself, which takes the keyboard.
  Gtk::Widget& page_widget() { return *widget_; }
  WebKitWebView* web_view() const { return view_; }

  // What the page shown has reported, and the strip that lists it.
  const ConsoleLog& Messages() const { return console_->Log(); }
  MessageStrip& message_strip() { return strip_; }
  // A message of the tested page was chosen in the strip: its line in the tested text.
  sigc::signal<void(int line, int column)>& signal_message_line_chosen() { return strip_.signal_line_chosen(); }

  // Picking an element with the mouse (ElementOverlay), and the outline of one element.
  void StartPicking() { overlay_->StartPicking(); }
  void StopPicking() { overlay_->StopPicking(); }
  bool Picking() const { return overlay_->Picking(); }
  sigc::signal<void(const ElementPath&)>& signal_element_picked() { return overlay_->signal_picked(); }
  void OutlineElement(const ElementPath& path, bool bring_into_sight) { overlay_->Outline(path, bring_into_sight); }
  void ClearOutline() { overlay_->ClearOutline(); }
  ElementOverlay& element_overlay() { return *overlay_; }

  // Shows the file at a plain path as an HTML page; returns at once. What the page refers
  // to is looked up beneath the document folder (below), and nothing else is served. A test
  // opens where the reader left the last tested page; a quiet test's page shows no dialogs,
  // as in silent mode. The page is read in `charset`, the encoding its bytes were written in,
  // whatever it declares itself.
  void Navigate(const std::string& path, PageOrigin origin = PageOrigin::Test,
                codepage::TextEncoding charset = codepage::TextEncoding::kGbk);

  // The address of the page the last test shows (empty before the first).
  const std::string& TestedAddress() const { return tested_address_; }

  // The folder of the document last opened or saved: the base of the pages shown from now
  // on. Empty (the start): a page reaches only its own file.
  void SetDocumentFolder(const std::string& folder) { document_folder_ = folder; }

  // "静默": passed to the engine at once; nothing is reloaded.
  void SetSilent(bool silent);
  bool Silent() const { return settings_.silent; }

  // The size the page is laid out at (Ctrl+Shift+M, the bar over the page): a width narrower
  // than the half shows it in a centred frame, a wider one scaled down to fit. Width 0: the
  // half's own size, as without the bar. `shown`: whether the bar is shown; a hidden bar lays
  // the page out at the half's size and keeps the size for when it is shown again.
  void SetPageSize(PageSize size, bool shown);
  PageSize PageSizeChosen() const { return page_size_; }
  bool PageSizeShown() const { return width_bar_ && width_bar_->get_visible(); }
  // Ctrl+Shift+M: shows the bar with the size chosen, the keyboard in its width box, or hides
  // it and lays the page out at the half's size.
  void TogglePageSize();
  // The size or the bar changed by the user's hand (to be kept with the settings).
  sigc::signal<void()>& signal_page_size_changed() { return page_size_changed_; }
  // The size the engine lays the page out at now, in CSS pixels, and the bar (for tests).
  PageSize LaidOutSize() const;
  WidthBar& width_bar();

  // Whether the page shown is the one the last test loaded, loaded whole (no link followed since).
  bool ShowsTestedPage() const;
  // Gives the page shown the new text of its style elements without loading it again (its
  // scripts do not run again, its form fields, place and focus stay). `done` follows with false,
  // and nothing changed, when the page's style elements are not the ones `change` starts from
  // (a script removed or rewrote them) or the page did not answer.
  void UpdateStyles(const StyleChange& change, std::function<void(bool applied)> done);
  // The page shown took its styles from the test written at `path`: that file, the newest, is
  // the one shown again should the engine's process end or the page load itself again.
  void TookStylesOf(const std::string& path);

  // The files beneath the document's folder that the tested page loaded, watched on disk while
  // `on` (the automatic test is on): a change gives the addresses the page loaded them through,
  // once for a burst of writes.
  void WatchIncludedFiles(bool on) { included_.SetWatching(on); }
  sigc::signal<void(std::vector<std::string>)>& signal_included_files_changed() { return included_changed_; }
  const IncludedFiles& included_files() const { return included_; }
  // Has the page shown load the style sheets it took from `addresses` afresh, without loading
  // the page again: each <link> is replaced once its new load is in. `done` follows with false,
  // and nothing changed, when one of the addresses is not a style sheet of the page's <link>
  // elements (a script, a picture, an @import) or the page did not answer.
  void ReloadStyleSheets(const std::vector<std::string>& addresses, std::function<void(bool reloaded)> done);

  // 页面截图: a picture of the whole page, saved as PNG at `path` or put on the clipboard;
  // the strip says how it went. `done` (may be empty) follows with the failure, or empty.
  void SavePageShot(std::string path, PageShot::Done done = {});
  void CopyPageShot(PageShot::Done done = {});

  // The user's zoom of the page, in per cent, on top of the text size below; kept across pages.
  void SetPageZoom(int percent);
  int PageZoom() const { return page_zoom_; }

  void SetFontSize(int size);
  int FontSize() const { return settings_.font_size; }
  void SetOffline(bool offline) { settings_.offline = offline; }
  bool Offline() const { return settings_.offline; }

  // Opens the engine's Web Inspector for the page shown (docked in the pane where the engine
  // allows it, else in a window of its own), or closes it when it is open.
  void ToggleInspector();
  // The name of the document shown (UTF-8; empty: 未命名), which the inspector's own window
  // carries in its title.
  void SetDocumentName(const std::string& name);
  // The title of the inspector's own window; nullopt while it has none (closed or docked).
  std::optional<std::string> InspectorWindowTitle() const;

  // "标题": during "标题被改变" the title just reported, otherwise the current page title.
  // Code page 936 text.
  std::string Caption() const;

  // "标题被改变": once for every title the engine reports.
  sigc::signal<void()>& signal_title_changed() { return title_changed_; }

  // Shows a short message of the program's (UTF-8) in place of a page, for a page that cannot
  // be shown. The caption follows its title as for any page.
  void ShowNotice(const std::string& utf8_message);

  // Ends a web process that stopped answering; the page asked for last is shown again in a
  // new one.
  void RecoverUnresponsiveEngine();

  // Whether the page shown was stopped for asking for dialogs without end (until the next page).
  bool PageStoppedForDialogs() const { return stopped_for_dialogs_; }

 private:
  static void OnTitleNotify(WebKitWebView* view, GParamSpec*, BrowserPane* self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, BrowserPane* self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 BrowserPane* self);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, BrowserPane* self);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, BrowserPane* self);
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, BrowserPane* self);
  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, BrowserPane* self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, BrowserPane* self);
  static void OnResponsiveNotify(WebKitWebView* view, GParamSpec*, BrowserPane* self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, BrowserPane* self);
  static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, BrowserPane* self);
  void CallForAnswer(const char* script, GVariant* arguments, std::function<void(bool)> done);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, BrowserPane* self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, BrowserPane* self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, BrowserPane* self);
  static void OnPageSizeAction(GSimpleAction*, GVariant*, BrowserPane* self);
  static void OnSaveShotAction(GSimpleAction*, GVariant*, BrowserPane* self);
  static void OnCopyShotAction(GSimpleAction*, GVariant*, BrowserPane* self);
  void ReportShot(const std::string& failure, const std::string& success);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                BrowserPane* self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer pane);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer);
  static BrowserPane* PaneOf(WebKitWebView* view);
  void LaunchIfAllowed(WebKitNavigationAction* action, const std::string& uri);
  Gtk::Window* Toplevel() const;
  void WatchNavigationStart();
  std::string InspectorTitle() const;
  void NameInspectorWindow();
  void ApplyFontSize();
  void RefitSoon();
  void OpenExternally(const std::string& uri);
  bool DialogsSilenced() const;
  bool MayShowDialog();
  gboolean KeepPageOnlyFilesOutOfFrames(WebKitPolicyDecision* decision);
  void StopDialogLoop();

  BrowserSettings settings_;
  PagePolicy policy_;                 // what the page shown may start
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  MessageStrip strip_;
  std::unique_ptr<PageConsole> console_;
  std::unique_ptr<TestedLines> tested_lines_;  // of the page file shown, for the strip's lines
  std::unique_ptr<ElementOverlay> overlay_;
  WebKitWebView* view_ = nullptr;     // owned by widget_
  Gtk::Widget* widget_ = nullptr;     // the wrapper of view_, kept alive by a reference
  std::string current_title_;         // valid while a title change is delivered
  bool delivering_title_ = false;
  std::string pending_path_;          // the last page asked for, reloaded after a recovery
  std::string tested_address_;        // the address the last test's page is shown at
  std::string document_name_;
  std::string document_folder_;       // where a page's relative addresses lead; empty: nowhere
  bool reloaded_after_termination_ = false;
  bool stopped_for_dialogs_ = false;  // its web process was ended; nothing is reloaded
  bool engine_answered_ = false;      // the current web process has reported a load: it is up
  sigc::connection start_watch_;      // armed while a navigation waits for the engine to start it
  sigc::connection dialog_title_;     // titles a dialog of the page once the engine has made it
  sigc::signal<void()> title_changed_;
  std::unique_ptr<PagePlaceTracker> place_;  // the reader's place, carried from test to test
  PageOrigin pending_origin_ = PageOrigin::Start;  // of pending_path_
  codepage::TextEncoding pending_charset_ = codepage::TextEncoding::kGbk;  // of pending_path_
  std::string quiet_uri_;             // the page of a quiet test while it is shown; else empty
  int page_zoom_ = 100;
  PageSize page_size_;  // chosen in the bar; in effect while the bar is shown
  std::unique_ptr<WidthBar> width_bar_;  // made when first shown
  sigc::connection refit_;
  int fitted_width_ = 0, fitted_height_ = 0;  // the half's size the page was last fitted to
  sigc::signal<void()> page_size_changed_;
  GObjectPtr<GSimpleAction> page_size_action_;  // 页面尺寸 in the page's context menu
  GObjectPtr<GSimpleAction> save_shot_action_;  // 页面截图…
  GObjectPtr<GSimpleAction> copy_shot_action_;  // 复制页面截图
  std::unique_ptr<PageShot> shot_;
  GObjectPtr<GCancellable> style_updates_{g_cancellable_new()};  // cancelled with the pane
  sigc::signal<void(std::vector<std::string>)> included_changed_;
  IncludedFiles included_{[this](std::vector<std::string> addresses) { included_changed_.emit(std::move(addresses)); }};
  unsigned sheet_reloads_ = 0;  // makes each fresh load of a style sheet an address of its own
};

}  // namespace ostrivel
