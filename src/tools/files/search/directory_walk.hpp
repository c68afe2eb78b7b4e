#pragma once
// Walks a folder tree for grep and find: every entry, hidden ones included,
// no ignore files read, symbolic links listed but never followed. Entries and
// folders that cannot be read are skipped.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace ostrel::tools {

struct WalkEntry {
  std::filesystem::path path;
  std::size_t depth = 0;               // 1 for the root's own entries
  std::filesystem::file_type type{};  // the entry's own type (a link is a link)
};

// Visits the entries under `root` (the root itself excluded) down to
// `max_depth` (unlimited when none), in no particular order.
void walk_directory(const std::filesystem::path& root, std::optional<std::size_t> max_depth,
                    const std::function<void(const WalkEntry&)>& visit);

}  // namespace ostrel::tools
