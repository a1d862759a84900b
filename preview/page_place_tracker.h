// The browser pane's side of keeping the reader's place: a message handler and a user script
// in a script world of the program's own, replaced for every page the program shows.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "preview/page_place.h"

namespace ostrivel {

class PagePlaceTracker {
 public:
  // Listens to the view's pages from now on; the view must outlive the tracker.
  explicit PagePlaceTracker(WebKitWebView* view);
  ~PagePlaceTracker();
  PagePlaceTracker(const PagePlaceTracker&) = delete;
  PagePlaceTracker& operator=(const PagePlaceTracker&) = delete;

  // Call just before the program sends the view to `uri`.
  void BeforeLoad(PageOrigin origin, const std::string& uri);

  const PagePlace& place() const { return place_; }

 private:
  struct ScriptUnref {
    void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
  };
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, PagePlaceTracker* self);

  WebKitUserContentManager* manager_;  // the view's; the view holds it
  PagePlace place_;
  std::unique_ptr<WebKitUserScript, ScriptUnref> script_;  // the one added to the manager
  gulong handler_id_ = 0;
};

}  // namespace ostrivel
