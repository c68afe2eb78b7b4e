#pragma once
// What attachment registration takes of the documents service before it
// arrives: the type label and content kind of a local file judged by its
// name and MIME type (the file is never opened), and where the extracted
// text of a document version will live in the shadow cache. Pure functions
// but `shadow_cache_dir`, which creates the folder (it does not prune yet).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// 16 hex digits of the 64-bit FNV-1a of "path#size#mtime_ms#type".
std::string shadow_cache_key(const std::filesystem::path& path, std::uint64_t size, std::uint64_t mtime_ms,
                             std::string_view type);

// The folder "document_text/shadow" of the runtime cache, created when missing.
std::expected<std::filesystem::path, std::string> shadow_cache_dir();

// (text file, record file) of the entry named by the key.
std::pair<std::filesystem::path, std::filesystem::path> shadow_cache_paths(const std::filesystem::path& dir,
                                                                           std::string_view key);

}  // namespace ostrel::chat
