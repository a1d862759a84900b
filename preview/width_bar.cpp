/*
 * A horizontal bar for choosing the page size. It offers a preset list (adaptive or a common
 * width), width and height entries applied on Enter, a button that swaps them, a label with the
 * fitted size and scale, and a close button. Every choice goes through ShowSize, which writes it
 * back into all the controls, and then out through size_chosen_. A width of 0 means adaptive.
 */
#include "preview/width_bar.h"

#include <cmath>
#include <string>

namespace ostrivel {
namespace {

constexpr const char* kAdaptive = "自适应";

int NumberIn(const Glib::ustring& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text.raw(), &used);
    // Trailing text such as "390px" gives 0, and empty text makes stoi throw, so it gives 0 too.
    return used == text.raw().size() ? value : 0;
  } catch (...) {  // not a number (or far too large): no size
    return 0;
  }
}

}  // namespace

WidthBar::WidthBar() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) {
  presets_.append(kAdaptive);
  for (const int width : kCommonPageWidths) presets_.append(std::to_string(width));
  presets_.set_tooltip_text("页面宽度：自适应（本栏的宽度）或常见屏幕的宽度");
  // ShowSize sets showing_ so that the changed signal its own set_active fires does not emit the
  // size a second time.
  presets_.signal_changed().connect([this] {
    if (!showing_) TakePreset();
  });
  width_.set_width_chars(5);
  width_.set_placeholder_text("宽");
  width_.set_tooltip_text("页面宽度（CSS 像素），回车生效");
  height_.set_width_chars(5);
  height_.set_placeholder_text("高");
  height_.set_tooltip_text("页面高度（CSS 像素，可不填），回车生效");
  width_.signal_activate().connect([this] { TakeTyped(); });
  height_.signal_activate().connect([this] { TakeTyped(); });
  turn_.set_label("⟲");
  turn_.set_relief(Gtk::RELIEF_NONE);
  turn_.set_tooltip_text("旋转：交换宽和高");
  turn_.signal_clicked().connect([this] { Turn(); });
  fit_.set_xalign(0);
  fit_.set_ellipsize(Pango::ELLIPSIZE_END);
  close_.set_label("×");
  close_.set_relief(Gtk::RELIEF_NONE);
  close_.set_tooltip_text("关闭（Ctrl+Shift+M），页面回到自适应宽度");
  close_.signal_clicked().connect([this] { closed_.emit(); });
  pack_start(presets_, false, false, 2);
  pack_start(width_, false, false, 0);
  pack_start(times_, false, false, 0);
  pack_start(height_, false, false, 0);
  pack_start(turn_, false, false, 0);
  pack_start(fit_, true, true, 4);
  pack_end(close_, false, false, 0);
  get_accessible()->set_name("页面尺寸");
  show_all_children();
  // The parent's show_all leaves the bar alone, and it starts hidden.
  set_no_show_all(true);
  hide();
}

PageSize WidthBar::Typed() const {
  return {ClampPageLength(NumberIn(width_.get_text())), ClampPageLength(NumberIn(height_.get_text()))};
}

void WidthBar::TakeTyped() {
  PageSize size = Typed();
  // Typing only a height of 800 gives {0, 0}, the adaptive width.
  if (size.width == 0) size.height = 0;  // a height alone lays nothing out
  ShowSize(size);
  size_chosen_.emit(size);
}

void WidthBar::TakePreset() {
  const Glib::ustring chosen = presets_.get_active_text();
  // Empty while nothing is selected, as after set_active(-1).
  if (chosen.empty()) return;
  const PageSize size{chosen == kAdaptive ? 0 : NumberIn(chosen), 0};
  ShowSize(size);
  size_chosen_.emit(size);
}

void WidthBar::Turn() {
  const PageSize typed = Typed();
  // Both sides must be typed, or nothing happens.
  if (typed.width == 0 || typed.height == 0) return;
  const PageSize turned{typed.height, typed.width};
  ShowSize(turned);
  size_chosen_.emit(turned);
}

void WidthBar::ShowSize(PageSize size) {
  showing_ = true;
  width_.set_text(size.width > 0 ? std::to_string(size.width) : "");
  height_.set_text(size.height > 0 ? std::to_string(size.height) : "");
  // The preset entry is 0 for adaptive and i+1 for kCommonPageWidths[i] when no height is set. Any
  // other size clears the selection with -1.
  int preset = -1;
  if (size.width == 0) preset = 0;
  for (std::size_t i = 0; i < kCommonPageWidths.size(); ++i)
    if (size.height == 0 && size.width == kCommonPageWidths[i]) preset = static_cast<int>(i) + 1;
  presets_.set_active(preset);
  showing_ = false;
}

void WidthBar::ShowFit(PageSize size, const PageFit& fit, int half_width, int half_height) {
  // With no chosen width, the width comes from the half's pixels divided by the zoom: 600 at zoom
  // 1.5 shows 400.
  const int width = size.width > 0 ? size.width : static_cast<int>(std::lround(half_width / fit.zoom));
  const int height = size.height > 0 ? size.height : static_cast<int>(std::lround(half_height / fit.zoom));
  std::string text = std::to_string(width) + " × " + std::to_string(height);
  // Scale is shown only below 0.999, so 0.75 shows "75%".
  if (fit.scale < 0.999) text += " · 缩放 " + std::to_string(static_cast<int>(std::lround(fit.scale * 100))) + "%";
  fit_.set_text(text);
}

void WidthBar::FocusWidth() {
  width_.grab_focus();
  // Selecting all the text lets typing replace it.
  width_.select_region(0, -1);
}

}  // namespace ostrivel
