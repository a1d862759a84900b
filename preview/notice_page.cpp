/*
 * Builds the notice page, escaping the message once and using that text for both the title and the
 * paragraph.
 */
#include "preview/notice_page.h"

#include <glib.h>

#include <memory>

namespace ostrivel {

std::string NoticePageHtml(const std::string& utf8_message) {
  // The escaped copy is allocated by GLib; the unique_ptr releases it with g_free once it has been
  // copied into text.
  const std::unique_ptr<gchar, decltype(&g_free)> escaped(g_markup_escape_text(utf8_message.c_str(), -1), g_free);
  const std::string text = escaped.get();
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + text +
         "</title></head><body style=\"font-family:sans-serif;margin:2em\"><p>" + text + "</p></body></html>";
}

}  // namespace ostrivel
