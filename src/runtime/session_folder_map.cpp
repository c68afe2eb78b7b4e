#include "runtime/session_folder_map.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

struct FolderMap {
  std::mutex mutex;
  fs::path sessions_dir;  // the folder the map is about; another one starts it afresh
  std::unordered_map<std::string, std::vector<fs::path>> folders_by_id;
  std::uint64_t generation = 0;
  std::unordered_map<std::string, std::uint64_t> changed_at;
};

FolderMap& folder_map() {
  static auto* map = new FolderMap();  // never destroyed
  return *map;
}

// With the map's lock held: the map, emptied first when it was about another folder.
FolderMap& map_of(FolderMap& map, const fs::path& sessions_dir) {
  if (map.sessions_dir != sessions_dir) {
    map.sessions_dir = sessions_dir;
    map.folders_by_id.clear();
    map.changed_at.clear();
    ++map.generation;
  }
  return map;
}

}  // namespace

std::optional<std::vector<fs::path>> remembered_session_folders(const fs::path& sessions_dir, std::string_view id) {
  FolderMap& shared = folder_map();
  std::lock_guard lock(shared.mutex);
  FolderMap& map = map_of(shared, sessions_dir);
  auto found = map.folders_by_id.find(std::string(id));
  if (found == map.folders_by_id.end()) return std::nullopt;
  return found->second;
}

void remember_session_folders(const fs::path& sessions_dir, std::string_view id, std::vector<fs::path> folders) {
  FolderMap& shared = folder_map();
  std::lock_guard lock(shared.mutex);
  FolderMap& map = map_of(shared, sessions_dir);
  std::string key(id);
  map.changed_at[key] = ++map.generation;
  if (folders.empty()) {
    map.folders_by_id.erase(key);
  } else {
    map.folders_by_id[std::move(key)] = std::move(folders);
  }
}

std::uint64_t session_folder_map_generation(const fs::path& sessions_dir) {
  FolderMap& shared = folder_map();
  std::lock_guard lock(shared.mutex);
  return map_of(shared, sessions_dir).generation;
}

void remember_surveyed_session_folders(const fs::path& sessions_dir, SessionFolderSurvey survey,
                                       std::uint64_t surveyed_at) {
  // Built without the lock, which look-ups wait for.
  std::unordered_map<std::string, std::vector<fs::path>> surveyed;
  surveyed.reserve(survey.by_owner.size());
  for (const auto& [id, indexes] : survey.by_owner) {
    std::vector<fs::path> folders;
    folders.reserve(indexes.size());
    for (std::size_t index : indexes) folders.push_back(std::move(survey.folders[index].path));
    surveyed.emplace(id, std::move(folders));
  }
  FolderMap& shared = folder_map();
  std::unique_lock lock(shared.mutex);
  FolderMap& map = map_of(shared, sessions_dir);
  // Ids remembered or forgotten while the survey ran keep what they have now.
  for (const auto& [id, changed] : map.changed_at) {
    if (changed <= surveyed_at) continue;
    if (auto now = map.folders_by_id.find(id); now != map.folders_by_id.end()) {
      surveyed[id] = now->second;
    } else {
      surveyed.erase(id);
    }
  }
  map.folders_by_id.swap(surveyed);
  lock.unlock();  // the old map is freed without the lock
}

}  // namespace ostrel::runtime
