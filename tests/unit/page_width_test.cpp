#include "preview/page_width.h"

#include <gtest/gtest.h>

namespace ostrivel {
namespace {

TEST(PageWidth, TheViewGetsExactlyTheWidthAskedForScaledDownOnlyToFitTheHalf) {
  const struct {
    PageSize size;
    int half_width, half_height;
    double user_zoom;
    PageFit expected;
  } cases[] = {
      {{0, 0}, 400, 500, 1.0, {0, 0, 1.0, 1.0}},          // 自适应: the half's own size
      {{0, 0}, 400, 500, 1.5, {0, 0, 1.5, 1.0}},
      {{390, 0}, 400, 500, 1.0, {390, 0, 1.0, 1.0}},      // narrower: a centred frame
      {{390, 844}, 400, 500, 1.0, {231, 500, 231.0 / 390, 500.0 / 844}},  // too tall: fits the height
      {{1920, 0}, 480, 500, 1.0, {480, 0, 0.25, 0.25}},   // wider: scaled down
      {{390, 0}, 500, 500, 2.0, {500, 0, 500.0 / 390, 500.0 / 780}},  // the user's zoom on top
  };
  for (const auto& c : cases) {
    const PageFit fit = FitPage(c.size, c.half_width, c.half_height, c.user_zoom);
    EXPECT_EQ(fit.view_width, c.expected.view_width) << c.size.width;
    EXPECT_EQ(fit.view_height, c.expected.view_height) << c.size.width;
    EXPECT_NEAR(fit.zoom, c.expected.zoom, 0.003) << c.size.width;
    EXPECT_NEAR(fit.scale, c.expected.scale, 0.003) << c.size.width;
    // The page's viewport is exactly the width asked for.
    if (c.size.width > 0) EXPECT_NEAR(fit.view_width / fit.zoom, c.size.width, 1e-9);
  }
  EXPECT_EQ(ClampPageLength(0), 0);
  EXPECT_EQ(ClampPageLength(-5), 0);
  EXPECT_EQ(ClampPageLength(50), kMinPageWidth);
  EXPECT_EQ(ClampPageLength(100000), kMaxPageWidth);
}

}  // namespace
}  // namespace ostrivel
