/*
 * Sweeps the shared environments in three steps: it moves workspaces with equal dependencies onto
 * one environment, gathers the keys still in use, then removes unprotected folders. The order
 * matters, because a repointed workspace stops protecting its old environment, which can then go
 * in the same run. The steps share their result through the active.json files on disk, which are
 * read again after the repointing. A listing, record, write or removal error is returned at once
 * and leaves earlier changes in place.
 */
#include "runtime/runtime_janitor/shared_env_sweep.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_janitor/janitor_files.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/shared_workspace_env.hpp"
#include "runtime/runtime_manager/uv_command.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// What this sweep reads of a shared environment's manifest.
struct SharedEnvRevision {
  std::string revision;

  static constexpr infra::RecordForm form{.name = "SharedEnvRevision"};
  static void describe(auto& f, auto& r) { f.required("revision", r.revision); }
};

// A lookup error counts as absent, and so does a dangling symbolic link, because the link is
// followed.
bool env_path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_folder_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// "/srv/envs/ab12" gives "ab12". When this gives none, the collector leaves the workspace out of
// its references.
std::optional<std::string> usable_component(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string last = fs::path(*path).filename().string();
  if (!infra::is_valid_utf8(last) || infra::is_all_whitespace(last)) return std::nullopt;
  return last;
}

// The existence tests come first, so no process starts for an environment without an interpreter.
// Any failing step, a missing uv included, means unhealthy rather than an error; without uv no
// group finds a canonical environment and nothing is repointed.
bool environment_is_healthy(const fs::path& env) {
  const fs::path python = env / "bin" / "python";
  if (!env_path_exists(python)) return false;
  auto uv_dir = runtime_uv_dir();
  if (!uv_dir || !env_path_exists(*uv_dir / "uv")) return false;
  auto cache = infra::runtime_cache_dir();
  if (!cache) return false;
  auto command = uv_command(*uv_dir / "uv", {"pip", "check", "--python", infra::path_text(python)}, env, *cache);
  if (!command) return false;
  auto ran = run_uv_command(*command);
  if (!ran || ran->status.exit_code != 0) return false;
  return validate_shared_workspace_env_packages_from_dir(env).has_value();
}

// A missing manifest gives an empty revision, which repoint then writes into the records; one that
// exists but cannot be read or parsed is an error.
std::expected<std::string, std::string> canonical_revision(const fs::path& env) {
  const fs::path manifest = env / "manifest.json";
  if (!env_path_exists(manifest)) return std::string();
  auto text = infra::read_own_record_to_string(manifest);
  if (!text) return std::unexpected(text.error());
  auto read = infra::read_json_text<SharedEnvRevision>(*text);
  if (!read) return std::unexpected(read.error());
  return read->revision;
}

// The record with the canonical environment's six fields; every other member kept.
std::expected<void, std::string> repoint(const ActiveSharedRuntimeRef& ref, const std::string& key, const fs::path& env,
                                         const std::string& revision) {
  // The file is parsed again instead of being rebuilt from ref.state, so members the typed record
  // does not hold survive. synced_at is left alone, so the workspace keeps its own place in later
  // sorts.
  auto text = infra::read_own_record_to_string(ref.active_json_path);
  if (!text) return std::unexpected(text.error());
  auto record = infra::parse_ordered_json_limited(*text);
  if (!record) return std::unexpected(record.error());
  if (!record->is_object()) return std::unexpected(std::string("invalid type: expected an ActiveRuntimeState object"));
  const std::string folder = infra::path_text(env);
  (*record)["revision"] = revision;
  (*record)["env_path"] = folder;
  (*record)["python_path"] = infra::path_text(env / "bin" / "python");
  (*record)["runtime_mode"] = "workspace_shared";
  (*record)["shared_env_key"] = key;
  (*record)["shared_env_path"] = folder;
  return atomic_write_text(ref.active_json_path, infra::json_dump(*record, 2));
}

// For references synced at 30, 20 and 10 where the environment of 30 is unhealthy and that of 20
// healthy, the one of 20 becomes canonical and the other two records are rewritten to it. A group
// without a healthy environment stays as it is.
std::expected<void, std::string> consolidate(const JanitorPaths& paths) {
  auto refs = collect_active_shared_runtime_refs(paths.workspaces_dir);
  if (!refs) return std::unexpected(refs.error());
  std::map<std::string, std::vector<ActiveSharedRuntimeRef>> groups;
  for (auto& ref : *refs) groups[ref.dependency_fingerprint].push_back(std::move(ref));
  for (auto& [fingerprint, group] : groups) {
    // Dropped before the size test, references to a vanished folder can neither be chosen nor
    // repointed: one live and one dangling reference make a group of one, which is skipped.
    std::erase_if(group, [&](const ActiveSharedRuntimeRef& ref) {
      return !env_path_exists(paths.shared_envs_dir / ref.shared_env_key);
    });
    // This counts references, not distinct environments; two workspaces already on the same one
    // pass, and the loop below then rewrites nothing.
    if (group.size() < 2) continue;
    std::ranges::sort(group, [](const ActiveSharedRuntimeRef& a, const ActiveSharedRuntimeRef& b) {
      if (a.state.synced_at != b.state.synced_at) return a.state.synced_at > b.state.synced_at;
      // The key breaks ties, so the choice does not depend on listing order.
      return a.shared_env_key < b.shared_env_key;
    });
    // Each check may run a uv process; find_if stops at the first healthy environment and leaves
    // the rest untested.
    const auto canonical = std::ranges::find_if(group, [&](const ActiveSharedRuntimeRef& ref) {
      return environment_is_healthy(paths.shared_envs_dir / ref.shared_env_key);
    });
    if (canonical == group.end()) continue;
    const std::string key = canonical->shared_env_key;
    const fs::path env = paths.shared_envs_dir / key;
    auto revision = canonical_revision(env);
    if (!revision) return std::unexpected(revision.error());
    for (const auto& ref : group) {
      if (ref.shared_env_key == key) continue;
      if (auto written = repoint(ref, key, env, *revision); !written) return std::unexpected(written.error());
    }
  }
  return {};
}

// lstat reads a symbolic link's own time, not its target's.
std::expected<infra::SystemTime, std::string> entry_modified_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return infra::SystemTime(std::chrono::duration_cast<infra::SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

// An unreadable record has to fail the call: if it were skipped, its environment would lose
// protection and could be pruned.
std::expected<std::vector<ActiveSharedRuntimeRef>, std::string> collect_active_shared_runtime_refs(
    const fs::path& workspaces_dir) {
  std::vector<ActiveSharedRuntimeRef> refs;
  if (!env_path_exists(workspaces_dir)) return refs;
  auto entries = list_folder_entries(workspaces_dir);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const fs::path active = entry / "active.json";
    if (!env_path_exists(active)) continue;
    auto text = infra::read_own_record_to_string(active);
    if (!text) return std::unexpected(text.error());
    auto state = infra::read_json_text<ActiveRuntimeState>(*text);
    if (!state) return std::unexpected(state.error());
    if (canonical_workspace_runtime_mode(state->runtime_mode) != "workspace_shared") continue;
    std::optional<std::string> key;
    // A stored key is taken untrimmed. The fallback tries one path only: env_path is used when
    // shared_env_path is absent, not when its last component is unusable.
    if (state->shared_env_key && !infra::is_all_whitespace(*state->shared_env_key)) key = *state->shared_env_key;
    else key = usable_component(state->shared_env_path ? state->shared_env_path : std::optional(state->env_path));
    if (!key) continue;
    // Computed before the state is moved into the reference, since the move may empty
    // synced_dependencies.
    std::string fingerprint = shared_env_dependency_fingerprint_for_values(state->synced_dependencies);
    refs.push_back({.active_json_path = active,
                    .state = std::move(*state),
                    .shared_env_key = std::move(*key),
                    .dependency_fingerprint = std::move(fingerprint)});
  }
  return refs;
}

std::expected<std::set<std::string>, std::string> collect_protected_shared_env_keys(const JanitorPaths& paths) {
  std::set<std::string> keys;
  if (env_path_exists(paths.locks_dir)) {
    auto entries = list_folder_entries(paths.locks_dir);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
      const std::string name = entry.filename().string();
      // Only folders count as locks. "ab12.lock" protects "ab12"; a bare ".lock" has five
      // characters and is passed over.
      if (!is_folder_following_links(entry) || !infra::is_valid_utf8(name) || name.size() <= 5 ||
          !name.ends_with(".lock"))
        continue;
      const std::string key = name.substr(0, name.size() - 5);
      if (!infra::is_all_whitespace(key)) keys.insert(key);
    }
  }
  auto refs = collect_active_shared_runtime_refs(paths.workspaces_dir);
  if (!refs) return std::unexpected(refs.error());
  for (const auto& ref : *refs) keys.insert(ref.shared_env_key);
  return keys;
}

// Everything is measured before anything is removed, so an entry with an invalid name or an
// unreadable size fails the call with all folders still in place.
std::expected<SweepCount, std::string> prune_shared_workspace_envs(infra::SystemTime now, const JanitorPaths& paths,
                                                                   const std::set<std::string>& protected_keys) {
  SweepCount count;
  auto listing = list_folder_entries(paths.shared_envs_dir);
  if (!listing) return std::unexpected(listing.error());
  struct Entry {
    std::string key;
    fs::path path;
    infra::SystemTime modified;
    std::uint64_t size_bytes;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  for (const auto& path : *listing) {
    if (!is_folder_following_links(path)) continue;
    const std::string name = path.filename().native();
    if (!infra::is_valid_utf8(name))
      return std::unexpected(fmt::format("RUNTIME_JANITOR_INVALID_ENV_KEY: {}", infra::path_text(path)));
    auto modified = entry_modified_at(path);
    if (!modified) return std::unexpected(modified.error());
    auto size = path_disk_usage(path);
    if (!size) return std::unexpected(size.error());
    // Protected folders count towards the total and the entry count too, so the limits can stay
    // exceeded when those folders alone fill them.
    total = saturating_add_bytes(total, *size);
    entries.push_back({name, path, *modified, *size});
  }
  std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.key < b.key;
  });
  std::vector<Entry> candidates;
  std::size_t kept = 0;
  for (const auto& entry : entries) {
    // Protected entries take none of the kept places: with 3 protected and 7 others, the 5 newest
    // others stay and 2 become candidates.
    if (protected_keys.contains(entry.key)) continue;
    if (kept < shared_env_kept_newest) ++kept;
    else candidates.push_back(entry);
  }
  // Oldest first now, so the count and size limits are met by giving up the oldest folders.
  std::ranges::sort(candidates, [](const Entry& a, const Entry& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.key < b.key;
  });
  std::uint64_t remaining_count = entries.size();
  std::uint64_t remaining_bytes = total;
  const bool over_budget = total > shared_env_budget_bytes;
  // The remaining figures shrink with each removal. With 10 small, recent, unprotected folders
  // there are 5 candidates: the first goes at 10, the second at 9, and the third stays at 8. By
  // size, a starting total of 1200000000 bytes removes nothing, though it is above the target.
  for (const auto& candidate : candidates) {
    bool goes = remaining_count >= shared_env_count_limit ||
                (over_budget && remaining_bytes > shared_env_budget_target_bytes);
    // A folder dated after `now` has no age and can go only by count or size. The bound is
    // inclusive: exactly 1209600 seconds, 14 days, is old enough.
    if (!goes && candidate.modified <= now &&
        std::chrono::duration_cast<std::chrono::seconds>(now - candidate.modified).count() >=
            static_cast<std::int64_t>(shared_env_max_age_secs))
      goes = true;
    if (!goes) continue;
    // On failure the error replaces the count, so earlier removals go unreported.
    if (auto removed = remove_path(candidate.path); !removed) return std::unexpected(removed.error());
    remaining_count = remaining_count > 0 ? remaining_count - 1 : 0;
    remaining_bytes = remaining_bytes > candidate.size_bytes ? remaining_bytes - candidate.size_bytes : 0;
    count.reclaimed_bytes = saturating_add_bytes(count.reclaimed_bytes, candidate.size_bytes);
    count.removed += 1;
  }
  return count;
}

std::expected<SweepCount, std::string> sweep_shared_workspace_envs(infra::SystemTime now, const JanitorPaths& paths) {
  // Without this folder the records are not repointed either.
  if (!env_path_exists(paths.shared_envs_dir)) return SweepCount{};
  if (auto consolidated = consolidate(paths); !consolidated) return std::unexpected(consolidated.error());
  auto keys = collect_protected_shared_env_keys(paths);
  if (!keys) return std::unexpected(keys.error());
  return prune_shared_workspace_envs(now, paths, *keys);
}

}  // namespace ostrel::runtime
