#pragma once
// The managed Python runtime's changing operations as the runtime tool sees
// them: the runtime manager's (src/runtime/runtime_manager/) uv bootstrap,
// managed CPython install, workspace environment and dependency syncs, with
// their records as JSON. The manager also holds the workspace records
// (status, snapshot, ids, dependency lists) callers use directly.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat::managed_runtime {

// Whether runtime/python holds a build of the version (the runtime manager's search).
std::expected<bool, std::string> managed_python_available(std::string_view version);

// What a sync is asked for.
struct SyncRequest {
  std::filesystem::path workspace;
  std::vector<std::string> dependencies;
  std::vector<std::string> skill_dependencies;
  std::string python_version;
};

// The runtime manager's changing operations; each answers its status record
// as JSON or an error text.
std::expected<infra::Json, std::string> ensure_bootstrap(ChatApp& app);
std::expected<infra::Json, std::string> ensure_python(ChatApp& app, std::string_view python_version);
std::expected<infra::Json, std::string> ensure_workspace_env(ChatApp& app, const std::filesystem::path& workspace,
                                                             std::string_view python_version);
std::expected<infra::Json, std::string> plan_sync(ChatApp& app, const SyncRequest& request);
std::expected<infra::Json, std::string> apply_sync(ChatApp& app, const SyncRequest& request);
std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const infra::Json& plan);

}  // namespace ostrel::chat::managed_runtime
