#pragma once
// What attachment registration takes of the documents service before it
// arrives: the type label and content kind of a local file judged by its
// name and MIME type (the file is never opened), and where the extracted
// text of a document version will live in the shadow cache (owned by the
// files tool's read preflight). Pure functions.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/files/office/document_shadow_cache.hpp"

namespace ostrel::chat {

// The path's extension, ASCII lower case; empty when none or not UTF-8.
std::string supported_attachment_extension(const std::filesystem::path& path);

// "text", "document" or "skill_package": by extension first, then by MIME type.
std::optional<std::string> infer_attachment_content_kind(const std::filesystem::path& path,
                                                         const std::optional<std::string>& mime_type);

// The extension when there is one, else a label for a known MIME type.
std::optional<std::string> infer_attachment_original_type(const std::filesystem::path& path,
                                                          const std::optional<std::string>& mime_type);

// One of the nine readable types (md, txt, csv, json, pdf, xls, docx, xlsx,
// pptx) by extension, then by the declared type; else the original type,
// which callers check themselves.
std::optional<std::string> resolve_supported_attachment_type(const std::filesystem::path& path,
                                                             const std::optional<std::string>& declared_type,
                                                             const std::optional<std::string>& mime_type);

// Where the extracted text of a document version lives (the read preflight's cache).
using tools::shadow_cache_dir;
using tools::shadow_cache_key;
using tools::shadow_cache_paths;

}  // namespace ostrel::chat
