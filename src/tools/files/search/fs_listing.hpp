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

namespace ostrel::tools {

// {"count", "entries": [{"modified", "name", "size", "type"}], "path"}. Entries
// come in the order the system returns them, hidden ones included; a link is
// a "file". Fails as a whole on the first entry it cannot read.
std::expected<infra::Json, std::string> fs_ls(const std::filesystem::path& path);

// {"count", "tree"}: the path, then one line per entry down to `max_depth`,
// indented two spaces per level, folders ending in "/". Links below the root
// are not entered; what cannot be read is left out.
std::expected<infra::Json, std::string> fs_tree(const std::filesystem::path& path, std::uint64_t max_depth);

// {"created", "is_dir", "is_file", "modified", "path", "readonly", "size"}.
std::expected<infra::Json, std::string> fs_stat(const std::filesystem::path& path);

}  // namespace ostrel::tools
