#pragma once
// Walks a folder tree for grep and find: every entry, hidden ones included,
// no ignore files read, symbolic links listed but never followed. Entries and
// folders that cannot be read are skipped. Folders are listed by several
// threads at once (see search_threads.hpp).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tools {

struct WalkEntry {
  std::string path;                    // the folder's path text, "/", the entry's name
  std::size_t depth = 0;               // 1 for the root's own entries
  std::filesystem::file_type type{};  // the entry's own type (a link is a link)
  // The folder holding the entry, opened beneath the call's roots and open
  // while `visit` runs, and the entry's name in it (the end of `path`): for
  // infra::open_entry_in_folder.
  int folder_fd = -1;
  std::size_t name_at = 0;

  std::string_view name() const { return std::string_view(path).substr(name_at); }
};

// The paths of one folder's entries ("." and ".." left out), the folder
// opened beneath the call's roots. The error is errno.
std::expected<std::vector<std::string>, int> folder_entry_paths(const std::filesystem::path& folder);
// The same paths one by one, none kept.
std::expected<void, int> for_each_folder_entry_path(const std::filesystem::path& folder,
                                                    const std::function<void(std::string&& path)>& visit);

// Visits the entries under `root` (the root itself excluded) down to
// `max_depth` (unlimited when none), in no particular order. `visit` runs on
// up to `workers` threads at once and is told which one (0 .. workers-1), so
// each can keep its own results.
void walk_directory(const std::filesystem::path& root, std::optional<std::size_t> max_depth, std::size_t workers,
                    const std::function<void(const WalkEntry&, std::size_t worker)>& visit);

// Whether `a` comes before `b` in the order below.
bool path_order_less(const std::string& a, const std::string& b);
// Sorts paths built as above in the order std::filesystem::path compares
// them (component by component), without parsing them into components.
void sort_in_path_order(std::vector<std::string>& paths);

}  // namespace ostrel::tools
