#pragma once
// The image types the system knows: one fixed table with the MIME type each
// is sent or served under, and whether it may be previewed or sent to a vision
// model. Read-only; safe on any thread.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::infra {

struct ImageCapability {
  std::string extension;  // lower case, without a dot
  std::string mime_type;
  bool preview_supported = false;
  bool vision_input_supported = false;
};

// png, jpg, jpeg, gif, webp, bmp, svg - in this order; the rows live for the
// whole process.
std::span<const ImageCapability> image_capabilities();

// Trimmed, case-insensitive, whole match; "image/jpg" counts as "image/jpeg"
// and "image/jpeg" gives the "jpg" row. Parameters (";...") never match.
const ImageCapability* capability_from_mime(std::string_view mime_type);

// Trimmed, leading dots dropped, case-insensitive ("..PNG" finds "png").
const ImageCapability* capability_from_extension(std::string_view extension);

// The MIME type to declare when sending the image to a vision model: the
// declared type when it is a known vision type, the path's extension when the
// declared type is known but not usable as vision input (or none is given).
// An unknown declared type gives nothing.
std::optional<std::string> infer_vision_input_mime_type(
    const std::filesystem::path& path, std::optional<std::string_view> declared_mime_type = std::nullopt);

// The MIME type under which a file may be previewed, by its extension.
std::optional<std::string> preview_image_mime_from_path(const std::filesystem::path& path);

// As above for a path or URL; the query and fragment are ignored.
std::optional<std::string> preview_image_mime_from_path_or_url(std::string_view path_or_url);

}  // namespace ostrel::infra
