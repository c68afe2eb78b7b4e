#pragma once
// The managed Python runtime as the runtime tool and the runtime approval see
// it, before the runtime manager arrives.
//
// The workspace records (status, snapshot, ids, dependency lists) are the
// runtime manager's (src/runtime/runtime_manager/); callers use them there.
//
// The uv bootstrap and the managed CPython install are the runtime manager's
// (src/runtime/runtime_manager/). Not built yet: the operations that build
// environments or sync packages. They answer the structured error
// "RUNTIME_UNAVAILABLE" ("not available in this build"). A test may put its
// own operations in with `ScopedRuntimeOperations`.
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
