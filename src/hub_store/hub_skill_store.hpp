#pragma once
// The store of installed hub skills: `hub_skills.json` in the `.state` folder
// of the hub skills folder, the one record of which hub id each installed
// folder came from, its catalogue texts at install time, whether it is enabled
// and when it was installed and changed. Entries are keyed by skill name; a
// lookup by name also accepts an entry stored under another key whose `name`
// matches.
//
// Every operation reads the file afresh under one process-wide lock, so a
// reader never sees a half-applied change and two writers never lose each
// other's change. A store that cannot be read blocks every change and is never
// overwritten; `list_installed` then answers an empty list. An exception that
// escapes a locked operation (a change function that throws) marks the lock,
// and every later locked operation fails with "HUB_STATE_LOCK_POISONED".
//
// Folders are removed only when they lie directly inside the hub skills
// folder, and the recorded `install_dir` is the folder of an entry; an
// id-named folder stands in only for a store written when folders were named
// after the hub id (see `resolve_install_dir`).
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::hub {

struct HubSkillLocalEntry {
  std::string id;
  std::string name;
  std::string intro;
  std::string source;
  std::string remote_status;
  bool enabled = false;
  std::string install_dir;
  std::string installed_at;
  std::string updated_at;

  static constexpr infra::RecordForm form{.name = "HubSkillLocalEntry", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("name", r.name);
    f.defaulted("intro", r.intro);
    f.defaulted("source", r.source);
    f.defaulted("remote_status", r.remote_status);
    f.required("enabled", r.enabled);
    f.required("install_dir", r.install_dir);
    f.required("installed_at", r.installed_at);
    f.required("updated_at", r.updated_at);
  }
};

struct HubSkillsStateStore {
  std::map<std::string, HubSkillLocalEntry> entries;
  std::optional<std::string> updated_at;

  static constexpr infra::RecordForm form{.name = "HubSkillsStateStore", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("entries", r.entries);
    f.nullable("updated_at", r.updated_at);
  }
};

// The store's process-wide lock and its poisoned mark.
struct HubStateIoLock {
  std::mutex mutex;
  bool poisoned = false;
};
HubStateIoLock& hub_state_io_lock();

inline constexpr const char* hub_state_lock_poisoned = "HUB_STATE_LOCK_POISONED";

// Runs `work` under the store lock; an exception escaping it poisons the lock
// and goes on to the caller. `work` returns std::expected<T, std::string>.
template <class Work>
auto with_hub_state_lock(Work&& work) -> decltype(work()) {
  HubStateIoLock& lock = hub_state_io_lock();
  std::lock_guard guard(lock.mutex);
  if (lock.poisoned) return std::unexpected(std::string(hub_state_lock_poisoned));
  try {
    return work();
  } catch (...) {
    lock.poisoned = true;
    throw;
  }
}

struct HubSkillManager {
  std::filesystem::path state_path;  // hub_skills.json
  std::filesystem::path hub_root;    // the hub skills folder

  // The store of the user-data root (the two folders are created on demand);
  // the folder functions' errors unchanged.
  static std::expected<HubSkillManager, std::string> create();
  // A store under /dev/null: every read is empty and every write fails.
  static HubSkillManager new_noop();

  std::expected<HubSkillsStateStore, std::string> read_store() const;
  // The same work without the lock, for callers holding it.
  std::expected<HubSkillsStateStore, std::string> read_store_unlocked() const;
  // Stamps the store's `updated_at` and replaces the file through a
  // temporary file beside it; the error is the system's text alone.
  std::expected<void, std::string> write_store_unlocked(HubSkillsStateStore& store) const;

  // One locked read-modify-write. `change(store)` returns
  // std::expected<T, std::string>; the store is written only when it succeeds.
  // `change` must not call another locked operation.
  template <class Change>
  auto mutate_store(Change&& change) const -> decltype(change(std::declval<HubSkillsStateStore&>())) {
    using Result = decltype(change(std::declval<HubSkillsStateStore&>()));
    return with_hub_state_lock([&]() -> Result {
      auto store = read_store_unlocked();
      if (!store) return std::unexpected(std::move(store.error()));
      auto value = change(*store);
      if (!value) return value;
      if (auto written = write_store_unlocked(*store); !written) return std::unexpected(std::move(written.error()));
      return value;
    });
  }

  // Every entry with `install_dir` replaced by its resolved folder (invalid
  // UTF-8 as U+FFFD); empty on any error.
  std::vector<HubSkillLocalEntry> list_installed() const;

  // Sets one entry's `enabled` and stamps its `updated_at`, even when unchanged.
  std::expected<void, std::string> toggle_skill(const std::string& name, bool enabled) const;
  // Removes every entry with that key or name, then their folders (after the
  // lock; failures to remove are ignored). A failed write removes nothing.
  std::expected<void, std::string> delete_skill(const std::string& name) const;

  // The folder holding an entry's files: the recorded `install_dir`; when
  // nothing exists there, a folder named after the hub id in `hub_root` that
  // no other entry of `store` claims (as its `install_dir` or its `name`).
  std::filesystem::path resolve_install_dir(const HubSkillLocalEntry& entry, const HubSkillsStateStore& store) const;

  // Removes `folder` recursively when it lies directly inside `hub_root`
  // (after resolving links) and is not the `.state` folder; any other path is
  // left alone. Failures are ignored.
  void remove_install_folder(const std::filesystem::path& folder) const;

  // UTC RFC 3339 with "+00:00" and a fraction of 3, 6 or 9 digits when not zero.
  static std::string now();
};

}  // namespace ostrel::hub
