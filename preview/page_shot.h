// A picture of the whole page shown (not just what is in sight), as the engine draws it: saved
// as PNG, written off the GUI thread, or put on the clipboard.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "toolkit/glib_ptr.h"
#include "toolkit/gui_queue.h"
#include "toolkit/serial_worker.h"

namespace ostrivel {

class PageShot {
 public:
  // `done` follows on the GUI thread with an empty text on success, else the reason (UTF-8).
  using Done = std::function<void(const std::string& failure)>;

  explicit PageShot(WebKitWebView* view);
  ~PageShot();
  PageShot(const PageShot&) = delete;
  PageShot& operator=(const PageShot&) = delete;

  void SaveAs(std::string path, Done done);
  void Copy(Done done);

 private:
  struct Request;
  static void OnSnapshot(GObject* view, GAsyncResult* result, gpointer data);
  void Take(Request& request, cairo_surface_t* surface);

  WebKitWebView* view_;
  GObjectPtr<GCancellable> cancellable_;
  GuiQueue back_;        // first: it outlives the worker
  SerialWorker writer_;  // last: joined before anything its jobs use is gone
};

}  // namespace ostrivel
