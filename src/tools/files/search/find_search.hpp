#pragma once
// `find` of the files tool: paths under a folder whose path relative to the
// folder, or whose file name, matches a glob (see glob_pattern.hpp). Files,
// folders and links alike; all matches are returned, sorted by byte order.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `max_depth` 0 finds nothing in a folder; depth 1 is the folder's own entries.
std::expected<infra::Json, std::string> fs_find(const std::filesystem::path& path, std::string_view pattern,
                                                bool recursive, std::uint64_t max_depth);

}  // namespace ostrel::tools
