// Listens to what the page shown reports: console output, uncaught errors and unhandled
// promise rejections, of the page and of its frames. Console output comes from a small script
// injected before any of the page's own, which sees every argument and the caller's line and column; each
// test gets a fresh token, so a message of an earlier page that arrives late is dropped, and
// a page cannot make up messages of its own. What the engine itself reports (uncaught errors
// with their lines, failed loads) comes through the program's extension in the engine's web
// process (web_extension/), which no page can reach.
#pragma once

#include <sigc++/signal.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "preview/console_log.h"

namespace ostrivel {

// Has the engine load the program's extension into its web processes. Call once per context,
// before its first page.
void LoadPageMessagesExtension(WebKitWebContext* context);

class PageConsole {
 public:
  explicit PageConsole(WebKitWebView* view);
  ~PageConsole();
  PageConsole(const PageConsole&) = delete;
  PageConsole& operator=(const PageConsole&) = delete;

  // A new test of the page at `page_uri`: the log is emptied.
  void BeginTest(const std::string& page_uri);

  const ConsoleLog& Log() const { return log_; }

  // Lists a message of the program's own about the page shown (UTF-8) with the page's.
  void AddProgramMessage(std::string text);

  // The log changed; raised at most a few times a second however fast the page logs.
  sigc::signal<void()>& signal_changed() { return changed_; }

 private:
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, PageConsole* self);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, PageConsole* self);
  void TakeEngineMessage(GVariant* parameters);
  void TakeScriptMessage(JSCValue* value);
  void NotifySoon();

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;  // the view's; lives as long as the view
  struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
  };
  std::unique_ptr<WebKitUserScript, UserScriptUnref> script_;
  std::string token_;
  std::string page_uri_;
  ConsoleLog log_;
  guint notify_source_ = 0;
  sigc::signal<void()> changed_;
};

}  // namespace ostrivel
