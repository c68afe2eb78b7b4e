#pragma once
// The picture an Office output file (docx, xlsx, pptx) already carries among
// its document properties, pulled out of the package, kept in the session's
// hidden ".output_thumbnails" folder under a key of the file's canonical
// path, size and time, and answered as a data URL. Nothing is rendered: a
// file without an embedded thumbnail has none.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/session_images.hpp"

namespace ostrel::runtime::session_outputs {

inline constexpr std::uint64_t output_thumbnail_max_bytes = 5242880;
inline constexpr std::string_view output_thumbnails_folder = ".output_thumbnails";

// 32 lower-case hex digits: the first 16 bytes of SHA-256 over the path text,
// the size and the time in milliseconds (8 bytes little-endian each).
std::string output_thumbnail_cache_key(std::string_view canonical_path, std::uint64_t size_bytes,
                                       std::uint64_t modified_ms);

// The session's output file's thumbnail, or the failure's text. The part is
// always read from the package; a cache file is reused only when it holds as
// many bytes as the part, else it is written again (atomically).
std::expected<LocalImagePreview, std::string> read_session_output_thumbnail_preview(std::string_view session_id,
                                                                                     std::string_view path);

// A cached png/jpg/jpeg file as a preview: at most 5 MiB, not empty.
std::expected<LocalImagePreview, std::string> local_image_preview_from_path(const std::filesystem::path& path);

}  // namespace ostrel::runtime::session_outputs
