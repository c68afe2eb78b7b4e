/*
 * Walks a folder tree and hands each entry to `visit`, a folder before its contents; folders that
 * cannot be opened are skipped.
 */
#include "tools/files/directory_walk.hpp"

#include <system_error>
#include <vector>

namespace ostrel::tools {

void walk_directory(const std::filesystem::path& root, std::optional<std::size_t> max_depth,
                    const std::function<void(const WalkEntry&)>& visit) {
  if (max_depth && *max_depth == 0) return;
  // An explicit stack rather than recursion: deep trees cannot exhaust the stack.
  std::vector<std::pair<std::filesystem::path, std::size_t>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [folder, depth] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) continue;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      WalkEntry entry{.path = it->path(), .depth = depth + 1};
      std::error_code type_ec;
      // The type is that of the entry itself, so a link to a folder counts as a link and is not
      // entered, which keeps link cycles from looping.
      entry.type = it->symlink_status(type_ec).type();
      if (type_ec) continue;
      // With a `max_depth` of 1, the root's entries have depth 1 and are visited, but none is
      // entered.
      if (entry.type == std::filesystem::file_type::directory && (!max_depth || entry.depth < *max_depth)) {
        pending.emplace_back(entry.path, entry.depth);
      }
      visit(entry);
    }
  }
}

}  // namespace ostrel::tools
