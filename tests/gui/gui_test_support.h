// Helpers for in-process GUI tests: spin the main loop until something happens.
#pragma once

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace ostrivel::testing {

// Runs the main loop until `done` holds or the generous bound passes; true when it held.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Gtk::Main::iteration(false);
    if (!Gtk::Main::events_pending()) g_usleep(1000);
  }
  return true;
}

// Lets everything that is already queued run.
inline void Flush() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

}  // namespace ostrivel::testing

namespace ostrivel::testing {

// Delivers a key press and release to a toplevel window as the toolkit would, with the
// keyboard focus wherever the window has it.
inline void SendKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  GdkWindow* gdk_window = window.get_window()->gobj();
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  guint16 keycode = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys) && n_keys > 0)
    keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace ostrivel::testing

namespace ostrivel::testing {

// The colour (0xRRGGBB) most of a rectangle of a widget is drawn in: the widget is drawn anew
// into an image of its own, as it would be drawn on the screen now.
inline std::uint32_t MainColourIn(Gtk::Widget& widget, int x, int y, int width, int height) {
  // A widget is drawn only once it is laid out: what waits for the next frame is done now.
  if (auto* top = widget.get_toplevel(); top && GTK_IS_CONTAINER(top->gobj()))
    gtk_container_check_resize(GTK_CONTAINER(top->gobj()));
  const int widget_width = widget.get_allocated_width(), widget_height = widget.get_allocated_height();
  if (widget_width <= 0 || widget_height <= 0) return 0xFFFFFFFFu;
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, widget_width, widget_height), &cairo_surface_destroy);
  {
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(image.get()), &cairo_destroy);
    gtk_widget_draw(widget.gobj(), context.get());
  }
  cairo_surface_flush(image.get());
  const unsigned char* pixels = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  std::map<std::uint32_t, int> counts;
  for (int row = std::max(y, 0); row < std::min(y + height, widget_height); ++row)
    for (int column = std::max(x, 0); column < std::min(x + width, widget_width); ++column)
      ++counts[*reinterpret_cast<const std::uint32_t*>(pixels + row * stride + column * 4) & 0xFFFFFFu];
  std::uint32_t colour = 0xFFFFFFFFu;
  int most = 0;
  for (const auto& [value, count] : counts)
    if (count > most) most = count, colour = value;
  return colour;
}

}  // namespace ostrivel::testing
