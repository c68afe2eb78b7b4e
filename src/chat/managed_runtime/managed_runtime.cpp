/*
 * Forwards the chat layer's managed Python operations to the runtime manager and translates
 * between its records and JSON. Results go out as JSON with error texts passed on unchanged, and a
 * sync plan that comes back as JSON is rebuilt into the manager's record before it is judged. The
 * functions keep no state, and the ChatApp parameter is not used by them.
 */
#include "chat/managed_runtime/managed_runtime.hpp"

#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"

namespace ostrel::chat::managed_runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// Shared by the operations whose record is serialised with write_json; an error passes through
// with its text untouched.
template <class Record>
std::expected<Json, std::string> as_json(std::expected<Record, std::string> record) {
  if (!record) return std::unexpected(record.error());
  return Json(infra::write_json(*record));
}

}  // namespace

std::expected<bool, std::string> managed_python_available(std::string_view version) {
  return runtime::managed_python_available(version);
}

std::expected<Json, std::string> ensure_bootstrap(ChatApp&) { return as_json(runtime::ensure_bootstrap()); }

std::expected<Json, std::string> ensure_python(ChatApp&, std::string_view python_version) {
  return as_json(runtime::ensure_python(python_version));
}

std::expected<Json, std::string> ensure_workspace_env(ChatApp&, const fs::path& workspace,
                                                      std::string_view python_version) {
  return as_json(runtime::ensure_workspace_env(workspace, python_version));
}

// Unlike the other operations, the plan produces its own JSON through to_json, so it does not go
// through as_json.
std::expected<Json, std::string> plan_sync(ChatApp&, const SyncRequest& request) {
  auto plan = runtime::plan_sync(request.workspace, request.python_version, request.dependencies,
                                 request.skill_dependencies);
  if (!plan) return std::unexpected(plan.error());
  return plan->to_json();
}

std::expected<Json, std::string> apply_sync(ChatApp&, const SyncRequest& request) {
  return as_json(runtime::apply_sync(request.workspace, request.python_version, request.dependencies,
                                     request.skill_dependencies));
}

std::expected<bool, std::string> workspace_sync_plan_requires_package_install(const Json& plan) {
  // The empty default stands in for a missing key only; the plan has to be an object, and a text
  // member that is present has to hold text.
  const auto text = [&](const char* key) { return plan.value(key, std::string()); };
  // A missing or non-array member becomes an empty list, while the elements of an array have to be
  // strings.
  const auto list = [&](const char* key) {
    const auto member = plan.find(key);
    return member != plan.end() && member->is_array() ? member->get<std::vector<std::string>>()
                                                      : std::vector<std::string>{};
  };
  // Keys are matched by name, and one that is not found leaves its field empty without an error.
  // Renaming a key where the plan is written therefore needs the same change here.
  return runtime::workspace_sync_plan_requires_package_install(
      {.workspace_id = text("workspace_id"),
       .workspace_path = text("workspace_path"),
       .python_version = text("python_version"),
       .direct_dependencies = list("direct_dependencies"),
       .skill_dependencies = list("skill_dependencies"),
       .combined_dependencies = list("combined_dependencies"),
       .requirements_in_preview = text("requirements_in_preview"),
       .requirements_txt_preview = text("requirements_txt_preview")});
}

}  // namespace ostrel::chat::managed_runtime
