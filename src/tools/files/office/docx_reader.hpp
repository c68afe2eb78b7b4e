#pragma once
// The text of a Word document: every text-like element of word/document.xml
// (names ending in "t": w:t, w:delText, w:instrText, and w:document itself)
// becomes its own line. No windows: the whole text at once.
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// {"content", "content_kind": "word", "extracted_text", "file_path",
//  "file_type": "word", "lines"} and the window record; or the error text of
// the file, the archive, "specified file not found in archive" or the XML.
std::expected<infra::Json, std::string> read_docx(const std::filesystem::path& path);

}  // namespace ostrel::tools
