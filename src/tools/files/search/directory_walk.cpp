#include "tools/files/search/directory_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/files/confined_open.hpp"
#include "tools/files/search/search_threads.hpp"

namespace ostrel::tools {
namespace {

std::filesystem::file_type type_of(const dirent& item, const std::string& path) {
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

// The one place the walk opens a folder: beneath the call's roots, so a link
// swapped in for a folder during the walk cannot list one outside.
DIR* open_folder(const std::string& folder) {
  auto listing = tools::open_tool_folder(folder);
  return listing ? listing->release() : nullptr;
}

using PendingFolder = std::pair<std::string, std::size_t>;

// `folder` / `name` as std::filesystem::path joins them.
std::string child_path(const std::string& folder, const char* name) {
  std::string path;
  path.reserve(folder.size() + 1 + std::strlen(name));
  path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

// Lists one folder: visits its entries and returns the folders to enter next.
std::vector<PendingFolder> list_folder(const PendingFolder& pending, std::optional<std::size_t> max_depth,
                                       std::size_t worker,
                                       const std::function<void(const WalkEntry&, std::size_t)>& visit) {
  std::vector<PendingFolder> folders;
  const auto& [folder, depth] = pending;
  DIR* listing = open_folder(folder);
  if (!listing) return folders;
  const int folder_fd = ::dirfd(listing);
  while (const dirent* item = ::readdir(listing)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    WalkEntry entry{.path = child_path(folder, item->d_name), .depth = depth + 1, .folder_fd = folder_fd};
    entry.name_at = entry.path.size() - std::strlen(item->d_name);
    entry.type = type_of(*item, entry.path);
    if (entry.type == std::filesystem::file_type::none) continue;
    if (entry.type == std::filesystem::file_type::directory && (!max_depth || entry.depth < *max_depth)) {
      folders.emplace_back(entry.path, entry.depth);
    }
    visit(entry, worker);
  }
  ::closedir(listing);
  return folders;
}

// The folders still to list, shared by the workers. The walk is over when none
// is left and no worker is listing one (which could add more).
struct FolderQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PendingFolder> pending;
  std::size_t listing = 0;
};

void walk_worker(FolderQueue& queue, std::optional<std::size_t> max_depth, std::size_t worker,
                 const std::function<void(const WalkEntry&, std::size_t)>& visit) {
  std::unique_lock lock(queue.mutex);
  while (true) {
    queue.changed.wait(lock, [&] { return !queue.pending.empty() || queue.listing == 0; });
    if (queue.pending.empty()) return;
    PendingFolder folder = std::move(queue.pending.back());
    queue.pending.pop_back();
    ++queue.listing;
    lock.unlock();
    std::vector<PendingFolder> found = list_folder(folder, max_depth, worker, visit);
    lock.lock();
    --queue.listing;
    for (auto& next : found) queue.pending.push_back(std::move(next));
    if (!found.empty() || queue.listing == 0) queue.changed.notify_all();
  }
}

}  // namespace

std::expected<void, int> for_each_folder_entry_path(const std::filesystem::path& folder,
                                                    const std::function<void(std::string&& path)>& visit) {
  auto listing = open_tool_folder(folder);
  if (!listing) return std::unexpected(listing.error());
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(listing->get());
    if (!item) {
      if (errno != 0) return std::unexpected(errno);
      return {};
    }
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    visit(child_path(folder.native(), item->d_name));
  }
}

std::expected<std::vector<std::string>, int> folder_entry_paths(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  auto listed = for_each_folder_entry_path(folder, [&](std::string&& path) { paths.push_back(std::move(path)); });
  if (!listed) return std::unexpected(listed.error());
  return paths;
}

void walk_directory(const std::filesystem::path& root, std::optional<std::size_t> max_depth, std::size_t workers,
                    const std::function<void(const WalkEntry&, std::size_t worker)>& visit) {
  if (max_depth && *max_depth == 0) return;
  if (workers <= 1) {
    // An explicit stack rather than recursion: deep trees cannot exhaust the stack.
    std::vector<PendingFolder> pending{{root.native(), 0}};
    while (!pending.empty()) {
      PendingFolder folder = std::move(pending.back());
      pending.pop_back();
      for (auto& next : list_folder(folder, max_depth, 0, visit)) pending.push_back(std::move(next));
    }
    return;
  }
  FolderQueue queue;
  queue.pending.emplace_back(root.native(), 0);
  run_search_workers(workers, [&](std::size_t worker) { walk_worker(queue, max_depth, worker, visit); });
}

bool path_order_less(const std::string& a, const std::string& b) {
  // Comparing byte by byte with "/" below every other byte orders by components:
  // where one component ends before the other, it is the smaller.
  auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1; };
  std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  if (i == common) return a.size() < b.size();
  return rank(a[i]) < rank(b[i]);
}

void sort_in_path_order(std::vector<std::string>& paths) { std::sort(paths.begin(), paths.end(), path_order_less); }

}  // namespace ostrel::tools
