#pragma once
// Listing and metadata without reading contents: `ls` lists one folder (or
// describes one file), `tree` outlines a folder down to a depth, `stat`
// reports one path. They work on a resolved path and see no handles. Each
// first examines the path with links followed and fails with
// "Path not found: {}" when it cannot; later I/O failures give the I/O error
// text. Names and paths are shown as UTF-8 with invalid bytes replaced.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"
#include "tools/files/search/listing_bound.hpp"

namespace ostrel::tools {

// {"count", "entries": [{"modified", "name", "size", "type"}], "path",
// "total_count", "truncated"}. Entries come in the order the system returns
// them, hidden ones included, the first of them within the listing bound
// (listing_bound.hpp, a name's bytes its text), all of them counted; a link is
// a "file". Fails as a whole on the first entry it cannot read.
std::expected<infra::Json, std::string> fs_ls(const std::filesystem::path& path, ListingBound bound = {});

// {"count", "total_count", "tree", "truncated"}: the path, then one line per
// entry down to `max_depth`, indented two spaces per level, folders ending in
// "/", as many lines as the listing bound takes (a line's bytes its text);
// `count` is the lines below the path, `total_count` every entry down to the
// depth. Links below the root are not entered; what cannot be read is left
// out.
std::expected<infra::Json, std::string> fs_tree(const std::filesystem::path& path, std::uint64_t max_depth,
                                                ListingBound bound = {});

// {"created", "is_dir", "is_file", "modified", "path", "readonly", "size"}.
std::expected<infra::Json, std::string> fs_stat(const std::filesystem::path& path);

}  // namespace ostrel::tools
