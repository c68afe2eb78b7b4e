#pragma once
// A presentation's pictures, written once into the session under
// "pptx_images/<key>" (the key: FNV-1a of the presentation's path), and the
// Markdown image links of its text pointed at that folder's handle.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/files/office/pptx_document.hpp"

namespace ostrel::tools {

// The image handle ("@session/pptx_images/<key>"), none when the presentation
// has no pictures, or an error ("pptx_image_parse_failed: ",
// "pptx_image_dir_failed: ", "pptx_image_write_failed: "). Files already in
// the folder are kept, never rewritten.
std::expected<std::optional<std::string>, std::string> extract_pptx_images_to_session(
    const std::filesystem::path& presentation, const std::filesystem::path& session_dir);

// The writing half of the above, for pictures already read.
std::expected<std::optional<std::string>, std::string> write_pptx_images_to_session(
    const std::filesystem::path& presentation, const std::filesystem::path& session_dir,
    const std::vector<PptxImage>& images);

// Points every bare link target of "content" ("](image1.png)") at the handle;
// targets that are empty, contain "/" or begin with "http" stay.
void rewrite_result_pptx_image_refs(infra::Json& result, std::string_view handle);

}  // namespace ostrel::tools
