/*
 * Looks image types up in one fixed table, by MIME type or by file extension. Both lookups
 * normalise their input and return a pointer to a row of the static table, or null when nothing
 * matches. The inference functions build on them: they take the extension from a path, find its
 * row and give its MIME type only if the row's flag allows that use.
 */
#include "infra/image_types.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {

namespace {

// Extension of the path's file name (after its last dot), without the dot.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // A name such as ".png" counts as a stem without an extension and gives nothing. "photo." has
  // the extension ".", which becomes an empty string here that no row matches.
  if (extension.empty()) return std::nullopt;
  return extension.substr(1);
}

}  // namespace

std::span<const ImageCapability> image_capabilities() {
  // Static, because callers keep pointers to the rows and a span over them.
  static const std::array<ImageCapability, 7> table{{
      {"png", "image/png", true, true},
      {"jpg", "image/jpeg", true, true},
      {"jpeg", "image/jpeg", true, true},
      {"gif", "image/gif", true, true},
      {"webp", "image/webp", true, true},
      {"bmp", "image/bmp", true, true},
      {"svg", "image/svg+xml", true, false},
  }};
  return table;
}

const ImageCapability* capability_from_mime(std::string_view mime_type) {
  std::string_view trimmed = trim_whitespace(mime_type);
  if (trimmed.empty()) return nullptr;
  std::string mime = ascii_lowercase(trimmed);
  if (!mime.starts_with("image/")) return nullptr;
  if (mime == "image/jpg") mime = "image/jpeg";
  // The first row with the MIME type: "image/jpeg" gives "jpg", not "jpeg".
  for (const ImageCapability& row : image_capabilities()) {
    if (row.mime_type == mime) return &row;
  }
  return nullptr;
}

const ImageCapability* capability_from_extension(std::string_view extension) {
  std::string_view trimmed = trim_whitespace(extension);
  // Text that is empty or only dots has no first other character and matches nothing.
  std::size_t first = trimmed.find_first_not_of('.');
  if (first == std::string_view::npos) return nullptr;
  std::string wanted = ascii_lowercase(trimmed.substr(first));
  for (const ImageCapability& row : image_capabilities()) {
    if (row.extension == wanted) return &row;
  }
  return nullptr;
}

std::optional<std::string> infer_vision_input_mime_type(const std::filesystem::path& path,
                                                        std::optional<std::string_view> declared_mime_type) {
  if (declared_mime_type) {
    const ImageCapability* declared = capability_from_mime(*declared_mime_type);
    // An unknown declared type ends the search even if the path has a usable extension. A known
    // type without vision support falls through to the path: "image/svg+xml" with "a.png" gives
    // "image/png", with "a.svg" nothing.
    if (!declared) return std::nullopt;
    if (declared->vision_input_supported) return declared->mime_type;
  }
  auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  const ImageCapability* row = capability_from_extension(*extension);
  if (!row || !row->vision_input_supported) return std::nullopt;
  return row->mime_type;
}

std::optional<std::string> preview_image_mime_from_path(const std::filesystem::path& path) {
  auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  const ImageCapability* row = capability_from_extension(*extension);
  if (!row || !row->preview_supported) return std::nullopt;
  return row->mime_type;
}

std::optional<std::string> preview_image_mime_from_path_or_url(std::string_view path_or_url) {
  std::string_view text = trim_whitespace(path_or_url);
  if (text.empty()) return std::nullopt;
  // Without a '#' or '?', find gives npos and substr keeps the whole text. "a.png?v=1#x" becomes
  // "a.png", so the extension is read from the path alone.
  text = text.substr(0, text.find('#'));
  text = text.substr(0, text.find('?'));
  return preview_image_mime_from_path(std::filesystem::path(text));
}

}  // namespace ostrel::infra
