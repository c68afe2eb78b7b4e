#include "tools/files/search/find_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/search/directory_walk.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/search/glob_pattern.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/search/search_threads.hpp"

namespace ostrel::tools {
namespace {

// Whether `entry`, found under `base`, matches: by its path relative to `base`
// or by its file name, within `max_depth` components.
bool entry_matches(std::string_view entry, const std::filesystem::path& base, std::uint64_t max_depth,
                   infra::Regex::Searcher& searcher) {
  // Entries are built as `base` / name / ..., so the relative part is what follows `base`.
  std::string_view relative = entry;
  if (entry == base.native()) {
    relative = {};
  } else {
    relative.remove_prefix(std::min(relative.size(), base.native().size()));
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
  std::uint64_t components = relative.empty() ? 0 : 1 + std::ranges::count(relative, '/');
  if (components > max_depth) return false;
  std::string_view name = entry;
  name = name.substr(name.rfind('/') + 1);
  if (infra::first_utf8_fault(name)) name = {};
  if (!infra::first_utf8_fault(relative)) return searcher.search(relative) || searcher.search(name);
  return searcher.search(infra::utf8_sanitize(relative)) || searcher.search(name);
}

// The matching paths under (or at) `path`, as text, in no particular order.
std::expected<std::vector<std::string>, std::string> matching_paths(const std::filesystem::path& path,
                                                                    const GlobPattern& glob, bool recursive,
                                                                    std::uint64_t max_depth) {
  std::vector<std::string> found;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    infra::Regex::Searcher searcher(glob.regex);
    if (entry_matches(path.native(), path, max_depth, searcher)) found.push_back(infra::path_text(path));
    return found;
  }
  if (max_depth == 0) return found;
  if (recursive) {
    std::size_t workers = search_thread_count(std::numeric_limits<std::size_t>::max());
    std::vector<std::vector<std::string>> per_worker(workers);
    std::vector<std::unique_ptr<infra::Regex::Searcher>> searchers;
    for (std::size_t i = 0; i < workers; ++i) searchers.push_back(std::make_unique<infra::Regex::Searcher>(glob.regex));
    walk_directory(path, static_cast<std::size_t>(max_depth), workers, [&](const WalkEntry& entry, std::size_t worker) {
      if (entry_matches(entry.path, path, max_depth, *searchers[worker])) {
        per_worker[worker].push_back(infra::utf8_sanitize(entry.path));
      }
    });
    for (auto& part : per_worker) {
      found.insert(found.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return found;
  }
  infra::Regex::Searcher searcher(glob.regex);
  auto entries = folder_entry_paths(path);
  if (!entries) return std::unexpected(tool_path_error_text(path, entries.error()));
  for (const std::string& entry : *entries) {
    if (entry_matches(entry, path, max_depth, searcher)) found.push_back(infra::path_text(entry));
  }
  return found;
}

}  // namespace

std::expected<infra::Json, std::string> fs_find(const std::filesystem::path& path, std::string_view pattern,
                                                bool recursive, std::uint64_t max_depth) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(fmt::format("Path not found: {}", infra::path_text(path)));
  auto glob = compile_glob(pattern);
  if (!glob) return std::unexpected(fmt::format("Invalid find pattern '{}': {}", pattern, glob.error()));
  auto found = matching_paths(path, *glob, recursive, max_depth);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string>& matches = *found;
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());

  infra::Json result = infra::Json::object();
  result["pattern"] = std::string(pattern);
  result["base"] = infra::path_text(path);
  result["recursive"] = recursive;
  result["max_depth"] = max_depth;
  result["count"] = matches.size();
  result["matches"] = std::move(matches);
  return result;
}

}  // namespace ostrel::tools
