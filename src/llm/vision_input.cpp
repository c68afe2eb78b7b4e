/*
 * Builds the user text of an image analysis and finds an image's MIME type without fetching or
 * decoding the image, so a type taken from the URL is only as good as its extension.
 */
#include "llm/vision_input.hpp"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

std::string build_multimodal_user_prompt(std::string_view instruction) {
  std::string_view trimmed = infra::trim_whitespace(instruction);
  if (trimmed.empty()) trimmed = "No explicit instruction provided.";
  return fmt::format(
      "User instruction:\n{}\n\nAnalyze the attached image(s). Provide a compact, task-oriented summary for a "
      "downstream chat model.",
      trimmed);
}

std::optional<std::string> resolve_vision_input_mime(const VisionInput& image) {
  // A given type is returned unchecked, even one the table below lacks.
  if (image.mime_type) return image.mime_type;
  auto url = infra::parse_url(image.url);
  if (!url) return std::nullopt;
  std::string_view path = url->raw_path;
  while (path.ends_with('/')) path.remove_suffix(1);
  // The path "/a/Photo.JPG/" has lost its last slash by now and gives "Photo.JPG", which ends as
  // "image/jpeg".
  std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = segment.rfind('.');
  // A name like ".png" has no stem and gives none; "photo." passes with an empty extension that
  // matches no entry.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension = infra::ascii_lowercase(segment.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
  }};
  for (const auto& [known, mime] : kTypes) {
    if (extension == known) return std::string(mime);
  }
  return std::nullopt;
}

}  // namespace ostrel::llm
