// The width (and height) the page is laid out at, as a phone, a tablet or a desktop screen
// would show it, and how that fits into the page's half. No window needed.
#pragma once

#include <array>

namespace ostrivel {

// 0: the half's own size (自适应). Sizes in CSS pixels.
struct PageSize {
  int width = 0;
  int height = 0;
  bool operator==(const PageSize&) const = default;
};

inline constexpr std::array<int, 6> kCommonPageWidths = {360, 390, 768, 1024, 1280, 1920};
inline constexpr int kMinPageWidth = 200;
inline constexpr int kMaxPageWidth = 7680;

// A typed width or height kept within what a page can be laid out at; 0 stays 0.
int ClampPageLength(int length);

// How the page is shown in a half of `half_width` x `half_height` pixels at the user's zoom:
// the engine's view gets `view_width` x `view_height` pixels (centred in the half) and the zoom
// `zoom`, so that the page's viewport is exactly the size asked for; `scale` is what the fit
// took off (1: none), shown in the bar. With the width at 0 the view fills the half at the
// user's zoom, as without a size.
struct PageFit {
  int view_width = 0;   // 0: the half's width
  int view_height = 0;  // 0: the half's height
  double zoom = 1;
  double scale = 1;
  bool operator==(const PageFit&) const = default;
};
PageFit FitPage(PageSize size, int half_width, int half_height, double user_zoom);

}  // namespace ostrivel
