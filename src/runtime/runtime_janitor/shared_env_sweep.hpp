#pragma once
// The extended scope's sweep of the shared workspace environments in
// runtime/shared-envs/workspace: workspaces on equal dependency sets are
// repointed to the newest healthy environment of their group; environments a
// workspace uses or a `locks/<key>.lock` folder names are protected; of the
// rest the five newest stay, and older ones go by count, by the size budget
// (judged on the starting total) and by age.
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"

namespace ostrel::runtime {

inline constexpr std::size_t shared_env_kept_newest = 5;
inline constexpr std::uint64_t shared_env_count_limit = 9;
inline constexpr std::uint64_t shared_env_budget_bytes = 1610612736ull;         // judged on the starting total
inline constexpr std::uint64_t shared_env_budget_target_bytes = 1073741824ull;  // removed down to this
inline constexpr std::uint64_t shared_env_max_age_secs = 1209600;

// One workspace's reference to a shared environment.
struct ActiveSharedRuntimeRef {
  std::filesystem::path active_json_path;
  ActiveRuntimeState state;
  std::string shared_env_key;  // the environment's folder name
  std::string dependency_fingerprint;
};

// The shared-mode `active.json` files of the workspaces, in listing order: the
// key as stored, else the last component of `shared_env_path`, else of
// `env_path`. A record that cannot be read or parsed fails it.
std::expected<std::vector<ActiveSharedRuntimeRef>, std::string> collect_active_shared_runtime_refs(
    const std::filesystem::path& workspaces_dir);

// The keys of `locks/<key>.lock` folders and of every shared reference.
std::expected<std::set<std::string>, std::string> collect_protected_shared_env_keys(const JanitorPaths& paths);

std::expected<SweepCount, std::string> prune_shared_workspace_envs(infra::SystemTime now, const JanitorPaths& paths,
                                                                   const std::set<std::string>& protected_keys);

std::expected<SweepCount, std::string> sweep_shared_workspace_envs(infra::SystemTime now, const JanitorPaths& paths);

}  // namespace ostrel::runtime
