#include "preview/page_world.h"
#include "preview/element_overlay.h"

#include <gdkmm/cursor.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>

#include <algorithm>
#include <memory>
#include <string>

#include "preview/jsc_array.h"

namespace ostrivel {
namespace {

// The program's own script world: the page's scripts share the document but not this world's
// objects, so they cannot change what it sees or answers.
constexpr const char* kWorld = kProgramWorld;

// What both questions below give for an element: its box in the viewport, a label as
// browsers' tools write one ("div#main.card.body 310×96", or "… 未显示" for an element that has
// no box at all) and whether it has no box: [left, top, width, height, label, hidden].
constexpr const char* kElementAnswer = R"JS(
function tagOf(e) { return String(e.localName).replace(/[A-Z]+/g, function (c) { return c.toLowerCase(); }); }
function answerFor(e, r) {
  var label = tagOf(e);
  if (e.id) label += '#' + String(e.id);
  var classes = e.classList ? Array.prototype.slice.call(e.classList) : [];
  if (classes.length) label += '.' + classes.slice(0, 3).join('.') + (classes.length > 3 ? '…' : '');
  if (label.length > 60) label = label.slice(0, 60) + '…';
  var hidden = e.getClientRects().length === 0;
  label += hidden ? ' 未显示' : ' ' + Math.round(r.width) + '×' + Math.round(r.height);
  return [r.left, r.top, r.width, r.height, label, hidden ? 1 : 0];
}
)JS";

// The element at a point of the viewport, as the answer above followed by [index, tag, index,
// tag ...] from the html element down; null where there is none. An element inside a frame is
// the frame's element: the question stays in the top document.
constexpr const char* kElementAtPoint = R"JS(
var e = document.elementFromPoint(x, y);
if (!e) return null;
var path = [];
for (var n = e; n; n = n.parentElement) {
  var i = 0;
  for (var s = n.previousElementSibling; s; s = s.previousElementSibling) ++i;
  path.unshift(i, tagOf(n));
}
return answerFor(e, e.getBoundingClientRect()).concat(path);
)JS";

// The element at a path ("0 html 1 body 3 div"), or the deepest one on the way that the page
// has; with `scroll`, it is scrolled into sight when none of it is in sight. Gives the answer
// above, or null.
constexpr const char* kElementAtPath = R"JS(
var words = String(path).split(' '), indices = [], tags = [];
for (var w = 0; w + 1 < words.length; w += 2) { indices.push(Number(words[w])); tags.push(words[w + 1]); }
var n = document.documentElement;
if (!n || tags.length === 0 || tagOf(n) !== tags[0]) return null;
for (var k = 1; k < tags.length; ++k) {
  var c = n.children[indices[k]];
  if (!c || tagOf(c) !== tags[k]) break;
  n = c;
}
var r = n.getBoundingClientRect();
if (scroll && (r.bottom < 0 || r.top > innerHeight || r.right < 0 || r.left > innerWidth)) {
  n.scrollIntoView({block: 'center', inline: 'nearest'});
  r = n.getBoundingClientRect();
}
return answerFor(n, r);
)JS";

// Where an answer's path starts.
constexpr guint kPathStart = 6;

struct AnswerContext {
  ElementOverlay* overlay;
  int request;
};

bool IsLeftClick(const GdkEventButton* event) { return event->type == GDK_BUTTON_PRESS && event->button == 1; }

}  // namespace

ElementOverlay::ElementOverlay(Gtk::Widget& view_widget, WebKitWebView* view)
    : view_(view), cancellable_(g_cancellable_new()) {
  add(view_widget);
  outline_.signal_draw().connect(sigc::mem_fun(*this, &ElementOverlay::OnDraw));
  add_overlay(outline_);
  set_overlay_pass_through(outline_, true);
  outline_.set_no_show_all(true);

  glass_.set_visible_window(false);
  glass_.add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  glass_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &ElementOverlay::OnGlassMotion));
  glass_.signal_button_press_event().connect(sigc::mem_fun(*this, &ElementOverlay::OnGlassButton));
  glass_.signal_button_release_event().connect([](GdkEventButton*) { return true; });
  add_overlay(glass_);
  glass_.set_no_show_all(true);

  // The outline follows the page when it is scrolled or resized under it.
  g_signal_connect_swapped(view_, "scroll-event", G_CALLBACK(+[](ElementOverlay* self, GdkEvent*) -> gboolean {
                             self->RefreshOutlineSoon();
                             return FALSE;
                           }),
                           this);
  signal_size_allocate().connect([this](Gtk::Allocation&) { RefreshOutlineSoon(); });
}

ElementOverlay::~ElementOverlay() {
  refresh_.disconnect();
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
}

void ElementOverlay::StartPicking() {
  picking_ = true;
  glass_.show();
  if (auto window = glass_.get_window())
    window->set_cursor(Gdk::Cursor::create(get_display(), "crosshair"));
}

void ElementOverlay::StopPicking() {
  picking_ = false;
  glass_.hide();
  if (!outlined_) ShowBox(std::nullopt);
}

void ElementOverlay::Outline(const ElementPath& path, bool bring_into_sight) {
  outlined_ = path;
  AskForPath(path, bring_into_sight);
}

void ElementOverlay::ClearOutline() {
  outlined_.reset();
  if (!picking_) ShowBox(std::nullopt);
}

bool ElementOverlay::OnGlassMotion(GdkEventMotion* event) {
  // One question in flight; the latest point is asked next.
  if (hover_asked_) {
    pending_x_ = event->x;
    pending_y_ = event->y;
  } else {
    AskAtPoint(event->x, event->y, Request::kHover);
  }
  return true;
}

bool ElementOverlay::OnGlassButton(GdkEventButton* event) {
  if (IsLeftClick(event)) AskAtPoint(event->x, event->y, Request::kPick);
  return true;  // no click reaches the page while picking
}

std::pair<double, double> ElementOverlay::ViewOffset() const {
  GtkWidget* page = GTK_WIDGET(view_);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(page, GTK_WIDGET(gobj()), 0, 0, &x, &y)) return {0, 0};
  return {x, y};
}

double ElementOverlay::CssScale() const {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  return webkit_settings_get_zoom_text_only(settings) ? 1.0 : webkit_web_view_get_zoom_level(view_);
}

void ElementOverlay::AskAtPoint(double x, double y, Request request) {
  if (request == Request::kHover) hover_asked_ = true;
  const double scale = CssScale() > 0 ? CssScale() : 1.0;
  const auto [offset_x, offset_y] = ViewOffset();
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "x", g_variant_new_double((x - offset_x) / scale));
  g_variant_builder_add(&arguments, "{sv}", "y", g_variant_new_double((y - offset_y) / scale));
  auto* context = std::make_unique<AnswerContext>(AnswerContext{this, static_cast<int>(request)}).release();
  static const std::string body = std::string(kElementAnswer) + kElementAtPoint;
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&arguments), kWorld,
                                                 nullptr, cancellable_.get(), &ElementOverlay::OnAnswer, context);
}

void ElementOverlay::AskForPath(const ElementPath& path, bool bring_into_sight) {
  // Tag names hold no spaces: the parser ends a name at the first one.
  std::string words;
  for (const ElementStep& step : path) words += std::to_string(step.index) + " " + step.tag + " ";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "path", g_variant_new_string(words.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "scroll", g_variant_new_double(bring_into_sight ? 1 : 0));
  auto* context = std::make_unique<AnswerContext>(AnswerContext{this, static_cast<int>(Request::kOutline)}).release();
  static const std::string body = std::string(kElementAnswer) + kElementAtPath;
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&arguments), kWorld,
                                                 nullptr, cancellable_.get(), &ElementOverlay::OnAnswer, context);
}

void ElementOverlay::OnAnswer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<AnswerContext> context(static_cast<AnswerContext*>(data));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // A cancelled question belongs to an overlay that is gone.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  try {
    context->overlay->TakeAnswer(static_cast<Request>(context->request), value.get());
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

void ElementOverlay::TakeAnswer(Request request, JSCValue* value) {
  if (request == Request::kHover) {
    hover_asked_ = false;
    if (pending_x_ && picking_) {
      const double x = *pending_x_, y = *pending_y_;
      pending_x_.reset();
      pending_y_.reset();
      AskAtPoint(x, y, Request::kHover);
    }
  }
  const unsigned length = JscLength(value);
  std::optional<Box> box;
  if (length >= kPathStart) {
    const double scale = CssScale() > 0 ? CssScale() : 1.0;
    const auto [offset_x, offset_y] = ViewOffset();
    box = Box{JscNumberAt(value, 0) * scale + offset_x, JscNumberAt(value, 1) * scale + offset_y,
              JscNumberAt(value, 2) * scale,
              JscNumberAt(value, 3) * scale, JscStringAt(value, 4), JscNumberAt(value, 5) != 0};
  }
  switch (request) {
    case Request::kHover:
      if (picking_) ShowBox(box);
      break;
    case Request::kOutline:
      if (outlined_ && !picking_) ShowBox(box);
      break;
    case Request::kPick: {
      if (!picking_) return;
      StopPicking();
      ElementPath path;
      for (guint i = kPathStart; i + 1 < length; i += 2)
        path.push_back(ElementStep{static_cast<int>(JscNumberAt(value, i)), JscStringAt(value, i + 1)});
      if (!path.empty()) picked_.emit(path);
      break;
    }
  }
}

void ElementOverlay::ShowBox(std::optional<Box> box) {
  box_ = box;
  if (box_) outline_.show();
  else outline_.hide();
  outline_.queue_draw();
}

void ElementOverlay::RefreshOutlineSoon() {
  if (!outlined_ || picking_ || refresh_.connected()) return;
  refresh_ = Glib::signal_timeout().connect(
      [this] {
        if (outlined_ && !picking_) AskForPath(*outlined_, /*bring_into_sight=*/false);
        return false;
      },
      50);
}

bool ElementOverlay::OnDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!box_) return false;
  if (!box_->hidden) DrawOutline(cr);
  DrawLabel(cr);
  return false;
}

void ElementOverlay::DrawOutline(const Cairo::RefPtr<Cairo::Context>& cr) const {
  // As browsers' developer tools draw it: while picking, a light fill; the edge in two tones, a
  // light line under a blue one, so that it shows on any colour of the page.
  cr->rectangle(box_->x + 1, box_->y + 1, std::max(box_->width - 2, 0.0), std::max(box_->height - 2, 0.0));
  if (picking_) {
    cr->set_source_rgba(0.44, 0.66, 0.86, 0.25);
    cr->fill_preserve();
  }
  cr->set_source_rgba(1, 1, 1, 0.9);
  cr->set_line_width(3.5);
  cr->stroke_preserve();
  cr->set_source_rgba(0.16, 0.42, 0.80, 1);
  cr->set_line_width(1.5);
  cr->stroke();
}

void ElementOverlay::DrawLabel(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (box_->label.empty()) return;
  auto layout = outline_.create_pango_layout(box_->label);
  int text_width = 0, text_height = 0;
  layout->get_pixel_size(text_width, text_height);
  constexpr double kPad = 3;
  const double width = text_width + 2 * kPad, height = text_height + 2 * kPad;
  const double area_width = outline_.get_allocated_width(), area_height = outline_.get_allocated_height();
  // Above the element where there is room, else below it, else inside its top; never outside
  // the page's half. An element with no box has its label at the top left.
  double x = box_->hidden ? 4 : box_->x, y = 4;
  if (!box_->hidden) {
    if (box_->y - height - 2 >= 0) y = box_->y - height - 2;
    else if (box_->y + box_->height + height + 2 <= area_height) y = box_->y + box_->height + 2;
    else y = std::max(box_->y, 0.0) + 2;
  }
  x = std::clamp(x, 0.0, std::max(area_width - width, 0.0));
  y = std::clamp(y, 0.0, std::max(area_height - height, 0.0));
  cr->rectangle(x, y, width, height);
  cr->set_source_rgba(0.13, 0.13, 0.16, 0.92);
  cr->fill();
  cr->move_to(x + kPad, y + kPad);
  cr->set_source_rgb(1, 1, 1);
  layout->show_in_cairo_context(cr);
}

}  // namespace ostrivel
