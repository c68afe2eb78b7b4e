/*
 * Draws the icon by testing sample points of each pixel against a ring and a dot, and stores the
 * share of hits as the pixel's alpha. The result is computed once and then shared.
 */
#include "shell/gtk/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel::shell {
namespace {

// Coverage of a pixel by a shape, sampled 4 x 4 so the edges are smooth.
template <class Inside>
double coverage(int x, int y, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      // The samples lie at offsets 0.125, 0.375, 0.625 and 0.875, symmetric within the pixel.
      if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
    }
  }
  return hits / 16.0;
}

WindowIconPixels draw_icon() {
  constexpr double centre = kWindowIconSize / 2.0;
  constexpr double outer = 14.5, inner = 10.5, dot = 5.5;
  WindowIconPixels pixels{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      double alpha = coverage(x, y, [&](double px, double py) {
        double r = std::hypot(px - centre, py - centre);
        return (r <= outer && r >= inner) || r <= dot;
      });
      auto* p = &pixels[(y * kWindowIconSize + x) * 4];
      p[0] = 0x07;  // the interface's brand blue, #0764e9
      p[1] = 0x64;
      p[2] = 0xe9;
      // Adding 0.5 rounds to nearest: 8 of 16 hits give 127.5, stored as 128.
      p[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    }
  }
  return pixels;
}

}  // namespace

const WindowIconPixels& default_window_icon() {
  static const WindowIconPixels pixels = draw_icon();
  return pixels;
}

}  // namespace ostrel::shell
