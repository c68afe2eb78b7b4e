#pragma once
// A PowerPoint presentation as Markdown, whole: slides in order, image links
// naming the picture's file inside the presentation.
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// {"content", "content_kind": "pptx", "extracted_text", "file_path",
//  "file_type": "pptx", "lines", "slide_count"} and the window record; or
// "pptx_parse_failed: ..." / "pptx_render_failed: ...".
std::expected<infra::Json, std::string> read_pptx(const std::filesystem::path& path);

}  // namespace ostrel::tools
