#include "chat/control_plane/control_plane_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>

#include "chat/scheduler/scheduler_task_commands.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "hub/hub_skill_cache.hpp"
#include "hub/hub_skill_client.hpp"
#include "hub/hub_skill_manager.hpp"
#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_manager.hpp"
#include "tools/exec/process_snapshot.hpp"

namespace ostrel::chat::control_plane {
namespace fs = std::filesystem;

namespace {

std::string state_unavailable(std::string_view type) {
  return fmt::format("Control plane state unavailable: {}", type);
}

// Existence with links followed; an error counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The cached catalogue alone needs no HTTP client (libcurl is loaded on first use).
std::optional<hub::HubCatalogue> remote_catalogue(bool force_refresh, bool fetch_when_missing) {
  if (!force_refresh && !fetch_when_missing) {
    auto cached = hub::get_cached_without_fetch();
    if (!cached || !*cached) return std::nullopt;
    return std::move(**cached);
  }
  auto client = hub::new_hub_http_client();
  if (!client) return std::nullopt;
  if (force_refresh) {
    if (auto key = hub::hub_base_url_cache_key()) {
      if (auto fetched = hub::fetch_and_update_cache(*client, *key)) return std::move(*fetched);
    }
    if (auto cached = hub::get_cached_or_fetch(*client)) return std::move(*cached);
    return std::nullopt;
  }
  if (auto cached = hub::get_cached_or_fetch(*client)) return std::move(*cached);
  return std::nullopt;
}

}  // namespace

std::string now_rfc3339() { return infra::format_rfc3339(infra::now()); }

std::uint64_t count_child_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::uint64_t count = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) ++count;
  }
  return count;
}

std::expected<ControlPlaneApprovalsSection, std::string> summarize_approvals(ChatManager& manager) {
  std::map<std::string, std::string> session_by_request;
  {
    std::lock_guard lock(manager.running_registry->mutex);
    session_by_request = manager.running_registry->value.session_by_request;
  }
  ControlPlaneApprovalsSection section;
  {
    std::lock_guard lock(manager.pending_approval_payloads->mutex);
    for (const auto& [key, payload] : manager.pending_approval_payloads->value) {
      auto running = session_by_request.find(payload.request_id);
      if (running == session_by_request.end()) continue;
      section.items.push_back({.request_id = payload.request_id,
                               .session_id = running->second,
                               .tool_call_id = payload.tool_call_id,
                               .tool_name = payload.tool_name,
                               .question = payload.question});
    }
  }
  std::ranges::stable_sort(section.items, [](const ControlPlaneApprovalItem& a, const ControlPlaneApprovalItem& b) {
    return std::tie(a.tool_name, a.request_id, a.tool_call_id) < std::tie(b.tool_name, b.request_id, b.tool_call_id);
  });
  for (const auto& item : section.items) ++section.pending_by_tool[item.tool_name];
  section.total_pending = section.items.size();
  return section;
}

std::expected<std::optional<ControlPlaneSessionSection>, std::string> build_session_section(
    ChatManager& manager, const std::string& session_id) {
  auto state = runtime::find_session_state(*manager.sessions, session_id);
  if (!state) return std::optional<ControlPlaneSessionSection>{};
  ControlPlaneSessionSection section;
  section.session_id = state->id;
  section.session_name = state->title.value_or("");
  section.workspace_path = infra::path_text(state->session_dir);
  // A std::set already holds the names in byte order.
  section.loaded_skills.assign(state->skills.loaded_skills.begin(), state->skills.loaded_skills.end());
  {
    std::lock_guard lock(manager.running_registry->mutex);
    for (const auto& [request, session] : manager.running_registry->value.session_by_request)
      if (session == session_id) ++section.running_request_count;
  }
  return section;
}

std::expected<ControlPlaneRuntimeSection, std::string> build_runtime_section(
    const std::optional<ControlPlaneSessionSection>& session) {
  auto root = infra::runtime_root_dir();
  if (!root) return std::unexpected(root.error());
  auto uv_dir = runtime::runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  auto uvx_dir = runtime::runtime_uv_dir();
  if (!uvx_dir) return std::unexpected(uvx_dir.error());
  const fs::path uv_path = *uv_dir / "uv";
  const fs::path uvx_path = *uvx_dir / "uvx";
  auto workspaces = infra::runtime_workspaces_dir();
  if (!workspaces) return std::unexpected(workspaces.error());
  auto shared_envs = infra::runtime_shared_workspace_envs_dir();
  if (!shared_envs) return std::unexpected(shared_envs.error());

  ControlPlaneRuntimeSection section;
  section.workspace_runtime_count = count_child_dirs(*workspaces);
  section.shared_workspace_env_count = count_child_dirs(*shared_envs);
  section.isolated_skill_runtime_count = count_child_dirs(*root / "isolated");
  if (session) {
    auto status = runtime::workspace_status(fs::path(session->workspace_path));
    if (status) {
      section.current_workspace = std::move(*status);
    } else {
      section.current_workspace_error = std::move(status.error());
    }
  }
  section.target_triple = std::string(runtime::runtime_target_triple);
  section.runtime_root = infra::path_text(*root);
  section.bootstrap_ready = path_exists(uv_path) && path_exists(uvx_path);
  section.managed_python_version = runtime::managed_python_version();
  auto installed = runtime::managed_python_available(section.managed_python_version);
  if (!installed) return std::unexpected(installed.error());
  section.managed_python_installed = *installed;
  section.uv_path = infra::path_text(uv_path);
  section.uvx_path = infra::path_text(uvx_path);
  return section;
}

ControlPlaneMcpSection summarize_mcp_servers(const std::vector<mcp::SidebarMcpServerItem>& servers) {
  ControlPlaneMcpSection section;
  section.total_servers = servers.size();
  for (const auto& server : servers) {
    if (server.status == "active") ++section.active_servers;
    if (server.status == "partial") ++section.partial_servers;
    if (server.status == "disabled") ++section.disabled_servers;
    section.total_tools += server.tool_count;
    section.usable_tools += std::ranges::count_if(server.tools, [](const auto& tool) { return tool.can_use; });
  }
  section.servers = servers;
  return section;
}

ControlPlaneHubSkillsSection build_hub_skills_section(bool force_refresh_hub_skills,
                                                      bool fetch_hub_skills_when_missing) {
  auto manager = hub::HubSkillManager::create();
  const hub::HubSkillManager store = manager ? std::move(*manager) : hub::HubSkillManager::new_noop();
  auto catalogue = remote_catalogue(force_refresh_hub_skills, fetch_hub_skills_when_missing);
  ControlPlaneHubSkillsSection section;
  section.items = hub::merge_snapshot(store, catalogue.value_or(hub::HubCatalogue{}));
  section.total_available = section.items.size();
  section.installed_count = std::ranges::count_if(
      section.items, [](const hub::HubSkillInfo& row) { return row.install_status != "not_installed"; });
  return section;
}

std::expected<ControlPlaneSnapshot, std::string> get_control_plane_snapshot_with_hub_policy(
    const ControlPlaneSources& sources, ChatManager& manager, const std::optional<std::string>& session_id,
    bool force_refresh_hub_skills, bool fetch_hub_skills_when_missing) {
  ControlPlaneSnapshot snapshot;

  if (!sources.app.skill_service) return std::unexpected(state_unavailable("SkillService"));
  auto skills = skill_list_impl(*sources.app.skill_service, manager);
  if (!skills) return std::unexpected(std::move(skills.error()));

  auto skill_manager = skills::SkillManager::create();
  if (!skill_manager) return std::unexpected(fmt::format("Failed to initialize SkillManager: {}", skill_manager.error()));
  snapshot.skills = {.summary = skills->summary,
                     .conflict_count = skill_manager->discover_name_conflicts().size(),
                     .items = std::move(skills->skills)};

  auto servers = mcp::sidebar_list_mcp_servers_impl();
  if (!servers) return std::unexpected(std::move(servers.error()));

  if (session_id) {
    auto session = build_session_section(manager, *session_id);
    if (!session) return std::unexpected(std::move(session.error()));
    snapshot.session = std::move(*session);
  }

  auto runtime_section = build_runtime_section(snapshot.session);
  if (!runtime_section) return std::unexpected(std::move(runtime_section.error()));
  snapshot.runtime = std::move(*runtime_section);

  if (!sources.exec_runtime) return std::unexpected(state_unavailable("ExecRuntimeState"));
  auto processes = tools::snapshot_exec_processes(*sources.exec_runtime, session_id);
  if (!processes) return std::unexpected(std::move(processes.error()));
  snapshot.processes = std::move(*processes);

  if (!sources.scheduler_runtime) return std::unexpected(state_unavailable("SchedulerRuntimeState"));
  ChatApp scheduler_app = sources.app;
  auto tasks = scheduler_list_tasks_impl(scheduler_app);
  if (!tasks) return std::unexpected(std::move(tasks.error()));
  auto triggers = snapshot_pending_triggers(*sources.scheduler_runtime);

  auto approvals = summarize_approvals(manager);
  if (!approvals) return std::unexpected(std::move(approvals.error()));
  snapshot.approvals = std::move(*approvals);

  snapshot.generated_at = now_rfc3339();
  snapshot.hub_skills = build_hub_skills_section(force_refresh_hub_skills, fetch_hub_skills_when_missing);
  snapshot.mcp = summarize_mcp_servers(*servers);

  auto& scheduler = snapshot.scheduler;
  scheduler.total_tasks = tasks->size();
  scheduler.enabled_tasks = std::ranges::count_if(*tasks, [](const SchedulerTask& task) { return task.enabled; });
  scheduler.disabled_tasks = scheduler.total_tasks - scheduler.enabled_tasks;
  scheduler.pending_trigger_count = triggers.size();
  scheduler.tasks = std::move(*tasks);
  scheduler.pending_triggers = std::move(triggers);
  return snapshot;
}

infra::OrderedJson control_plane_snapshot_json(const ControlPlaneSnapshot& snapshot) {
  return infra::write_json(snapshot);
}

}  // namespace ostrel::chat::control_plane
