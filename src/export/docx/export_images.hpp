#pragma once
// Pictures for the Word export: PNG, JPEG and WebP bytes decoded and written
// again as PNG. The header is read first, so an image that declares more than
// 40 megapixels or more than 16,384 pixels on a side is refused before any
// pixel memory is taken; so is anything that is no such image (an HTML error
// page, SVG, GIF, a truncated file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::chat_export {

inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
inline constexpr std::uint32_t kMaxPictureSide = 16'384;

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png;
};

// None when the bytes are not a picture this export reads, or too large.
std::optional<PngPicture> decode_picture_as_png(std::string_view bytes);

}  // namespace ostrel::chat_export
