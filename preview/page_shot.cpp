/*
 * Asks the engine for a picture of the whole document and finishes it in OnSnapshot, which owns
 * the heap Request carrying the path and callback. The destructor cancels the shared cancellable,
 * so a late answer is dropped without touching the shot. Take then either puts the picture on the
 * clipboard at once or hands the PNG write to the worker, whose result returns through back_.
 */
#include "preview/page_shot.h"

#include <gdk/gdk.h>
#include <glibmm/exceptionhandler.h>
#include <gtkmm/clipboard.h>

#include <memory>
#include <utility>

namespace ostrivel {

struct PageShot::Request {
  PageShot* shot;
  GCancellable* cancellable;  // a reference of its own: the shot may be gone when the answer comes
  std::string path;           // empty: to the clipboard
  Done done;
};

PageShot::PageShot(WebKitWebView* view) : view_(view), cancellable_(g_cancellable_new()) {}

PageShot::~PageShot() { g_cancellable_cancel(cancellable_.get()); }

void PageShot::SaveAs(std::string path, Done done) {
  // The request leaves its unique_ptr here because the engine's callback owns it from now on;
  // OnSnapshot takes it back, so it is freed once on every path.
  Request* request =
      std::make_unique<Request>(Request{this, G_CANCELLABLE(g_object_ref(cancellable_.get())), std::move(path), std::move(done)})
          .release();
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               cancellable_.get(), &PageShot::OnSnapshot, request);
}

void PageShot::Copy(Done done) { SaveAs({}, std::move(done)); }

void PageShot::OnSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Request> request(static_cast<Request*>(data));
  const GObjectPtr<GCancellable> cancellable(request->cancellable);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const std::string reason = error ? error->message : "";
  if (error) g_error_free(error);
  // Cancellation is checked before request->shot is used, since after the destructor that pointer
  // is gone; the surface is freed here because nothing else will.
  if (g_cancellable_is_cancelled(cancellable.get())) {  // the pane is gone
    if (surface) cairo_surface_destroy(surface);
    return;
  }
  try {
    if (!surface) {
      if (request->done) request->done("无法取得页面的图像：" + reason);
      return;
    }
    request->shot->Take(*request, surface);
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

void PageShot::Take(Request& request, cairo_surface_t* surface) {
  // An empty path is how Copy asks for the clipboard; this branch finishes synchronously on the
  // calling thread.
  if (request.path.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                                    cairo_image_surface_get_height(surface));
    cairo_surface_destroy(surface);
    if (!pixbuf) {
      if (request.done) request.done("无法取得页面的图像");
      return;
    }
    Gtk::Clipboard::get()->set_image(Glib::wrap(pixbuf));  // the wrapper takes the reference
    if (request.done) request.done({});
    return;
  }
  // The encoding and the write of a picture of a long page take their time: off the GUI thread.
  writer_.Run([this, surface, path = request.path, done = request.done] {
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    const std::string failure = status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
    back_.Post([done, failure] {
      if (done) done(failure);
    });
  });
}

}  // namespace ostrivel
