#pragma once
// The control-plane snapshot: the one record through which the interface sees
// skills, hub skills, MCP servers, the managed runtime, background processes,
// scheduled tasks, waiting approvals and, when it names one, a session. Built
// afresh for every request and written once as JSON; the core never reads it
// back. Optional fields are left out, never written as null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_records.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "hub/hub_skill_info.hpp"
#include "infra/records/record.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "tools/exec/exec_control_plane_items.hpp"

namespace ostrel::chat::control_plane {

struct ControlPlaneSkillsSection {
  SidebarSkillsSummary summary;
  std::uint64_t conflict_count = 0;
  std::vector<SidebarSkillItem> items;

  static constexpr infra::RecordForm form{.name = "ControlPlaneSkillsSection"};
  static void describe(auto& f, auto& r) {
    f.required("summary", r.summary);
    f.required("conflict_count", r.conflict_count);
    f.required("items", r.items);
  }
};

struct ControlPlaneHubSkillsSection {
  std::uint64_t total_available = 0;
  std::uint64_t installed_count = 0;
  std::vector<hub::HubSkillInfo> items;

  static constexpr infra::RecordForm form{.name = "ControlPlaneHubSkillsSection"};
  static void describe(auto& f, auto& r) {
    f.required("total_available", r.total_available);
    f.required("installed_count", r.installed_count);
    f.required("items", r.items);
  }
};

struct ControlPlaneMcpSection {
  std::uint64_t total_servers = 0;
  std::uint64_t active_servers = 0;
  std::uint64_t partial_servers = 0;
  std::uint64_t disabled_servers = 0;
  std::uint64_t total_tools = 0;
  std::uint64_t usable_tools = 0;
  std::vector<mcp::SidebarMcpServerItem> servers;

  static constexpr infra::RecordForm form{.name = "ControlPlaneMcpSection"};
  static void describe(auto& f, auto& r) {
    f.required("total_servers", r.total_servers);
    f.required("active_servers", r.active_servers);
    f.required("partial_servers", r.partial_servers);
    f.required("disabled_servers", r.disabled_servers);
    f.required("total_tools", r.total_tools);
    f.required("usable_tools", r.usable_tools);
    f.required("servers", r.servers);
  }
};

struct ControlPlaneRuntimeSection {
  std::string target_triple;
  std::string runtime_root;
  bool bootstrap_ready = false;
  std::string managed_python_version;
  bool managed_python_installed = false;
  std::string uv_path;
  std::string uvx_path;
  std::uint64_t workspace_runtime_count = 0;
  std::uint64_t shared_workspace_env_count = 0;
  std::uint64_t isolated_skill_runtime_count = 0;
  std::optional<runtime::WorkspaceRuntimeStatus> current_workspace;
  std::optional<std::string> current_workspace_error;

  static constexpr infra::RecordForm form{.name = "ControlPlaneRuntimeSection"};
  static void describe(auto& f, auto& r) {
    f.required("target_triple", r.target_triple);
    f.required("runtime_root", r.runtime_root);
    f.required("bootstrap_ready", r.bootstrap_ready);
    f.required("managed_python_version", r.managed_python_version);
    f.required("managed_python_installed", r.managed_python_installed);
    f.required("uv_path", r.uv_path);
    f.required("uvx_path", r.uvx_path);
    f.required("workspace_runtime_count", r.workspace_runtime_count);
    f.required("shared_workspace_env_count", r.shared_workspace_env_count);
    f.required("isolated_skill_runtime_count", r.isolated_skill_runtime_count);
    f.optional("current_workspace", r.current_workspace);
    f.optional("current_workspace_error", r.current_workspace_error);
  }
};

struct ControlPlaneSchedulerSection {
  std::uint64_t total_tasks = 0;
  std::uint64_t enabled_tasks = 0;
  std::uint64_t disabled_tasks = 0;
  std::uint64_t pending_trigger_count = 0;
  std::vector<SchedulerTask> tasks;
  std::vector<SchedulerTriggerPayload> pending_triggers;

  static constexpr infra::RecordForm form{.name = "ControlPlaneSchedulerSection"};
  static void describe(auto& f, auto& r) {
    f.required("total_tasks", r.total_tasks);
    f.required("enabled_tasks", r.enabled_tasks);
    f.required("disabled_tasks", r.disabled_tasks);
    f.required("pending_trigger_count", r.pending_trigger_count);
    f.required("tasks", r.tasks);
    f.required("pending_triggers", r.pending_triggers);
  }
};

struct ControlPlaneApprovalItem {
  std::string request_id;
  std::optional<std::string> session_id;
  std::string tool_call_id;
  std::string tool_name;
  std::string question;

  static constexpr infra::RecordForm form{.name = "ControlPlaneApprovalItem"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.optional("session_id", r.session_id);
    f.required("tool_call_id", r.tool_call_id);
    f.required("tool_name", r.tool_name);
    f.required("question", r.question);
  }
};

struct ControlPlaneApprovalsSection {
  std::uint64_t total_pending = 0;
  std::map<std::string, std::uint64_t> pending_by_tool;
  std::vector<ControlPlaneApprovalItem> items;

  static constexpr infra::RecordForm form{.name = "ControlPlaneApprovalsSection"};
  static void describe(auto& f, auto& r) {
    f.required("total_pending", r.total_pending);
    f.required("pending_by_tool", r.pending_by_tool);
    f.required("items", r.items);
  }
};

struct ControlPlaneSessionSection {
  std::string session_id;
  std::string session_name;
  std::string workspace_path;
  std::uint64_t running_request_count = 0;
  std::vector<std::string> loaded_skills;

  static constexpr infra::RecordForm form{.name = "ControlPlaneSessionSection"};
  static void describe(auto& f, auto& r) {
    f.required("session_id", r.session_id);
    f.required("session_name", r.session_name);
    f.required("workspace_path", r.workspace_path);
    f.required("running_request_count", r.running_request_count);
    f.required("loaded_skills", r.loaded_skills);
  }
};

struct ControlPlaneSnapshot {
  std::string generated_at;
  ControlPlaneSkillsSection skills;
  ControlPlaneHubSkillsSection hub_skills;
  ControlPlaneMcpSection mcp;
  ControlPlaneRuntimeSection runtime;
  tools::ExecProcessControlPlaneSnapshot processes;
  ControlPlaneSchedulerSection scheduler;
  ControlPlaneApprovalsSection approvals;
  std::optional<ControlPlaneSessionSection> session;

  static constexpr infra::RecordForm form{.name = "ControlPlaneSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("generated_at", r.generated_at);
    f.required("skills", r.skills);
    f.optional("hub_skills", r.hub_skills);
    f.required("mcp", r.mcp);
    f.required("runtime", r.runtime);
    f.required("processes", r.processes);
    f.required("scheduler", r.scheduler);
    f.required("approvals", r.approvals);
    f.optional("session", r.session);
  }
};

// The one writer of the snapshot: the command's answer and the broadcast's
// payload are both this text's JSON.
infra::OrderedJson control_plane_snapshot_json(const ControlPlaneSnapshot& snapshot);

}  // namespace ostrel::chat::control_plane
