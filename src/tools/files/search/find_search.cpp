#include "tools/files/search/find_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/search/directory_walk.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/search/glob_pattern.hpp"
#include "tools/files/search/listing_bound.hpp"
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

// The first matches in byte order that fit the bound, and how many matched
// in all. What is kept is always the beginning of the sorted matches seen so
// far: a match is kept while the bound allows, and past it the last kept are
// let go, so each match left out comes after every one kept. The kept become
// a heap only once the bound is reached, so a search within it sorts once.
class FirstMatches {
 public:
  explicit FirstMatches(ListingBound bound) : bound_(bound) {}

  void add(std::string path) {
    ++total_;
    if (!heap_ && kept_.size() < bound_.entries && path.size() <= bound_.bytes - bytes_) {
      bytes_ += path.size();
      kept_.push_back(std::move(path));
      return;
    }
    if (!heap_) {
      std::ranges::make_heap(kept_);
      heap_ = true;
    }
    if (cut_ && !(path < first_left_out_)) return;
    bytes_ += path.size();
    kept_.push_back(std::move(path));
    std::ranges::push_heap(kept_);
    while (!kept_.empty() && (kept_.size() > bound_.entries || bytes_ > bound_.bytes)) {
      std::ranges::pop_heap(kept_);
      bytes_ -= kept_.back().size();
      first_left_out_ = std::move(kept_.back());
      kept_.pop_back();
      cut_ = true;
    }
  }

  std::uint64_t total() const { return total_; }
  bool cut() const { return cut_; }

  // The kept matches, sorted, duplicates removed (and no longer counted).
  std::vector<std::string> take_sorted() {
    if (heap_) {
      std::ranges::sort_heap(kept_);
    } else {
      std::ranges::sort(kept_);
    }
    const auto duplicates = std::ranges::unique(kept_);
    total_ -= static_cast<std::uint64_t>(duplicates.size());
    kept_.erase(duplicates.begin(), duplicates.end());
    return std::move(kept_);
  }

 private:
  ListingBound bound_;
  std::vector<std::string> kept_;  // once `heap_`, a heap with the last in byte order on top
  bool heap_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t total_ = 0;
  bool cut_ = false;
  std::string first_left_out_;
};

// A recursive walk's matches are handed over to the shared list in batches,
// so its lock is taken once for many.
constexpr std::size_t kMatchBatch = 256;

// The matching paths under (or at) `path`, as text, added to `matches`.
std::expected<void, std::string> add_matching_paths(const std::filesystem::path& path, const GlobPattern& glob,
                                                    bool recursive, std::uint64_t max_depth, FirstMatches& matches) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    infra::Regex::Searcher searcher(glob.regex);
    if (entry_matches(path.native(), path, max_depth, searcher)) matches.add(infra::path_text(path));
    return {};
  }
  if (max_depth == 0) return {};
  if (recursive) {
    std::size_t workers = search_thread_count(std::numeric_limits<std::size_t>::max());
    std::mutex shared;
    std::vector<std::vector<std::string>> batches(workers);
    std::vector<std::unique_ptr<infra::Regex::Searcher>> searchers;
    for (std::size_t i = 0; i < workers; ++i) searchers.push_back(std::make_unique<infra::Regex::Searcher>(glob.regex));
    const auto hand_over = [&](std::vector<std::string>& batch) {
      std::lock_guard lock(shared);
      for (std::string& found : batch) matches.add(std::move(found));
      batch.clear();
    };
    walk_directory(path, static_cast<std::size_t>(max_depth), workers, [&](const WalkEntry& entry, std::size_t worker) {
      if (!entry_matches(entry.path, path, max_depth, *searchers[worker])) return;
      batches[worker].push_back(infra::utf8_sanitize(entry.path));
      if (batches[worker].size() == kMatchBatch) hand_over(batches[worker]);
    });
    for (auto& batch : batches) hand_over(batch);
    return {};
  }
  infra::Regex::Searcher searcher(glob.regex);
  auto listed = for_each_folder_entry_path(path, [&](std::string&& entry) {
    if (entry_matches(entry, path, max_depth, searcher)) matches.add(infra::path_text(entry));
  });
  if (!listed) return std::unexpected(tool_path_error_text(path, listed.error()));
  return {};
}

}  // namespace

std::expected<infra::Json, std::string> fs_find(const std::filesystem::path& path, std::string_view pattern,
                                                bool recursive, std::uint64_t max_depth, ListingBound bound) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(fmt::format("Path not found: {}", infra::path_text(path)));
  auto glob = compile_glob(pattern);
  if (!glob) return std::unexpected(fmt::format("Invalid find pattern '{}': {}", pattern, glob.error()));
  FirstMatches found(bound);
  if (auto added = add_matching_paths(path, *glob, recursive, max_depth, found); !added)
    return std::unexpected(added.error());
  std::vector<std::string> sorted = found.take_sorted();

  infra::Json result = infra::Json::object();
  result["pattern"] = std::string(pattern);
  result["base"] = infra::path_text(path);
  result["recursive"] = recursive;
  result["max_depth"] = max_depth;
  result["count"] = sorted.size();
  put_listing_extent(result, bound, sorted.size(), found.total(), found.cut(), "matching paths (in byte order)",
                     "To see the others, find in a folder further down, with a narrower pattern or a smaller "
                     "max_depth.");
  infra::Json& listed = result["matches"] = infra::Json::array();
  for (std::string& match : sorted) listed.push_back(std::move(match));
  return result;
}

}  // namespace ostrel::tools
