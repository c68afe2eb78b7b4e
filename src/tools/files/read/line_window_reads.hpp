#pragma once
// `head` and `tail` of the files tool: a window of lines of a text file. Both
// stream the whole file (to count its lines) and hold only the window's lines,
// at most files_read_window_bytes of them.
// Results carry path, content_kind "text", content (the lines joined by bare
// line feeds), lines, range ("first-last", "0-0" when empty) and the read
// window record; head also carries the offset it was asked for.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Lines with 0-based index offset .. offset + count - 1, as many of them as
// the window holds.
std::expected<infra::Json, std::string> fs_head(const std::filesystem::path& path, std::uint64_t count,
                                                std::uint64_t offset);

// The last `count` lines, as many of them as the window holds.
std::expected<infra::Json, std::string> fs_tail(const std::filesystem::path& path, std::uint64_t count);

}  // namespace ostrel::tools
