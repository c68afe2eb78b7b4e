#pragma once
// Where the extracted text of one version of a document lives: the folder
// "document_text/shadow" of the runtime cache, one text file and one record
// file per key. Attachment registration names the text file in advance; the
// read preflight fills it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::tools {

// 16 hex digits of the 64-bit FNV-1a of "path#size#mtime_ms#type".
std::string shadow_cache_key(const std::filesystem::path& path, std::uint64_t size, std::uint64_t mtime_ms,
                             std::string_view type);

// The folder "document_text/shadow" of the runtime cache, created when missing.
std::expected<std::filesystem::path, std::string> shadow_cache_dir();

// (text file, record file) of the entry named by the key.
std::pair<std::filesystem::path, std::filesystem::path> shadow_cache_paths(const std::filesystem::path& dir,
                                                                           std::string_view key);

}  // namespace ostrel::tools
