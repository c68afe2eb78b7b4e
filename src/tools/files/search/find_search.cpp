#include "tools/files/search/find_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/search/directory_walk.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/search/glob_pattern.hpp"
#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {
namespace {

std::expected<std::vector<std::filesystem::path>, std::string> candidates(const std::filesystem::path& path,
                                                                          bool recursive,
                                                                          std::uint64_t max_depth) {
  std::vector<std::filesystem::path> found;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    found.push_back(path);
    return found;
  }
  if (max_depth == 0) return found;
  if (recursive) {
    walk_directory(path, static_cast<std::size_t>(max_depth),
                   [&](const WalkEntry& entry) { found.push_back(entry.path); });
    return found;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    found.push_back(it->path());
  }
  if (ec) return std::unexpected(io_error_text(ec));
  return found;
}

}  // namespace

std::expected<infra::Json, std::string> fs_find(const std::filesystem::path& path, std::string_view pattern,
                                                bool recursive, std::uint64_t max_depth) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(fmt::format("Path not found: {}", infra::path_text(path)));
  auto glob = compile_glob(pattern);
  if (!glob) return std::unexpected(fmt::format("Invalid find pattern '{}': {}", pattern, glob.error()));
  auto entries = candidates(path, recursive, max_depth);
  if (!entries) return std::unexpected(entries.error());

  std::vector<std::string> matches;
  infra::Regex::Searcher searcher(glob->regex);
  for (const auto& entry : *entries) {
    // Entries are built as `path` / name / ..., so the relative part is what follows `path`.
    std::string_view relative = entry.native();
    if (entry == path) {
      relative = {};
    } else {
      relative.remove_prefix(std::min(relative.size(), path.native().size()));
      while (relative.starts_with('/')) relative.remove_prefix(1);
    }
    std::uint64_t components = relative.empty() ? 0 : 1 + std::ranges::count(relative, '/');
    if (components > max_depth) continue;
    std::string relative_text = infra::utf8_sanitize(relative);
    std::string_view name = entry.native();
    name = name.substr(name.rfind('/') + 1);
    if (infra::first_utf8_fault(name)) name = {};
    if (searcher.search(relative_text) || searcher.search(name)) matches.push_back(infra::path_text(entry));
  }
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
