#include "preview/browser_pane.h"

#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "codepage/codepage.h"
#include "preview/caption.h"
#include "preview/engine_data.h"
#include "preview/notice_page.h"
#include "preview/page_dialogs.h"
#include "preview/page_place_tracker.h"
#include "preview/page_world.h"
#include "preview/script_list.h"
#include "pages/preview_scheme.h"
#include "pages/served_path.h"
#include "toolkit/glib_ptr.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

constexpr double kTextZoom[] = {0.75, 0.875, 1.0, 1.25, 1.5};

// A web process that is up answers a new navigation within milliseconds, even on a busy
// machine. One that has not started it after this long is stuck in a page's script; the
// engine's own check would only notice after several seconds, and the user was promised the
// next preview within five.
constexpr unsigned kNavigationStartBoundMs = 1000;

// Said in the messages strip when a page asking for dialogs without end was stopped.
constexpr const char* kDialogLoopStoppedMessage = "页面不断弹出对话框，已停止其脚本；按 F7 重新测试";

// Shown when the engine's process has died twice in a row for the same page.
constexpr const char* kEngineGoneMessage = "页面无法显示：浏览器引擎意外结束。请按 F7 重试。";

// The key under which a web view names the pane that owns it, for signals of the engine's
// objects that outlive no pane but are not tied to one (downloads).
constexpr const char* kPaneKey = "ostrivel-browser-pane";


// This run's website data, removed when the program ends (engine_data.h).
struct EngineData {
  std::string folder = MakeEngineDataFolder(g_get_tmp_dir());
  ~EngineData() { RemoveEngineDataFolder(folder); }
};

EngineData& ThisRunsEngineData() {
  static EngineData data;
  return data;
}

// The engine's session: website data in this run's private folder only, so that nothing of the
// user's browsing profile is read or written. Where no folder can be made, an ephemeral
// session, which shows pages the same but passes no console messages on.
WebKitWebsiteDataManager* NewWebsiteDataManager() {
  const EngineData& data = ThisRunsEngineData();
  if (data.folder.empty()) return webkit_website_data_manager_new_ephemeral();
  return webkit_website_data_manager_new("base-data-directory", (data.folder + "/data").c_str(),
                                         "base-cache-directory", (data.folder + "/cache").c_str(), nullptr);
}

// One context for the program.
WebKitWebContext* PreviewContext() {
  static WebKitWebContext* context = [] {
    GObjectPtr<WebKitWebsiteDataManager> data(NewWebsiteDataManager());
    auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr));
    // Preview files are served through a scheme of the program's own (preview_scheme.h): a
    // file URI would let the engine guess the type from the name (".tmp") and would give the
    // page every local file.
    RegisterPreviewScheme(made);
    LoadPageMessagesExtension(made);
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return context;
}

bool IsShownInPane(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return true;
  const GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
  const std::string s = lower.get();
  return s == "http" || s == "https" || s == "file" || s == "data" || s == "about" || s == "blob" ||
         s == "javascript" || s == kPreviewScheme;
}

gboolean DockInspectorWherePossible(WebKitWebInspector* inspector, gpointer) {
  g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(DockInspectorWherePossible), nullptr);
  if (!webkit_web_inspector_get_can_attach(inspector)) return FALSE;
  webkit_web_inspector_attach(inspector);
  return TRUE;
}

constexpr const char* kInspectorTitleKey = "ostrivel-inspector-title";

// Keeps the page's style elements and styled elements as they are once it has loaded, in the
// program's world, where the page cannot reach them.
constexpr const char* kKeepStyledElements = R"JS(
globalThis.ostrivelStyled = {
  sheets: [...document.querySelectorAll('style')],
  styled: [...document.querySelectorAll('[style]')],
};
)JS";

// Keeps the title the program gives a window of the inspector: the engine sets its own (its
// address of the preview file) whenever the page changes.
void KeepInspectorTitle(GObject* window, GParamSpec*, gpointer) {
  const auto* title = static_cast<const char*>(g_object_get_data(window, kInspectorTitleKey));
  if (title && g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), title) != 0)
    gtk_window_set_title(GTK_WINDOW(window), title);
}

// Gives the inspector's own window (once it has one) the title kept on the inspector.
void TitleInspectorWindow(WebKitWebInspector* inspector) {
  WebKitWebViewBase* shown = webkit_web_inspector_get_web_view(inspector);
  if (!shown || webkit_web_inspector_is_attached(inspector)) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shown));
  if (!GTK_IS_WINDOW(top)) return;
  const auto* title = static_cast<const char*>(g_object_get_data(G_OBJECT(inspector), kInspectorTitleKey));
  g_object_set_data_full(G_OBJECT(top), kInspectorTitleKey, g_strdup(title ? title : ""), g_free);
  if (!g_signal_handler_find(top, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(KeepInspectorTitle),
                             nullptr))
    g_signal_connect(top, "notify::title", G_CALLBACK(KeepInspectorTitle), nullptr);
  KeepInspectorTitle(G_OBJECT(top), nullptr, nullptr);
}

// The engine makes the window once every handler has declined to: it is titled a moment later.
gboolean OnInspectorWindowOpened(WebKitWebInspector* inspector, gpointer) {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        TitleInspectorWindow(WEBKIT_WEB_INSPECTOR(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(inspector), g_object_unref);
  return FALSE;
}

bool IsNetworkUri(const std::string& uri) {
  return g_str_has_prefix(uri.c_str(), "http:") || g_str_has_prefix(uri.c_str(), "https:");
}

}  // namespace

void RemoveEngineDataNow() {
  EngineData& data = ThisRunsEngineData();
  if (data.folder.empty()) return;
  RemoveEngineDataFolder(data.folder);
  data.folder.clear();
}

BrowserPane::BrowserPane(const BrowserSettings& settings) : settings_(settings) {
  settings_.font_size = std::clamp(settings_.font_size, 0, 4);
  GtkWidget* made = webkit_web_view_new_with_context(PreviewContext());
  if (!made) throw std::runtime_error("无法创建浏览器引擎");
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(made));  // the pane holds the engine's widget
  widget_ = Glib::wrap(made);  // a wrapper that lives as long as the widget

  WebKitSettings* engine = webkit_web_view_get_settings(view_);
  webkit_settings_set_default_charset(engine, "GBK");
  webkit_settings_set_zoom_text_only(engine, TRUE);
  // A page reaches its own site only (preview_scheme.h); local pages get no script access to
  // other local files.
  webkit_settings_set_allow_file_access_from_file_urls(engine, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(engine, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(engine, FALSE);
  webkit_settings_set_enable_developer_extras(engine, TRUE);  // "检查元素" and the inspector

  g_signal_connect(view_, "notify::title", G_CALLBACK(Guarded<&BrowserPane::OnTitleNotify>), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(Guarded<&BrowserPane::OnScriptDialog>), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Guarded<&BrowserPane::OnDecidePolicy>), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Guarded<&BrowserPane::OnPermissionRequest>), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(Guarded<&BrowserPane::OnAuthenticate>), this);
  g_signal_connect(view_, "print", G_CALLBACK(Guarded<&BrowserPane::OnPrint>), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(Guarded<&BrowserPane::OnFileChooser>), this);
  g_signal_connect(view_, "create", G_CALLBACK(Guarded<&BrowserPane::OnCreate>), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(Guarded<&BrowserPane::OnResponsiveNotify>), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Guarded<&BrowserPane::OnLoadChanged>), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(Guarded<&BrowserPane::OnResourceLoadStarted>), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Guarded<&BrowserPane::OnWebProcessTerminated>), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(Guarded<&BrowserPane::OnButtonPress>), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(Guarded<&BrowserPane::OnKeyPress>), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Guarded<&BrowserPane::OnContextMenu>), this);
  page_size_action_.reset(g_simple_action_new("page-size", nullptr));
  g_signal_connect(page_size_action_.get(), "activate", G_CALLBACK(Guarded<&BrowserPane::OnPageSizeAction>), this);
  save_shot_action_.reset(g_simple_action_new("page-shot", nullptr));
  g_signal_connect(save_shot_action_.get(), "activate", G_CALLBACK(Guarded<&BrowserPane::OnSaveShotAction>), this);
  copy_shot_action_.reset(g_simple_action_new("page-shot-copy", nullptr));
  g_signal_connect(copy_shot_action_.get(), "activate", G_CALLBACK(Guarded<&BrowserPane::OnCopyShotAction>), this);
  shot_ = std::make_unique<PageShot>(view_);
  g_object_set_data(G_OBJECT(view_), kPaneKey, this);
  // Every pane shares the context; each takes the downloads of its own view.
  g_signal_connect(PreviewContext(), "download-started", G_CALLBACK(Guarded<&BrowserPane::OnDownloadStarted>), this);

  console_ = std::make_unique<PageConsole>(view_);
  console_->signal_changed().connect([this] { strip_.Update(console_->Log()); });
  strip_.SetLocalFileOf(&LocalFileOf);
  tested_lines_ = std::make_unique<TestedLines>([this] {
    strip_.SetTestedLines(tested_lines_->Lines());
    strip_.Update(console_->Log());
  });
  overlay_ = std::make_unique<ElementOverlay>(*widget_, view_);
  overlay_->show();
  box_.pack_start(*overlay_, true, true, 0);
  // A page laid out at a size of its own is fitted again when the half changes size.
  overlay_->signal_size_allocate().connect([this](Gtk::Allocation&) { RefitSoon(); });
  box_.pack_start(strip_, false, false, 0);

  place_ = std::make_unique<PagePlaceTracker>(view_);
  ApplyFontSize();
  widget_->show();
  box_.show();
  if (!settings_.url.empty()) Navigate(settings_.url, PageOrigin::Start);
}

BrowserPane::~BrowserPane() {
  shot_.reset();  // a picture on its way is let go before the view
  g_cancellable_cancel(style_updates_.get());  // a style update's answer finds no one
  start_watch_.disconnect();
  refit_.disconnect();
  dialog_title_.disconnect();
  tested_lines_.reset();
  console_.reset();
  overlay_.reset();
  place_.reset();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_set_data(G_OBJECT(view_), kPaneKey, nullptr);
  g_signal_handlers_disconnect_by_data(PreviewContext(), this);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void BrowserPane::Navigate(const std::string& path, PageOrigin origin, codepage::TextEncoding charset) {
  pending_path_ = path;
  pending_charset_ = charset;
  pending_origin_ = origin;
  reloaded_after_termination_ = false;
  stopped_for_dialogs_ = false;
  const std::string uri = AddPreviewSite(path, document_folder_, charset);
  tested_address_ = uri;
  included_.Forget();
  // The strip speaks only of the page shown: emptied now, and deaf to the pages before.
  console_->BeginTest(uri);
  strip_.Reset();
  tested_lines_->Count(path);
  overlay_->StopPicking();
  overlay_->ClearOutline();
  quiet_uri_ = origin == PageOrigin::QuietTest ? uri : std::string();
  place_->BeforeLoad(origin, uri);
  webkit_web_view_load_uri(view_, uri.c_str());
  WatchNavigationStart();
}

void BrowserPane::WatchNavigationStart() {
  start_watch_.disconnect();
  // A process that is only being started may take its time. (One holding a dialog of the
  // engine's for the user is no exception: the engine itself ends it a little later, as it does
  // not answer either.)
  if (!engine_answered_) return;
  start_watch_ = Glib::signal_timeout().connect(
      [this] {
        RecoverUnresponsiveEngine();
        return false;
      },
      kNavigationStartBoundMs);
}

void BrowserPane::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, BrowserPane* self) {
  self->engine_answered_ = true;
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->policy_.NewPage();
    // A page reached from a quietly tested one is the user's: its dialogs are shown again.
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (!self->quiet_uri_.empty() && (!uri || self->quiet_uri_ != uri)) self->quiet_uri_.clear();
  }
  // Only a start can be the navigation just asked for; the end of the page before it may be
  // reported while the new one still waits.
  if (event == WEBKIT_LOAD_STARTED) self->start_watch_.disconnect();
  // What a style update may change is what the page held once loaded.
  if (event == WEBKIT_LOAD_FINISHED)
    webkit_web_view_evaluate_javascript(self->view_, kKeepStyledElements, -1, kProgramWorld, nullptr, nullptr, nullptr,
                                        nullptr);
}

// What the tested page loads from beneath the document's folder is what a change on disk can
// reach it through; a page reached by a link is not the tested one.
void BrowserPane::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                        BrowserPane* self) {
  const char* page = webkit_web_view_get_uri(view);
  const char* address = webkit_web_resource_get_uri(resource);
  if (!page || !address || page != self->tested_address_) return;
  if (const std::optional<std::string> path = LocalFileOf(address)) self->included_.Loaded(address, *path);
}

void BrowserPane::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, BrowserPane* self) {
  self->start_watch_.disconnect();
  self->engine_answered_ = false;
  // Loaded again, a page stopped for its dialog loop would only loop again.
  if (self->stopped_for_dialogs_) return;
  // The engine's process is gone (ended by us or from outside): show the last page again in a
  // new one. A page that takes every new process down is not loaded again and again: the
  // second time the user is told, instead of being left with the dead page's last image.
  if (self->pending_path_.empty()) return;
  if (self->reloaded_after_termination_) {
    self->ShowNotice(kEngineGoneMessage);
    return;
  }
  self->Navigate(self->pending_path_, self->pending_origin_, self->pending_charset_);
  self->reloaded_after_termination_ = true;
}

void BrowserPane::ShowNotice(const std::string& utf8_message) {
  start_watch_.disconnect();
  stopped_for_dialogs_ = false;
  pending_path_.clear();  // nothing of the page before it is shown again
  quiet_uri_.clear();
  place_->BeforeLoad(PageOrigin::Notice, {});
  webkit_web_view_load_html(view_, NoticePageHtml(utf8_message).c_str(), nullptr);
}

void BrowserPane::SetSilent(bool silent) { settings_.silent = silent; }

void BrowserPane::ToggleInspector() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // An inspector that is closing keeps its view for a moment, unmapped: F12 then opens it again.
  WebKitWebViewBase* shown = webkit_web_inspector_get_web_view(inspector);
  if (shown && gtk_widget_get_mapped(GTK_WIDGET(shown))) {
    webkit_web_inspector_close(inspector);
    return;
  }
  // The engine knows whether the pane is large enough for both only when the inspector is
  // about to get a window: it is docked then where it can be, else it gets that window.
  g_signal_connect(inspector, "open-window", G_CALLBACK(Guarded<&DockInspectorWherePossible>), nullptr);
  NameInspectorWindow();
  webkit_web_inspector_show(inspector);
}

std::string BrowserPane::InspectorTitle() const {
  return "网页检查器 — " + (document_name_.empty() ? std::string("未命名") : document_name_);
}

void BrowserPane::SetDocumentName(const std::string& name) {
  document_name_ = name;
  NameInspectorWindow();
}

// The title is kept on the inspector itself, which outlives the windows it opens: its window,
// made after the engine's own handler of "open-window", takes it from there.
void BrowserPane::NameInspectorWindow() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  g_object_set_data_full(G_OBJECT(inspector), kInspectorTitleKey, g_strdup(InspectorTitle().c_str()), g_free);
  if (!g_signal_handler_find(inspector, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                             reinterpret_cast<gpointer>(OnInspectorWindowOpened), nullptr))
    g_signal_connect_after(inspector, "open-window", G_CALLBACK(OnInspectorWindowOpened), nullptr);
  TitleInspectorWindow(inspector);
}

std::optional<std::string> BrowserPane::InspectorWindowTitle() const {
  WebKitWebViewBase* shown = webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view_));
  if (!shown) return std::nullopt;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shown));
  if (!GTK_IS_WINDOW(top) || top == gtk_widget_get_toplevel(GTK_WIDGET(view_))) return std::nullopt;
  return std::string(gtk_window_get_title(GTK_WINDOW(top)) ? gtk_window_get_title(GTK_WINDOW(top)) : "");
}

void BrowserPane::SetFontSize(int size) {
  settings_.font_size = std::clamp(size, 0, 4);
  ApplyFontSize();
}

void BrowserPane::SetPageZoom(int percent) {
  page_zoom_ = std::clamp(percent, 10, 1000);
  ApplyFontSize();
}

// "字体大小" is a text zoom; the user's own zoom enlarges pictures and layout too, as a
// browser's does. At 100 % the engine zooms text only, exactly as without it. A page laid out
// at a size of its own is zoomed whole, so that its viewport is exactly that size.
void BrowserPane::ApplyFontSize() {
  const double zoom = kTextZoom[settings_.font_size] * page_zoom_ / 100.0;
  const PageSize size = PageSizeShown() ? page_size_ : PageSize{};
  fitted_width_ = overlay_ ? overlay_->get_allocated_width() : 0;
  fitted_height_ = overlay_ ? overlay_->get_allocated_height() : 0;
  const PageFit fit = FitPage(size, fitted_width_, fitted_height_, zoom);
  // The view's size is made by margins around it: the engine's view asks for a natural size of
  // its own, which alignment alone would let it keep.
  int side = 0, top = 0;
  if (size.width > 0 && fitted_width_ > 1) {
    side = std::max(0, (fitted_width_ - fit.view_width) / 2);
    if (fit.view_height > 0) top = std::max(0, (fitted_height_ - fit.view_height) / 2);
  }
  widget_->set_margin_start(side);
  widget_->set_margin_end(size.width > 0 && fitted_width_ > 1 ? std::max(0, fitted_width_ - fit.view_width - side) : 0);
  widget_->set_margin_top(top);
  widget_->set_margin_bottom(fit.view_height > 0 && size.width > 0 ? std::max(0, fitted_height_ - fit.view_height - top) : 0);
  if (size.width == 0 || fitted_width_ <= 1) {
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view_), page_zoom_ == 100);
    webkit_web_view_set_zoom_level(view_, zoom);
  } else {
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view_), FALSE);
    webkit_web_view_set_zoom_level(view_, fit.zoom);
  }
  if (PageSizeShown()) width_bar_->ShowFit(size, fit, fitted_width_, fitted_height_);
}

void BrowserPane::RefitSoon() {
  if (refit_.connected() || !overlay_) return;
  if (overlay_->get_allocated_width() == fitted_width_ && overlay_->get_allocated_height() == fitted_height_) return;
  // Not within the allocation itself: a new size request there would lay the half out again.
  refit_ = Glib::signal_idle().connect([this] {
    ApplyFontSize();
    return false;
  });
}

void BrowserPane::SetPageSize(PageSize size, bool shown) {
  page_size_ = {ClampPageLength(size.width), size.width > 0 ? ClampPageLength(size.height) : 0};
  if (shown || width_bar_) {
    width_bar().ShowSize(page_size_);
    width_bar_->set_visible(shown);
  }
  ApplyFontSize();
  overlay_->ClearOutline();
}

gboolean BrowserPane::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    BrowserPane* self) {
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  const char* label = self->PageSizeShown() ? "关闭页面尺寸栏" : "页面尺寸…";
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->page_size_action_.get()), label, nullptr));
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->save_shot_action_.get()), "页面截图…", nullptr));
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->copy_shot_action_.get()), "复制页面截图", nullptr));
  return FALSE;
}

void BrowserPane::OnSaveShotAction(GSimpleAction*, GVariant*, BrowserPane* self) {
  auto* parent = dynamic_cast<Gtk::Window*>(self->box_.get_toplevel());
  Gtk::FileChooserDialog dialog("保存页面截图", Gtk::FILE_CHOOSER_ACTION_SAVE);
  if (parent) dialog.set_transient_for(*parent);
  dialog.add_button("取消(_C)", Gtk::RESPONSE_CANCEL);
  dialog.add_button("保存(_S)", Gtk::RESPONSE_ACCEPT);
  dialog.set_do_overwrite_confirmation(true);
  dialog.set_current_name("页面截图.png");
  auto filter = Gtk::FileFilter::create();
  filter->set_name("PNG 图片 (*.png)");
  filter->add_pattern("*.png");
  dialog.add_filter(filter);
  if (dialog.run() != Gtk::RESPONSE_ACCEPT) return;
  std::string path = dialog.get_filename();
  if (!g_str_has_suffix(path.c_str(), ".png") && !g_str_has_suffix(path.c_str(), ".PNG")) path += ".png";
  self->SavePageShot(path);
}

void BrowserPane::OnCopyShotAction(GSimpleAction*, GVariant*, BrowserPane* self) { self->CopyPageShot(); }

void BrowserPane::SavePageShot(std::string path, PageShot::Done done) {
  const GCharPtr shown(g_filename_display_name(path.c_str()));
  const std::string name = shown.get();
  shot_->SaveAs(std::move(path), [this, name, done = std::move(done)](const std::string& failure) {
    ReportShot(failure.empty() ? std::string() : "页面截图未能保存到 " + name + "：" + failure,
               "页面截图已保存到 " + name);
    if (done) done(failure);
  });
}

void BrowserPane::CopyPageShot(PageShot::Done done) {
  shot_->Copy([this, done = std::move(done)](const std::string& failure) {
    ReportShot(failure.empty() ? std::string() : "页面截图未能复制：" + failure, "页面截图已复制到剪贴板");
    if (done) done(failure);
  });
}

namespace {

// Gives the page its new styles when its style elements and style attributes are exactly the
// ones the update starts from: the same elements as when the page loaded, in the same order (a
// script may have moved, removed or added some), with the same text and values. The elements'
// text is replaced, the attributes set. The lists are joined by U+001F; the flags are one
// character per attribute.
constexpr const char* kUpdateStyles = R"JS(
const split = (list, count) => count === 0 ? [] : list.split('\u001f');
const kept = globalThis.ostrivelStyled;
if (!kept) return false;
const same = (now, then) => now.length === then.length && now.every((element, i) => element === then[i]);
const sheets = [...document.querySelectorAll('style')], styled = [...document.querySelectorAll('[style]')];
if (!same(sheets, kept.sheets) || !same(styled, kept.styled)) return false;
const before = split(beforeList, styleCount), after = split(afterList, styleCount);
if (sheets.length !== before.length || after.length !== before.length) return false;
for (let i = 0; i < sheets.length; ++i) if (sheets[i].textContent !== before[i]) return false;
const tags = split(inlineTags, inlineCount), values = split(inlineBefore, inlineCount),
      news = split(inlineAfter, inlineCount);
if (styled.length !== tags.length || values.length !== tags.length || news.length !== tags.length) return false;
for (let i = 0; i < styled.length; ++i) {
  if (styled[i].localName.toLowerCase() !== tags[i]) return false;
  if (inlineCompared[i] === '1' && styled[i].getAttribute('style') !== values[i]) return false;
}
for (let i = 0; i < sheets.length; ++i) if (before[i] !== after[i]) sheets[i].textContent = after[i];
for (let i = 0; i < styled.length; ++i) if (inlineChanged[i] === '1') styled[i].setAttribute('style', news[i]);
return true;
)JS";

// Loads each style sheet the page took from one of the addresses again, at an address of its
// own (the page's file server reads past the query), and drops the old <link> once the new one
// is in, so the page never shows unstyled. The addresses are joined by U+001F.
constexpr const char* kReloadStyleSheets = R"JS(
const plain = address => {
  try { const url = new URL(address); url.searchParams.delete('ostrivel-fresh'); url.hash = ''; return url.href; }
  catch (e) { return address; }
};
const wanted = new Set(addressList.split('\u001f').map(plain));
const links = [...document.querySelectorAll('link[href]')].filter(
    link => link.relList.contains('stylesheet') && wanted.has(plain(link.href)));
const found = new Set(links.map(link => plain(link.href)));
if ([...wanted].some(address => !found.has(address))) return false;
for (const link of links) {
  const fresh = link.cloneNode(false);
  const url = new URL(link.href);
  url.searchParams.set('ostrivel-fresh', stamp);
  fresh.href = url.href;
  const drop = () => link.remove();
  fresh.addEventListener('load', drop, {once: true});
  fresh.addEventListener('error', drop, {once: true});
  link.after(fresh);
}
return true;
)JS";

struct PageCall {
  std::function<void(bool)> done;
};

// The update's lists as the script takes them; nullopt when a text cannot be sent whole.
std::optional<GVariant*> StyleUpdateArguments(const StyleChange& change) {
  std::vector<std::string> tags, values, news;
  std::string compared, changed;
  for (std::size_t i = 0; i < change.inline_before.size(); ++i) {
    const InlineStyle& style = change.inline_before[i];
    const std::optional<std::string>& now = change.inline_after[i];
    tags.push_back(style.tag);
    values.push_back(style.value);
    news.push_back(now.value_or(std::string()));
    compared += style.compare_value ? '1' : '0';
    changed += now ? '1' : '0';
  }
  const auto fits = [](const std::vector<std::string>& texts) { return std::all_of(texts.begin(), texts.end(), FitsScriptList); };
  if (!fits(change.before) || !fits(change.after) || !fits(tags) || !fits(values) || !fits(news)) return std::nullopt;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  const auto add_text = [&arguments](const char* name, const std::string& text) {
    g_variant_builder_add(&arguments, "{sv}", name, g_variant_new_string(text.c_str()));
  };
  const auto add_count = [&arguments](const char* name, std::size_t count) {
    g_variant_builder_add(&arguments, "{sv}", name, g_variant_new_int32(static_cast<gint32>(count)));
  };
  add_count("styleCount", change.before.size());
  add_text("beforeList", ScriptList(change.before));
  add_text("afterList", ScriptList(change.after));
  add_count("inlineCount", tags.size());
  add_text("inlineTags", ScriptList(tags));
  add_text("inlineBefore", ScriptList(values));
  add_text("inlineAfter", ScriptList(news));
  add_text("inlineCompared", compared);
  add_text("inlineChanged", changed);
  return g_variant_builder_end(&arguments);
}

}  // namespace

bool BrowserPane::ShowsTestedPage() const {
  const char* shown = webkit_web_view_get_uri(view_);
  return shown && shown == tested_address_ && !webkit_web_view_is_loading(view_) && !stopped_for_dialogs_;
}

void BrowserPane::UpdateStyles(const StyleChange& change, std::function<void(bool applied)> done) {
  const std::optional<GVariant*> arguments =
      change.before.empty() && change.inline_before.empty() ? std::nullopt : StyleUpdateArguments(change);
  if (!arguments) {
    if (done) done(false);
    return;
  }
  CallForAnswer(kUpdateStyles, *arguments, std::move(done));
}

void BrowserPane::TookStylesOf(const std::string& path) {
  pending_path_ = path;
  ServeSitePageFrom(tested_address_, path);
}

void BrowserPane::ReloadStyleSheets(const std::vector<std::string>& addresses, std::function<void(bool)> done) {
  if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), FitsScriptList)) {
    if (done) done(false);
    return;
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "addressList", g_variant_new_string(ScriptList(addresses).c_str()));
  g_variant_builder_add(&arguments, "{sv}", "stamp", g_variant_new_string(std::to_string(++sheet_reloads_).c_str()));
  CallForAnswer(kReloadStyleSheets, g_variant_builder_end(&arguments), std::move(done));
}

// Runs `script` in the program's own world of the page; `done` gets its answer (false for
// anything but true, a failure included), unless the pane ended first.
void BrowserPane::CallForAnswer(const char* script, GVariant* arguments, std::function<void(bool)> done) {
  auto* call = std::make_unique<PageCall>(PageCall{std::move(done)}).release();
  webkit_web_view_call_async_javascript_function(
      view_, script, -1, arguments, kProgramWorld, nullptr, style_updates_.get(),
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
        GError* error = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
        const bool yes = !error && value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (gone) return;
        try {
          if (call->done) call->done(yes);
        } catch (...) {
          Glib::exception_handlers_invoke();
        }
      },
      call);
}

void BrowserPane::ReportShot(const std::string& failure, const std::string& success) {
  console_->AddProgramMessage(failure.empty() ? success : failure);
  strip_.Reopen();
}

void BrowserPane::OnPageSizeAction(GSimpleAction*, GVariant*, BrowserPane* self) { self->TogglePageSize(); }

// Made the first time it is shown: most sessions never ask for it.
WidthBar& BrowserPane::width_bar() {
  if (width_bar_) return *width_bar_;
  width_bar_ = std::make_unique<WidthBar>();
  box_.pack_start(*width_bar_, false, false, 0);
  box_.reorder_child(*width_bar_, 0);  // over the page
  width_bar_->signal_size_chosen().connect([this](PageSize size) {
    SetPageSize(size, true);
    page_size_changed_.emit();
  });
  width_bar_->signal_closed().connect([this] {
    SetPageSize(page_size_, false);
    page_size_changed_.emit();
  });
  return *width_bar_;
}

void BrowserPane::TogglePageSize() {
  const bool show = !PageSizeShown();
  SetPageSize(page_size_, show);
  if (show) width_bar_->FocusWidth();
  else widget_->grab_focus();
  page_size_changed_.emit();
}

PageSize BrowserPane::LaidOutSize() const {
  const double zoom = webkit_web_view_get_zoom_level(view_);
  const bool whole = !webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(view_));
  const double scale = whole && zoom > 0 ? zoom : 1.0;
  return {static_cast<int>(std::lround(widget_->get_allocated_width() / scale)),
          static_cast<int>(std::lround(widget_->get_allocated_height() / scale))};
}

bool BrowserPane::DialogsSilenced() const { return settings_.silent || !quiet_uri_.empty(); }

bool BrowserPane::MayShowDialog() {
  const PolicyVerdict verdict = policy_.MayShowDialog(DialogsSilenced());
  if (verdict.stop_page) StopDialogLoop();
  return verdict.allowed;
}

// A page answered at once for every dialog it asks for (silent mode, an automatic test) and
// asking again straight away would keep the program and its web process busy for as long as
// it is shown. Its web process is ended: nothing of it runs on, the page's half is left empty
// with the strip saying why, and the next test starts a new process at once. (A web process
// left waiting in a dialog that is never answered still wakes up now and then, holds up the
// next page until the start watch ends it anyway, and fails to end with the program.)
void BrowserPane::StopDialogLoop() {
  if (stopped_for_dialogs_) return;
  stopped_for_dialogs_ = true;
  g_debug("A page asked for dialogs without end; its web process was ended");
  console_->AddProgramMessage(kDialogLoopStoppedMessage);
  strip_.Reopen();
  start_watch_.disconnect();
  webkit_web_view_terminate_web_process(view_);
}

namespace {

// A page's title as the caption shows it: nothing in it may disguise the caption.
std::string CaptionTitle(const char* utf8_title) {
  return utf8_title ? codepage::Utf8ToCp936(TitleForCaptionUtf8(utf8_title)) : std::string();
}

void OnLaunched(GObject*, GAsyncResult* result, gpointer uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    g_warning("No program opens %s: %s", static_cast<char*>(uri), error->message);
    g_error_free(error);
  }
  g_free(uri);
}

}  // namespace

std::string BrowserPane::Caption() const {
  if (delivering_title_) return current_title_;
  return CaptionTitle(webkit_web_view_get_title(view_));
}

void BrowserPane::OnTitleNotify(WebKitWebView* view, GParamSpec*, BrowserPane* self) {
  self->current_title_ = CaptionTitle(webkit_web_view_get_title(view));
  self->delivering_title_ = true;
  self->title_changed_.emit();
  self->delivering_title_ = false;
  self->current_title_.clear();
}

gboolean BrowserPane::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, BrowserPane* self) {
  if (self->MayShowDialog()) {
    self->policy_.DialogShownInPage();
    // Titled with the page's title, not its internal address, before it is first drawn.
    self->dialog_title_.disconnect();
    self->dialog_title_ = Glib::signal_idle().connect(
        [self] {
          if (!RetitlePageDialog(self->view_, PageDialogTitle(self->view_)))
            g_debug("the page's dialog keeps the engine's title: it was not found in the view");
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
    return FALSE;  // the engine shows it inside the page
  }
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Nobody is asked, so nothing may hold the next preview back.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:  // an alert needs no answer; a prompt left unanswered gives null
      break;
  }
  return TRUE;
}

gboolean BrowserPane::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     BrowserPane* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return self->KeepPageOnlyFilesOutOfFrames(decision);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !IsShownInPane(uri)) {
    webkit_policy_decision_ignore(decision);
    self->LaunchIfAllowed(action, uri);
    return TRUE;
  }
  if (self->settings_.offline && IsNetworkUri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A file of the document's folder that is not a web file with a single link is shown only as a
// page the user goes to; in a frame (or an object) the page could lay it out as its own, so the
// frame stays empty and the strip says why.
gboolean BrowserPane::KeepPageOnlyFilesOutOfFrames(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
  const std::optional<std::string> file = uri ? PageOnlyFileOf(uri) : std::nullopt;
  if (!file) return FALSE;
  webkit_policy_decision_ignore(decision);
  console_->AddProgramMessage(JoinTexts({"框架未显示 ", *file, "：", RefusalReasonUtf8(Refusal::kOnlyAsPage)}));
  return TRUE;
}

GtkWidget* BrowserPane::OnCreate(WebKitWebView*, WebKitNavigationAction* action, BrowserPane* self) {
  // The pane opens no windows of its own; a user's click on such a link goes to the desktop's
  // browser.
  self->LaunchIfAllowed(action, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void BrowserPane::LaunchIfAllowed(WebKitNavigationAction* action, const std::string& uri) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  const LaunchRequest request{
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .form_submission = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED,
      .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
  };
  const PolicyVerdict verdict = policy_.MayLaunch(request);
  if (!verdict.allowed) {
    g_debug("Not opening %s: %.*s", uri.c_str(), static_cast<int>(verdict.reason.size()), verdict.reason.data());
    return;
  }
  OpenExternally(uri);
}

void BrowserPane::OpenExternally(const std::string& uri) {
  if (uri.empty() || g_str_has_prefix(uri.c_str(), kPreviewScheme.data())) return;
  // The desktop may take its time to find and start the program; the window goes on meanwhile.
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, OnLaunched, g_strdup(uri.c_str()));
}

gboolean BrowserPane::OnButtonPress(GtkWidget*, GdkEventButton* event, BrowserPane* self) {
  // Primary and middle clicks follow links; a double click's extra report is no new click.
  if (event->type == GDK_BUTTON_PRESS && (event->button == 1 || event->button == 2)) self->policy_.RecordUserClick();
  return FALSE;
}

gboolean BrowserPane::OnKeyPress(GtkWidget*, GdkEventKey* event, BrowserPane* self) {
  // Return follows the focused link: the keyboard's click.
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter)
    self->policy_.RecordUserClick();
  return FALSE;
}

Gtk::Window* BrowserPane::Toplevel() const {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  if (!toplevel || !gtk_widget_is_toplevel(toplevel) || !GTK_IS_WINDOW(toplevel)) return nullptr;
  return Glib::wrap(GTK_WINDOW(toplevel));
}

BrowserPane* BrowserPane::PaneOf(WebKitWebView* view) {
  return view ? static_cast<BrowserPane*>(g_object_get_data(G_OBJECT(view), kPaneKey)) : nullptr;
}

void BrowserPane::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer pane) {
  auto* self = static_cast<BrowserPane*>(pane);
  WebKitWebView* view = webkit_download_get_web_view(download);
  // A download without a view was not started by a page of any pane; one of another pane's
  // view is that pane's to decide.
  if (view && view != self->view_) return;
  const PolicyVerdict verdict = view ? self->policy_.MayDownload() : PolicyVerdict{false, "no page started it"};
  if (!verdict.allowed) {
    g_debug("Download refused: %.*s", static_cast<int>(verdict.reason.size()), verdict.reason.data());
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(Guarded<&BrowserPane::OnDecideDestination>), nullptr);
}

gboolean BrowserPane::OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  BrowserPane* self = PaneOf(webkit_download_get_web_view(download));
  // Handled in every case: unhandled, the engine would write into the Downloads folder.
  if (self && AskWhereToSaveDownload(self->Toplevel(), download, suggested_name ? suggested_name : "")) return TRUE;
  if (self) self->policy_.DialogCancelled();
  webkit_download_cancel(download);
  return TRUE;
}

gboolean BrowserPane::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, BrowserPane* self) {
  if (self->MayShowDialog()) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean BrowserPane::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, BrowserPane* self) {
  if (self->MayShowDialog()) {
    self->policy_.DialogShownInPage();
    return FALSE;  // the engine asks inside the page
  }
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean BrowserPane::OnPrint(WebKitWebView*, WebKitPrintOperation* operation, BrowserPane* self) {
  // The print dialog is run here rather than by the engine, so that a Cancel is seen.
  if (self->MayShowDialog() && !RunPrintDialog(self->Toplevel(), operation))
    self->policy_.DialogCancelled();
  return TRUE;
}

gboolean BrowserPane::OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, BrowserPane* self) {
  if (!self->MayShowDialog()) {
    webkit_file_chooser_request_cancel(request);
  } else if (!ChooseFilesForPage(self->Toplevel(), request)) {
    self->policy_.DialogCancelled();
  }
  return TRUE;
}

void BrowserPane::OnResponsiveNotify(WebKitWebView* view, GParamSpec*, BrowserPane* self) {
  if (!webkit_web_view_get_is_web_process_responsive(view)) self->RecoverUnresponsiveEngine();
}

void BrowserPane::RecoverUnresponsiveEngine() {
  start_watch_.disconnect();
  webkit_web_view_terminate_web_process(view_);
}

}  // namespace ostrivel
