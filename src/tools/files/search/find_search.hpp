#pragma once
// `find` of the files tool: paths under a folder whose path relative to the
// folder, or whose file name, matches a glob (see glob_pattern.hpp). Files,
// folders and links alike, sorted by byte order: the first of them within the
// listing bound (listing_bound.hpp), all of them counted.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/files/search/listing_bound.hpp"

namespace ostrel::tools {

// `max_depth` 0 finds nothing in a folder; depth 1 is the folder's own entries.
std::expected<infra::Json, std::string> fs_find(const std::filesystem::path& path, std::string_view pattern,
                                                bool recursive, std::uint64_t max_depth, ListingBound bound = {});

}  // namespace ostrel::tools
