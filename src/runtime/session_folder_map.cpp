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

void remember_surveyed_session_folders(const fs::path& sessions_dir, const SessionFolderSurvey& survey,
                                       std::uint64_t surveyed_at) {
  FolderMap& shared = folder_map();
  std::lock_guard lock(shared.mutex);
  FolderMap& map = map_of(shared, sessions_dir);
  auto changed_since_survey = [&](const std::string& id) {
    auto found = map.changed_at.find(id);
    return found != map.changed_at.end() && found->second > surveyed_at;
  };
  std::erase_if(map.folders_by_id, [&](const auto& item) {
    return !survey.by_owner.contains(item.first) && !changed_since_survey(item.first);
  });
  for (const auto& [id, indexes] : survey.by_owner) {
    if (changed_since_survey(id)) continue;
    std::vector<fs::path> folders;
    folders.reserve(indexes.size());
    for (std::size_t index : indexes) folders.push_back(survey.folders[index].path);
    map.folders_by_id[id] = std::move(folders);
  }
}

}  // namespace ostrel::runtime
