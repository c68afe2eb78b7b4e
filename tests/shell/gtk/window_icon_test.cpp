// The compiled-in window icon: straight RGBA, the mark opaque, the corners clear.
#include <gtest/gtest.h>

#include "shell/gtk/window_icon.hpp"

namespace {

using ostrel::shell::default_window_icon;
using ostrel::shell::kWindowIconSize;

int alpha_at(int x, int y) { return default_window_icon()[(y * kWindowIconSize + x) * 4 + 3]; }

TEST(WindowIcon, IsThirtyTwoSquareRgbaWithAnOpaqueMarkAndClearCorners) {
  EXPECT_EQ(default_window_icon().size(), 4096u);
  EXPECT_EQ(alpha_at(0, 0), 0);
  EXPECT_EQ(alpha_at(31, 31), 0);
  EXPECT_EQ(alpha_at(16, 16), 255);  // the dot
  EXPECT_EQ(alpha_at(16, 3), 255);   // the ring
  EXPECT_EQ(alpha_at(16, 8), 0);     // the gap between them
}

}  // namespace
