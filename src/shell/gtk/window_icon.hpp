#pragma once
// The default window icon: 32 x 32 pixels of straight RGBA, rows top to
// bottom (4096 bytes), drawn once from code so no image file is read at run
// time. The mark is the interface's own: a brand-blue ring around a dot.
#include <array>
#include <cstdint>

namespace ostrel::shell {

inline constexpr int kWindowIconSize = 32;

using WindowIconPixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

const WindowIconPixels& default_window_icon();

}  // namespace ostrel::shell
