#include "preview/page_place_tracker.h"

#include <stdexcept>

#include "toolkit/glib_ptr.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

// The script world and message handler of the program's own: the page's scripts reach neither.
constexpr const char* kWorld = "ostrivel-place";
constexpr const char* kHandler = "ostrivelPlace";

double NumberProperty(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : -1;
}

}  // namespace

PagePlaceTracker::PagePlaceTracker(WebKitWebView* view) : manager_(webkit_web_view_get_user_content_manager(view)) {
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager_, kHandler, kWorld))
    throw std::runtime_error("无法在浏览器引擎中登记页面位置的消息");
  handler_id_ = g_signal_connect(manager_, (std::string("script-message-received::") + kHandler).c_str(),
                                 G_CALLBACK(Guarded<&PagePlaceTracker::OnMessage>), this);
}

PagePlaceTracker::~PagePlaceTracker() {
  g_signal_handler_disconnect(manager_, handler_id_);
  if (script_) webkit_user_content_manager_remove_script(manager_, script_.get());
  webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kHandler, kWorld);
}

void PagePlaceTracker::BeforeLoad(PageOrigin origin, const std::string& uri) {
  const auto target = place_.PlaceForLoad(origin);
  place_.LoadStarted(origin, uri);
  if (script_) webkit_user_content_manager_remove_script(manager_, script_.get());
  script_.reset();
  // Any other page's reports would only be dropped, and the first message the engine hands
  // over makes it start a JavaScript engine in this process (megabytes): the instructions
  // shown at start send none.
  if (!place_.TakesReports()) return;
  const std::string source = PagePlaceScript(uri, target, kHandler);
  script_.reset(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr,
                                                 nullptr));
  webkit_user_content_manager_add_script(manager_, script_.get());
}

void PagePlaceTracker::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, PagePlaceTracker* self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  GObjectPtr<JSCValue> uri(jsc_value_object_get_property(value, "uri"));
  if (!uri || !jsc_value_is_string(uri.get())) return;
  const GCharPtr text(jsc_value_to_string(uri.get()));
  self->place_.PlaceReported(text.get(), {NumberProperty(value, "x"), NumberProperty(value, "y")});
}

}  // namespace ostrivel
