#include "preview/page_console.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>

#include <string_view>
#include <utility>
#include <vector>

#include "fileio/program_folder.h"
#include "preview/jsc_array.h"
#include "pages/random_hex.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

constexpr const char* kMessageName = "ostrivel-console";
constexpr const char* kHandlerName = "ostrivelConsole";
constexpr const char* kExtensionFolder = "web-extension";
// How often the strip is told of new messages at most.
constexpr guint kNotifyIntervalMs = 150;

// Beside the program (the build tree, where tests run one folder down), else installed.
std::string ExtensionFolder() {
  std::vector<std::string> candidates;
  if (const std::string folder = ProgramFolder(); !folder.empty()) {
    candidates.push_back(folder + "/" + kExtensionFolder);
    candidates.push_back(folder + "/../" + kExtensionFolder);
  }
  candidates.emplace_back(OSTRIVEL_WEB_EXTENSION_DIR);
  for (const std::string& candidate : candidates)
    if (g_file_test((candidate + "/ostrivel-page-messages.so").c_str(), G_FILE_TEST_IS_REGULAR)) return candidate;
  g_warning("找不到网页消息扩展，网页消息栏将保持为空");
  return {};
}

void SetExtensionFolder(WebKitWebContext* context, gpointer) {
  const std::string folder = ExtensionFolder();
  if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

// Runs before the page's own scripts in every frame. It keeps its own references to what it
// calls, so that a page replacing console, JSON or the handler later cannot reach it; a page
// that logs without end is held to a few hundred messages per tenth of a second, the rest
// counted and told as one line.
constexpr const char* kScriptTemplate = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ostrivelConsole;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = '@TOKEN@';
  var inFrame = window !== window.top;
  var toJson = JSON.stringify, ErrorType = Error, StringType = String, now = Date.now;
  var wellFormed = StringType.prototype.toWellFormed;
  var maxText = 1048576, budget = 300, windowStart = 0, sent = 0, skipped = 0;
  function text(v) {
    try {
      if (typeof v === 'string') return v;
      if (v instanceof ErrorType) return StringType(v);
      var json = toJson(v);
      return json === undefined ? StringType(v) : json;
    } catch (e) {
      try { return StringType(v); } catch (e2) { return '[?]'; }
    }
  }
  function caller() {
    var stack = StringType(new ErrorType().stack || '').split('\n');
    // 0: caller(), 1: the console wrapper, 2: the page's code that logged.
    var m = /^(?:[^@]*@)?(.+):(\d+):(\d+)$/.exec(stack[2] || '');
    return m ? [m[1], +m[2], +m[3]] : ['', 0, 0];
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (kind) {
    var original = console[kind];
    console[kind] = function () {
      try {
        var t = now();
        if (t - windowStart >= 100) {
          if (skipped > 0) { post([token, 'info', '…（已略去 ' + skipped + ' 条消息）', '', 0, inFrame, 0]); skipped = 0; }
          windowStart = t; sent = 0;
        }
        if (++sent > budget) { ++skipped; } else {
          var parts = [];
          for (var i = 0; i < arguments.length; ++i) parts.push(text(arguments[i]));
          var message = parts.join(' ');
          if (message.length > maxText) message = message.slice(0, maxText);
          // A lone surrogate cannot cross to the program; the program marks it and any NUL.
          if (wellFormed) message = wellFormed.call(message);
          var at = caller();
          post([token, kind, message, at[0], at[1], inFrame, at[2]]);
        }
      } catch (e) {}
      return original.apply(this, arguments);
    };
  });
})();)JS";

std::string ScriptWithToken(const std::string& token) {
  std::string script = kScriptTemplate;
  script.replace(script.find("@TOKEN@"), 7, token);
  return script;
}

// A line or column number as a page's script gave it: 0 for anything that is none.
int PositionAt(JSCValue* value, unsigned index) {
  const double number = JscNumberAt(value, index);
  return number >= 1 && number < 1e9 ? static_cast<int>(number) : 0;
}

MessageKind KindOf(int level, int origin, std::string_view text) {
  if (origin == 1 && level == 3) {
    return text.starts_with("Unhandled Promise Rejection") ? MessageKind::kRejection : MessageKind::kException;
  }
  switch (level) {
    case 1: return MessageKind::kInfo;
    case 2: return MessageKind::kWarning;
    case 3: return MessageKind::kError;
    case 4: return MessageKind::kDebug;
    default: return MessageKind::kLog;
  }
}

}  // namespace

void LoadPageMessagesExtension(WebKitWebContext* context) {
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(Guarded<&SetExtensionFolder>), nullptr);
}

PageConsole::PageConsole(WebKitWebView* view)
    : view_(view), manager_(webkit_web_view_get_user_content_manager(view)) {
  g_signal_connect(view_, "user-message-received", G_CALLBACK(Guarded<&PageConsole::OnUserMessage>), this);
  webkit_user_content_manager_register_script_message_handler(manager_, kHandlerName);
  g_signal_connect(manager_, (std::string("script-message-received::") + kHandlerName).c_str(),
                   G_CALLBACK(Guarded<&PageConsole::OnScriptMessage>), this);
}

PageConsole::~PageConsole() {
  if (notify_source_) g_source_remove(notify_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
  if (script_) webkit_user_content_manager_remove_script(manager_, script_.get());
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
}

void PageConsole::BeginTest(const std::string& page_uri) {
  page_uri_ = page_uri;
  token_ = RandomHex(12);
  if (script_) webkit_user_content_manager_remove_script(manager_, script_.get());
  script_.reset(webkit_user_script_new(ScriptWithToken(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager_, script_.get());
  log_.Clear();
  NotifySoon();
}

void PageConsole::AddProgramMessage(std::string text) {
  PageMessage message;
  message.kind = MessageKind::kProgram;
  message.text = std::move(text);
  log_.Add(std::move(message));
  NotifySoon();
}

gboolean PageConsole::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, PageConsole* self) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
  self->TakeEngineMessage(webkit_user_message_get_parameters(message));
  return TRUE;
}

void PageConsole::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, PageConsole* self) {
  self->TakeScriptMessage(webkit_javascript_result_get_js_value(result));
}

void PageConsole::TakeScriptMessage(JSCValue* value) {
  // Whatever a page posts here is only data: an array of the agreed shape with this test's
  // token, or nothing.
  if (!value || !jsc_value_is_array(value) || token_.empty() || JscStringAt(value, 0) != token_) return;
  PageMessage message;
  message.kind = MessageKindNamed(JscStringAt(value, 1));
  message.text = JscTextBytesAt(value, 2);  // whole: the log marks what cannot be shown
  message.source = JscStringAt(value, 3);
  message.line = PositionAt(value, 4);
  message.column = message.line > 0 ? PositionAt(value, 6) : 0;
  message.from_page = !JscBooleanAt(value, 5) && !message.source.empty() && message.source == page_uri_;
  log_.Add(std::move(message));
  NotifySoon();
}

void PageConsole::TakeEngineMessage(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(iisssu)"))) return;
  gint32 level = 0, origin = 0;
  const char *text = nullptr, *source = nullptr, *page = nullptr;
  guint32 line = 0;
  g_variant_get(parameters, "(ii&s&s&su)", &level, &origin, &text, &source, &page, &line);
  // Only the page the view shows now is heard; a page left behind may still be reporting.
  const char* shown = webkit_web_view_get_uri(view_);
  if (!shown || g_strcmp0(page, shown) != 0) return;
  PageMessage entry;
  entry.kind = KindOf(level, origin, text);
  entry.text = text;
  entry.source = source;
  entry.line = line < 1000000000u ? static_cast<int>(line) : 0;
  // Code a script made as it ran (eval, new Function) has no address: the engine names it
  // "undefined", with a line of that code.
  if (entry.line > 0 && (entry.source.empty() || entry.source == "undefined")) {
    entry.from_made_code = true;
    entry.source.clear();
  }
  // A line of the tested page itself is a line of the editor's text.
  entry.from_page = !page_uri_.empty() && entry.source == page_uri_ && page_uri_ == page;
  log_.Add(std::move(entry));
  NotifySoon();
}

void PageConsole::NotifySoon() {
  if (notify_source_) return;
  notify_source_ = g_timeout_add(
      kNotifyIntervalMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PageConsole*>(data);
        self->notify_source_ = 0;
        try {
          self->changed_.emit();
        } catch (...) {
          Glib::exception_handlers_invoke();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace ostrivel
