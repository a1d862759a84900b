// What lies over the page: an outline around one element, drawn by the program above the
// engine's widget (nothing in the page moves, and the page's scripts and styles can neither see
// nor change it), and, while an element is being picked, a glass that takes the mouse so that
// no click reaches the page. Where elements are is asked of the page in a script world of the
// program's own, which the page's scripts cannot reach either.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>
#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pagemap/page_map.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {

class ElementOverlay : public Gtk::Overlay {
 public:
  // Lays itself over `view`, which it holds as its main child.
  explicit ElementOverlay(Gtk::Widget& view_widget, WebKitWebView* view);
  ~ElementOverlay() override;

  // Picking: the element under the mouse is outlined; a click ends the picking and reports the
  // element; StopPicking (Escape) ends it with nothing reported.
  void StartPicking();
  void StopPicking();
  bool Picking() const { return picking_; }
  sigc::signal<void(const ElementPath&)>& signal_picked() { return picked_; }

  // Outlines the element at `path` (the nearest one the page has). With `bring_into_sight`,
  // the page is scrolled to it when none of it is in sight; otherwise the page never moves (a
  // new test keeps the reader's place, a reader scrolling away is not pulled back).
  void Outline(const ElementPath& path, bool bring_into_sight);
  void ClearOutline();

  // Picks the element at a point of the pane, as a click while picking does.
  void PickAt(double x, double y) { AskAtPoint(x, y, Request::kPick); }
  // The outline drawn now, in the pane's pixels: x, y, width, height.
  std::optional<std::array<double, 4>> OutlineBox() const {
    if (!box_ || box_->hidden || !outline_.get_visible()) return std::nullopt;
    return std::array<double, 4>{box_->x, box_->y, box_->width, box_->height};
  }
  // The label drawn beside it ("div#main.card 310×96"; "… 未显示" alone for an element that has
  // no box), while there is one.
  std::optional<std::string> OutlineLabel() const {
    if (!box_ || !outline_.get_visible()) return std::nullopt;
    return box_->label;
  }

 private:
  struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    std::string label;
    bool hidden = false;  // the element has no box: only its label is drawn
  };
  enum class Request { kHover, kPick, kOutline };

  bool OnDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  void DrawOutline(const Cairo::RefPtr<Cairo::Context>& cr) const;
  void DrawLabel(const Cairo::RefPtr<Cairo::Context>& cr);
  bool OnGlassMotion(GdkEventMotion* event);
  bool OnGlassButton(GdkEventButton* event);
  void AskAtPoint(double x, double y, Request request);
  void AskForPath(const ElementPath& path, bool bring_into_sight);
  static void OnAnswer(GObject* view, GAsyncResult* result, gpointer data);
  void TakeAnswer(Request request, JSCValue* value);
  double CssScale() const;
  // Where the page's view lies in the overlay: centred, when the page is laid out at a size of
  // its own narrower than the half.
  std::pair<double, double> ViewOffset() const;
  void ShowBox(std::optional<Box> box);
  void RefreshOutlineSoon();

  WebKitWebView* view_;
  // A widget without a window of its own: it draws in the overlay's window, and the pointer
  // passes through it to the page.
  Gtk::Box outline_;
  Gtk::EventBox glass_;
  GObjectPtr<GCancellable> cancellable_;
  bool picking_ = false;
  bool hover_asked_ = false;  // one hover question at a time
  std::optional<double> pending_x_, pending_y_;
  std::optional<Box> box_;
  std::optional<ElementPath> outlined_;
  sigc::connection refresh_;
  sigc::signal<void(const ElementPath&)> picked_;
};

}  // namespace ostrivel
