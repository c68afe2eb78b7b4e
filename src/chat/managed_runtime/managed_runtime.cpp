#include "chat/managed_runtime/managed_runtime.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"

namespace ostrel::chat::managed_runtime {

namespace fs = std::filesystem;
using infra::Json;
using infra::OrderedJson;

namespace {

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The last component in lower-case ASCII letters and digits, every other run
// of characters as one "-"; "workspace" when nothing is left.
std::string workspace_slug(const fs::path& canonical) {
  const std::string name = canonical.filename().native();
  std::string slug;
  if (!infra::first_utf8_fault(name)) {
    for (char c : name) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        slug += c;
      } else if (c >= 'A' && c <= 'Z') {
        slug += infra::ascii_lower(c);
      } else if (slug.empty() || slug.back() != '-') {
        slug += '-';
      }
    }
  }
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "workspace";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

// Null when the file is missing; its text, or the read error.
std::expected<Json, std::string> optional_text_file(const fs::path& path) {
  if (!path_exists(path)) return Json(nullptr);
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  if (auto fault = infra::first_utf8_fault(*text)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return Json(std::move(*text));
}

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

std::vector<std::string> merge_dependency_lists(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second) {
  std::vector<std::string> merged;
  auto take = [&](const std::string& entry) {
    const std::string_view trimmed = infra::trim_whitespace(entry);
    if (trimmed.empty()) return;
    std::string candidate = runtime::canonical_package_name(trimmed).value_or(std::string(trimmed));
    const bool taken = std::ranges::any_of(
        merged, [&](const std::string& kept) { return infra::equals_ignore_ascii_case(kept, candidate); });
    if (!taken) merged.push_back(std::move(candidate));
  };
  for (const auto& entry : first) take(entry);
  for (const auto& entry : second) take(entry);
  std::ranges::stable_sort(merged);
  return merged;
}

std::expected<WorkspaceRuntimePaths, std::string> workspace_runtime_paths(const fs::path& workspace) {
  auto workspaces = infra::runtime_workspaces_dir();
  if (!workspaces) return std::unexpected(workspaces.error());
  if (workspace.empty()) return std::unexpected(std::string("WORKSPACE_ROOT_REQUIRED"));
  if (auto created = infra::ensure_dir(workspace); !created) return std::unexpected(created.error());
  std::error_code ec;
  const fs::path canonical = fs::canonical(workspace, ec);
  if (ec)
    return std::unexpected(
        fmt::format("WORKSPACE_ROOT_CANONICALIZE_FAILED: {} ({})", infra::path_text(workspace), ec.message()));

  WorkspaceRuntimePaths paths;
  paths.workspace_id = workspace_slug(canonical) + "-" + infra::sha256_hex(infra::path_text(canonical)).substr(0, 12);
  paths.workspace_path = canonical;
  paths.state_root = *workspaces / paths.workspace_id;
  paths.locks_dir = paths.state_root / "locks";
  for (const fs::path& dir : {paths.state_root / "envs", paths.locks_dir})
    if (auto created = infra::ensure_dir(dir); !created) return std::unexpected(created.error());
  paths.active_path = paths.state_root / "active.json";
  paths.manifest_path = paths.state_root / "manifest.json";
  paths.requirements_in_path = paths.locks_dir / "requirements.in";
  paths.requirements_txt_path = paths.locks_dir / "requirements.txt";
  return paths;
}

std::expected<fs::path, std::string> workspace_state_root(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  return paths->state_root;
}

std::expected<bool, std::string> managed_python_available(std::string_view version) {
  return runtime::managed_python_available(version);
}

std::expected<OrderedJson, std::string> workspace_status(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  auto root = infra::runtime_root_dir();
  if (!root) return std::unexpected(root.error());
  auto bin = runtime::runtime_uv_dir();
  if (!bin) return std::unexpected(bin.error());
  auto python = managed_python_available(runtime::managed_python_version());
  if (!python) return std::unexpected(python.error());

  OrderedJson status{{"target_triple", runtime::runtime_target_triple},
                     {"runtime_root", infra::path_text(*root)},
                     {"workspace_id", paths->workspace_id},
                     {"workspace_path", infra::path_text(paths->workspace_path)},
                     {"bootstrap_ready", path_exists(*bin / "uv") && path_exists(*bin / "uvx")},
                     {"managed_python_installed", *python},
                     {"workspace_env_ready", false},
                     {"workspace_env_healthy", false}};
  if (path_exists(paths->active_path))
    status["workspace_env_error"] = "RUNTIME_UNAVAILABLE: the recorded environment cannot be checked in this build";
  const std::array<std::pair<const char*, const fs::path*>, 3> files = {{
      {"manifest_path", &paths->manifest_path},
      {"requirements_in_path", &paths->requirements_in_path},
      {"requirements_txt_path", &paths->requirements_txt_path}}};
  for (const auto& [key, path] : files)
    if (path_exists(*path)) status[key] = infra::path_text(*path);
  return status;
}

std::expected<Json, std::string> freeze_workspace(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());

  Json active = nullptr;
  if (path_exists(paths->active_path)) {
    auto text = infra::read_file_to_string(paths->active_path);
    if (!text) return std::unexpected(text.error());
    auto parsed = infra::parse_json_limited(*text);
    if (!parsed) return std::unexpected(parsed.error());
    active = std::move(*parsed);
  }
  Json manifest = nullptr;
  if (path_exists(paths->manifest_path)) {
    auto text = infra::read_file_to_string(paths->manifest_path);
    if (!text) return std::unexpected(text.error());
    auto read = infra::read_json_text<WorkspaceRuntimeManifest>(*text);
    if (!read) return std::unexpected(read.error());
    manifest = Json(infra::write_json(*read));
  }
  auto requirements_in = optional_text_file(paths->requirements_in_path);
  if (!requirements_in) return std::unexpected(requirements_in.error());
  auto requirements_txt = optional_text_file(paths->requirements_txt_path);
  if (!requirements_txt) return std::unexpected(requirements_txt.error());

  // A record without a mode of its own counts as a workspace-local one.
  Json mode = nullptr;
  if (active.is_object()) {
    auto recorded = active.find("runtime_mode");
    mode = recorded != active.end() && recorded->is_string() ? *recorded : Json("workspace_local");
  }
  return Json{{"workspace_id", paths->workspace_id},
              {"workspace_path", infra::path_text(paths->workspace_path)},
              {"active", std::move(active)},
              {"runtime_mode", mode},
              {"runtime_env_kind", mode},
              {"shared_env_key", nullptr},
              {"shared_env_path", nullptr},
              {"manifest", std::move(manifest)},
              {"requirements_in", std::move(*requirements_in)},
              {"requirements_txt", std::move(*requirements_txt)}};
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
