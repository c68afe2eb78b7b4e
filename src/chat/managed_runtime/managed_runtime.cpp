#include "chat/managed_runtime/managed_runtime.hpp"

#include <mutex>

#include <fmt/core.h>

#include "llm/structured_tool_error.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"

namespace ostrel::chat::managed_runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

std::mutex& operations_mutex() {
  static std::mutex mutex;
  return mutex;
}

RuntimeOperations& installed_operations() {
  static RuntimeOperations operations;
  return operations;
}

template <class Member>
auto installed(Member member) {
  std::lock_guard lock(operations_mutex());
  return installed_operations().*member;
}

std::unexpected<std::string> unavailable(std::string_view operation) {
  return std::unexpected(llm::structured_runtime_error_with_extra(
      runtime_unavailable_code,
      fmt::format("The managed Python runtime is not available in this build, so '{}' cannot run.", operation),
      "Use the runtime tool's status or freeze action; installs and syncs need a build with the managed runtime.",
      Json{{"operation", std::string(operation)}}));
}

}  // namespace

std::expected<bool, std::string> managed_python_available(std::string_view version) {
  return runtime::managed_python_available(version);
}

std::expected<Json, std::string> ensure_bootstrap(ChatApp& app) {
  if (auto op = installed(&RuntimeOperations::ensure_bootstrap)) return op(app);
  auto status = runtime::ensure_bootstrap();
  if (!status) return std::unexpected(status.error());
  return Json(infra::write_json(*status));
}

std::expected<Json, std::string> ensure_python(ChatApp& app, std::string_view python_version) {
  if (auto op = installed(&RuntimeOperations::ensure_python)) return op(app, python_version);
  auto status = runtime::ensure_python(python_version);
  if (!status) return std::unexpected(status.error());
  return Json(infra::write_json(*status));
}

std::expected<Json, std::string> ensure_workspace_env(ChatApp& app, const fs::path& workspace,
                                                      std::string_view python_version) {
  if (auto op = installed(&RuntimeOperations::ensure_workspace_env)) return op(app, workspace, python_version);
  return unavailable("ensure_workspace_env");
}

std::expected<Json, std::string> plan_sync(ChatApp& app, const SyncRequest& request) {
  if (auto op = installed(&RuntimeOperations::plan_sync)) return op(app, request);
  return unavailable("plan_sync");
}

std::expected<Json, std::string> apply_sync(ChatApp& app, const SyncRequest& request) {
  if (auto op = installed(&RuntimeOperations::apply_sync)) return op(app, request);
  return unavailable("apply_sync");
}

std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const Json& plan) {
  if (auto op = installed(&RuntimeOperations::workspace_sync_plan_requires_package_install)) return op(plan);
  return unavailable("workspace_sync_plan_requires_package_install");
}

ScopedRuntimeOperations::ScopedRuntimeOperations(RuntimeOperations operations) {
  std::lock_guard lock(operations_mutex());
  previous_ = std::exchange(installed_operations(), std::move(operations));
}

ScopedRuntimeOperations::~ScopedRuntimeOperations() {
  std::lock_guard lock(operations_mutex());
  installed_operations() = std::move(previous_);
}

}  // namespace ostrel::chat::managed_runtime
