#include "tools/files/search/directory_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace ostrel::tools {
namespace {

std::filesystem::file_type type_of(const dirent& item, const std::filesystem::path& path) {
  using std::filesystem::file_type;
  switch (item.d_type) {
    case DT_REG: return file_type::regular;
    case DT_DIR: return file_type::directory;
    case DT_LNK: return file_type::symlink;
    case DT_FIFO: return file_type::fifo;
    case DT_SOCK: return file_type::socket;
    case DT_CHR: return file_type::character;
    case DT_BLK: return file_type::block;
    default: break;
  }
  // File systems that do not report the type in the listing.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return file_type::none;
  if (S_ISREG(info.st_mode)) return file_type::regular;
  if (S_ISDIR(info.st_mode)) return file_type::directory;
  if (S_ISLNK(info.st_mode)) return file_type::symlink;
  return file_type::unknown;
}

}  // namespace

void walk_directory(const std::filesystem::path& root, std::optional<std::size_t> max_depth,
                    const std::function<void(const WalkEntry&)>& visit) {
  if (max_depth && *max_depth == 0) return;
  // An explicit stack rather than recursion: deep trees cannot exhaust the stack.
  std::vector<std::pair<std::filesystem::path, std::size_t>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [folder, depth] = std::move(pending.back());
    pending.pop_back();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) continue;
    while (const dirent* item = ::readdir(listing)) {
      if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
      WalkEntry entry{.path = folder / item->d_name, .depth = depth + 1};
      entry.type = type_of(*item, entry.path);
      if (entry.type == std::filesystem::file_type::none) continue;
      if (entry.type == std::filesystem::file_type::directory && (!max_depth || entry.depth < *max_depth)) {
        pending.emplace_back(entry.path, entry.depth);
      }
      visit(entry);
    }
    ::closedir(listing);
  }
}

}  // namespace ostrel::tools
