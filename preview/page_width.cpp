#include "preview/page_width.h"

#include <algorithm>
#include <cmath>

namespace ostrivel {

int ClampPageLength(int length) { return length <= 0 ? 0 : std::clamp(length, kMinPageWidth, kMaxPageWidth); }

PageFit FitPage(PageSize size, int half_width, int half_height, double user_zoom) {
  PageFit fit;
  fit.zoom = user_zoom > 0 ? user_zoom : 1;
  if (size.width <= 0 || half_width <= 0) return fit;
  // A page wider (or taller) than the half at the user's zoom is scaled down to fit it.
  const double wanted_width = size.width * fit.zoom;
  const double wanted_height = size.height > 0 ? size.height * fit.zoom : 0;
  fit.scale = std::min(1.0, half_width / wanted_width);
  if (wanted_height > 0 && half_height > 0) fit.scale = std::min(fit.scale, half_height / wanted_height);
  fit.zoom *= fit.scale;
  // The view is a whole number of pixels: the zoom is set so that it holds exactly the width.
  fit.view_width = std::max(1, static_cast<int>(std::lround(size.width * fit.zoom)));
  fit.zoom = static_cast<double>(fit.view_width) / size.width;
  fit.view_height = size.height > 0 ? std::max(1, static_cast<int>(std::lround(size.height * fit.zoom))) : 0;
  return fit;
}

}  // namespace ostrivel
