#pragma once
// Syncing a workspace's runtime onto the shared system Python: the spec (the
// recorded lists merged with the requested ones, refused entries, the
// requirements text and its compiled preview), the plan that records nothing,
// the apply that ensures the shared runtime and records the spec and the
// active state, and the ensure that reuses a matching healthy record. Each
// counts itself as a runtime activity and schedules the janitor on success.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"

namespace ostrel::runtime {

struct WorkspaceSyncSpec {
  WorkspaceRuntimePaths paths;
  ResolvedSyncSpec spec;
};

// An unreadable manifest counts as none; recorded dependencies are kept.
std::expected<WorkspaceSyncSpec, std::string> resolve_sync_spec(const std::filesystem::path& workspace,
                                                                const std::vector<std::string>& direct,
                                                                const std::vector<std::string>& skill);

// The spec from the record alone; any recorded file that cannot be read fails.
std::expected<ResolvedSyncSpec, std::string> resolve_workspace_sync_spec_for_ensure(
    const WorkspaceRuntimePaths& paths);

std::expected<RuntimeSyncPlan, std::string> plan_sync(const std::filesystem::path& workspace,
                                                      std::string_view python_version,
                                                      const std::vector<std::string>& direct,
                                                      const std::vector<std::string>& skill);

std::expected<RuntimeApplyReceipt, std::string> apply_sync(const std::filesystem::path& workspace,
                                                           std::string_view python_version,
                                                           const std::vector<std::string>& direct,
                                                           const std::vector<std::string>& skill);

// "ready" when the healthy record already matches, else synced: "created".
std::expected<WorkspaceEnvStatus, std::string> ensure_workspace_env(const std::filesystem::path& workspace,
                                                                    std::string_view python_version);

}  // namespace ostrel::runtime
