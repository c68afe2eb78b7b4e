/*
 * Keeps the list of installed hub skills in one JSON file and finds or removes their folders.
 * Reads go through the hub state lock, and changes go through `mutate_store`, whose callback edits
 * the store in memory and can refuse with an error. Saving replaces the file by rename, so a
 * reader sees either the old list or the new one. Folders are deleted only after the store change
 * has succeeded, and only directly inside the hub root.
 */
#include "hub_store/hub_skill_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "infra/files/beside_target_temps.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::hub {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// Continues after short writes and interrupted calls; success means that every byte was handed to
// the system, not yet that it is on disk.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::string not_found(const std::string& name) { return "HUB_SKILL_NOT_FOUND: " + name; }

// The entry stored under `name`, else the first whose `name` field matches.
HubSkillLocalEntry* find_entry(HubSkillsStateStore& store, const std::string& name) {
  if (auto keyed = store.entries.find(name); keyed != store.entries.end()) return &keyed->second;
  for (auto& [key, entry] : store.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Callers may pass a copy of an entry instead of the one in the store, so the address alone is not
// enough and the identifying fields are compared too.
bool same_entry(const HubSkillLocalEntry& a, const HubSkillLocalEntry& b) {
  return &a == &b || (a.id == b.id && a.name == b.name && a.install_dir == b.install_dir);
}

// A hub id that names exactly one folder inside the hub root.
bool plain_component(const std::string& text) {
  // Refuses "", ".", ".." and anything like "a/b", which would name the root itself, its parent or
  // a deeper folder.
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

}  // namespace

// One lock for the process, shared by all managers, since each may point at the same state file.
HubStateIoLock& hub_state_io_lock() {
  static HubStateIoLock lock;
  return lock;
}

std::expected<HubSkillManager, std::string> HubSkillManager::create() {
  auto hub = infra::hub_skills_dir();
  if (!hub) return std::unexpected(hub.error());
  auto state = infra::hub_skills_state_dir();
  if (!state) return std::unexpected(state.error());
  return HubSkillManager{.state_path = *state / "hub_skills.json", .hub_root = *hub};
}

// Nothing can exist below /dev/null, as it is not a folder: reads find no file and give an empty
// store, and writes fail.
HubSkillManager HubSkillManager::new_noop() {
  return HubSkillManager{.state_path = "/dev/null/hub_skills.json", .hub_root = "/dev/null/.skills"};
}

std::expected<HubSkillsStateStore, std::string> HubSkillManager::read_store() const {
  return with_hub_state_lock([&] { return read_store_unlocked(); });
}

// Takes no lock itself; the caller must hold the hub state lock, as `read_store` does.
std::expected<HubSkillsStateStore, std::string> HubSkillManager::read_store_unlocked() const {
  struct stat info {};
  // Before the first install there is no state file, which reads as an empty store and not as an
  // error.
  if (::stat(state_path.c_str(), &info) != 0) return HubSkillsStateStore{};
  auto bytes = infra::read_own_record_bytes(state_path);
  if (!bytes) return std::unexpected("HUB_STATE_READ_FAILED: " + infra::file_error_text(bytes.error()));
  if (!infra::is_valid_utf8(*bytes)) return std::unexpected(std::string("HUB_STATE_READ_FAILED: stream did not contain valid UTF-8"));
  auto store = infra::read_json_text<HubSkillsStateStore>(*bytes);
  if (!store) return std::unexpected("HUB_STATE_PARSE_FAILED: " + store.error());
  return std::move(*store);
}

std::expected<void, std::string> HubSkillManager::write_store_unlocked(HubSkillsStateStore& store) const {
  // Stamps the caller's store as well, so the copy in memory matches what is written.
  store.updated_at = now();
  const std::string text = infra::json_dump(infra::write_json(store), 2);
  // The temporary sits beside the target because rename replaces a file in one step only within
  // the same filesystem.
  const infra::BesideTargetTemp temp_file(state_path);
  const fs::path& temp = temp_file.path();
  {
    infra::UniqueFd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (!file) return std::unexpected(errno_text(errno));
    auto wrote = write_all(file.get(), text);
    // Flushed before the rename; otherwise a crash could leave the new name pointing at content
    // that never reached the disk.
    if (wrote && ::fsync(file.get()) != 0) wrote = std::unexpected(errno_text(errno));
    if (!wrote) {
      ::unlink(temp.c_str());
      return wrote;
    }
  }
  if (::rename(temp.c_str(), state_path.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(error));
  }
  return {};
}

std::vector<HubSkillLocalEntry> HubSkillManager::list_installed() const {
  auto store = read_store();
  // A store that cannot be read lists as no skills; callers who need the reason use `read_store`.
  if (!store) return {};
  std::vector<HubSkillLocalEntry> entries;
  entries.reserve(store->entries.size());
  for (const auto& [key, entry] : store->entries) {
    HubSkillLocalEntry listed = entry;
    listed.install_dir = infra::utf8_sanitize(resolve_install_dir(entry, *store).native());
    entries.push_back(std::move(listed));
  }
  return entries;
}

std::expected<void, std::string> HubSkillManager::toggle_skill(const std::string& name, bool enabled) const {
  return mutate_store([&](HubSkillsStateStore& store) -> std::expected<void, std::string> {
    // Points into the store being edited, so the changes below are saved with it. The skill's
    // folder is not touched.
    HubSkillLocalEntry* entry = find_entry(store, name);
    if (!entry) return std::unexpected(not_found(name));
    entry->enabled = enabled;
    entry->updated_at = now();
    return {};
  });
}

std::expected<void, std::string> HubSkillManager::delete_skill(const std::string& name) const {
  auto folders = mutate_store([&](HubSkillsStateStore& store) -> std::expected<std::vector<fs::path>, std::string> {
    std::vector<fs::path> removed;
    for (const auto& [key, entry] : store.entries) {
      // Resolved while all entries are still present, since the fallback folder depends on what
      // the others claim. Both key and name are compared, so more than one entry may go.
      if (key == name || entry.name == name) removed.push_back(resolve_install_dir(entry, store));
    }
    if (removed.empty()) return std::unexpected(not_found(name));
    std::erase_if(store.entries, [&](const auto& item) { return item.first == name || item.second.name == name; });
    return removed;
  });
  if (!folders) return std::unexpected(std::move(folders.error()));
  // Runs after the store change: a failed save leaves the folders alone, and a folder that cannot
  // be removed does not bring the entry back.
  for (const auto& folder : *folders) remove_install_folder(folder);
  return {};
}

// Prefers the recorded path and falls back to the folder named after the id only when the recorded
// one is gone. For id a1 with a missing folder, <hub root>/a1 is used if it exists, unless another
// entry is named a1 or records that same folder. In every other case the recorded path comes back,
// even though it may not exist.
fs::path HubSkillManager::resolve_install_dir(const HubSkillLocalEntry& entry, const HubSkillsStateStore& store) const {
  const fs::path recorded(entry.install_dir);
  std::error_code ec;
  if (fs::exists(recorded, ec) || !plain_component(entry.id)) return recorded;
  const fs::path candidate = hub_root / entry.id;
  if (!fs::exists(candidate, ec)) return recorded;
  const fs::path wanted = candidate.lexically_normal();
  for (const auto& [key, other] : store.entries) {
    // The entry must not count as its own rival, or its own name or path could rule out the
    // fallback.
    if (same_entry(other, entry)) continue;
    if (other.name == entry.id || fs::path(other.install_dir).lexically_normal() == wanted) return recorded;
  }
  return candidate;
}

// The last guard before a recursive delete, as the path may come from the state file. Failures are
// silent and leave the folder in place.
void HubSkillManager::remove_install_folder(const fs::path& folder) const {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(hub_root, ec);
  if (ec || root.empty()) return;
  // Links are resolved first, so a link in the hub root that leads elsewhere gets a different
  // parent and is left alone. The same test refuses the root itself and anything deeper: <hub
  // root>/x passes, <hub root>/x/y does not.
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  if (ec || resolved.parent_path() != root) return;
  const fs::path name = resolved.filename();
  if (name.empty() || name == "." || name == ".." || name == ".state") return;
  fs::remove_all(resolved, ec);
}

std::string HubSkillManager::now() { return infra::format_rfc3339(infra::now()); }

}  // namespace ostrel::hub
