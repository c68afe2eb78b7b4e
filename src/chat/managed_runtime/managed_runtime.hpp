#pragma once
// The managed Python runtime's changing operations as the runtime tool sees
// them. The uv bootstrap and the managed CPython install run the runtime
// manager's (src/runtime/runtime_manager/), which also holds the workspace
// records (status, snapshot, ids, dependency lists) callers use directly.
//
// Not built yet: the workspace environment and the dependency syncs. They
// answer the structured error "RUNTIME_UNAVAILABLE" ("not available in this
// build"). A test may put its own operations in with `ScopedRuntimeOperations`.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat::managed_runtime {

inline constexpr std::string_view runtime_unavailable_code = "RUNTIME_UNAVAILABLE";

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
struct RuntimeOperations {
  std::function<std::expected<infra::Json, std::string>(ChatApp&)> ensure_bootstrap;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, std::string_view python_version)> ensure_python;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const std::filesystem::path& workspace,
                                                        std::string_view python_version)>
      ensure_workspace_env;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const SyncRequest&)> plan_sync;
  std::function<std::expected<infra::Json, std::string>(ChatApp&, const SyncRequest&)> apply_sync;
  std::function<std::expected<bool, std::string>(const infra::Json& plan)> workspace_sync_plan_requires_package_install;
};

std::expected<infra::Json, std::string> ensure_bootstrap(ChatApp& app);
std::expected<infra::Json, std::string> ensure_python(ChatApp& app, std::string_view python_version);
std::expected<infra::Json, std::string> ensure_workspace_env(ChatApp& app, const std::filesystem::path& workspace,
                                                             std::string_view python_version);
std::expected<infra::Json, std::string> plan_sync(ChatApp& app, const SyncRequest& request);
std::expected<infra::Json, std::string> apply_sync(ChatApp& app, const SyncRequest& request);
std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const infra::Json& plan);

// Test seam: the operations used while it lives (missing members keep the
// unavailable answer); restores the previous ones after.
class ScopedRuntimeOperations {
 public:
  explicit ScopedRuntimeOperations(RuntimeOperations operations);
  ~ScopedRuntimeOperations();
  ScopedRuntimeOperations(const ScopedRuntimeOperations&) = delete;
  ScopedRuntimeOperations& operator=(const ScopedRuntimeOperations&) = delete;

 private:
  RuntimeOperations previous_;
};

}  // namespace ostrel::chat::managed_runtime
