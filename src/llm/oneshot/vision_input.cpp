/*
 * Finds an image's MIME type: a given type wins, otherwise the extension in the URL path is looked
 * up in a small table. The image is neither fetched nor inspected.
 */
#include "llm/oneshot/vision_input.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::llm {

namespace {

// Trailing slashes go first, so "/a/photo.png/" gives "photo.png"; a path of slashes alone gives
// an empty view.
std::string_view last_non_empty_segment(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> resolve_vision_input_mime(const VisionInput& image) {
  if (image.mime_type) return image.mime_type;
  auto parts = infra::parse_url(image.url);
  if (!parts) return std::nullopt;
  // The segment is a view into parts, which must stay alive while it is used.
  auto segment = last_non_empty_segment(parts->encoded_path);
  auto dot = segment.rfind('.');
  // A segment whose only dot leads it (".png") has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // The last dot counts: "photo.min.JPG" gives "jpg" and so image/jpeg, while "photo." gives an
  // empty extension that matches nothing.
  auto extension = infra::ascii_lowercase(segment.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
  }};
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace ostrel::llm
