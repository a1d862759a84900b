// Runs inside the engine's web process: passes what the engine itself reports of the pages
// (uncaught errors, unhandled rejections, failed loads, security refusals) on to the program,
// which lists them under the page. The engine hands these over complete, with their lines,
// before any script could mute or change them; the page itself has no way to reach this code.
// Console output is taken by the program's page script instead, which sees every argument
// (the engine passes on the first one only), so it is left out here.
//
// Each message goes to the view as "ostrivel-console" with (level, origin, text, source, page
// address, line): level 0 log, 1 info, 2 warning, 3 error, 4 debug; origin 0 the console API,
// 1 the script engine itself (an uncaught error), 2 anything else (network, security). A page that logs without end is
// held to a few hundred messages per tenth of a second; the rest are counted and told as one.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/glib_ptr.h"

namespace {

constexpr const char* kMessageName = "ostrivel-console";
constexpr gint64 kWindowMicroseconds = 100000;
constexpr unsigned kMessagesPerWindow = 300;
constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

struct Throttle {
  gint64 window_start = 0;
  unsigned sent = 0;
  std::uint64_t skipped = 0;
};

int LevelOf(WebKitConsoleMessage* message) {
  switch (webkit_console_message_get_level(message)) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO: return 1;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING: return 2;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR: return 3;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG: return 4;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
    default: return 0;
  }
}

int OriginOf(WebKitConsoleMessage* message) {
  switch (webkit_console_message_get_source(message)) {
    case WEBKIT_CONSOLE_MESSAGE_SOURCE_CONSOLE_API: return 0;
    case WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT: return 1;
    default: return 2;
  }
}

void Send(WebKitWebPage* page, int level, int origin, const std::string& text, const char* source, unsigned line) {
  const char* page_uri = webkit_web_page_get_uri(page);
  GVariant* parameters = g_variant_new("(iisssu)", level, origin, text.c_str(), source ? source : "",
                                       page_uri ? page_uri : "", line);
  // The message takes the floating parameters.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters), nullptr, nullptr,
                                       nullptr);
}

// Text as the program will show it: valid UTF-8, at most kMaxTextBytes.
std::string TextOf(WebKitConsoleMessage* message) {
  const char* raw = webkit_console_message_get_text(message);
  std::string text = raw ? raw : "";
  if (text.size() > kMaxTextBytes) {
    std::size_t end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  const ostrivel::GCharPtr valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return valid.get();
}

void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer data) {
  if (webkit_console_message_get_source(message) == WEBKIT_CONSOLE_MESSAGE_SOURCE_CONSOLE_API) return;
  auto* throttle = static_cast<Throttle*>(data);
  const gint64 now = g_get_monotonic_time();
  if (now - throttle->window_start >= kWindowMicroseconds) {
    if (throttle->skipped > 0) {
      Send(page, 1, 0, "…（已略去 " + std::to_string(throttle->skipped) + " 条消息）", "", 0);
      throttle->skipped = 0;
    }
    throttle->window_start = now;
    throttle->sent = 0;
  }
  if (++throttle->sent > kMessagesPerWindow) {
    ++throttle->skipped;
    return;
  }
  Send(page, LevelOf(message), OriginOf(message), TextOf(message), webkit_console_message_get_source_id(message),
       webkit_console_message_get_line(message));
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  // The page owns its throttle: it ends with the page.
  Throttle* throttle = std::make_unique<Throttle>().release();
  g_object_set_data_full(G_OBJECT(page), "ostrivel-console-throttle", throttle,
                         [](gpointer data) { std::unique_ptr<Throttle>(static_cast<Throttle*>(data)); });
  g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), throttle);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
