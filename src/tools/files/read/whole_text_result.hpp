#pragma once
// The result object of a reader that returns a whole document at once: its
// text under "content" and "extracted_text", its path, its kind, its line count
// under "lines" and a window record covering every line.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/files/read/file_lines.hpp"

namespace ostrel::tools {

// {"content", "extracted_text", "file_path", "file_type", "content_kind",
//  "lines"} and the window record (all lines returned, nothing more).
infra::Json whole_text_result(const std::filesystem::path& path, std::string_view kind, std::string text);

}  // namespace ostrel::tools
