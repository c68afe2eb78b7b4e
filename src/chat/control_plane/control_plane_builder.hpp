#pragma once
// Builds the control-plane snapshot from the live state of the whole system,
// one section after another; the first failing step ends the build with its
// error text unchanged. Not read-only: the exec registry is rewritten, missing
// runtime folders are created, and the hub catalogue cache may be refreshed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/control_plane/control_plane_snapshot.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::chat::control_plane {

// The application-managed states the builder reads, as `src/main` finds them;
// a missing one fails the build with "Control plane state unavailable: {type}".
struct ControlPlaneSources {
  ChatApp app;  // its `skill_service` is the SkillService
  std::shared_ptr<tools::ExecRuntimeState> exec_runtime;
  std::shared_ptr<SchedulerRuntimeState> scheduler_runtime;
};

std::expected<ControlPlaneSnapshot, std::string> get_control_plane_snapshot_with_hub_policy(
    const ControlPlaneSources& sources, ChatManager& manager, const std::optional<std::string>& session_id,
    bool force_refresh_hub_skills, bool fetch_hub_skills_when_missing);

// UTC, "+00:00", fractional seconds only when not zero (3, 6 or 9 digits).
std::string now_rfc3339();

// Entries whose own type is a folder (links not followed); a folder that
// cannot be listed counts 0.
std::uint64_t count_child_dirs(const std::filesystem::path& dir);

// Waiting approvals whose request still runs, sorted by tool, request, call.
std::expected<ControlPlaneApprovalsSection, std::string> summarize_approvals(ChatManager& manager);

// None when the exact id is not a live session.
std::expected<std::optional<ControlPlaneSessionSection>, std::string> build_session_section(
    ChatManager& manager, const std::string& session_id);

std::expected<ControlPlaneRuntimeSection, std::string> build_runtime_section(
    const std::optional<ControlPlaneSessionSection>& session);

ControlPlaneMcpSection summarize_mcp_servers(const std::vector<mcp::SidebarMcpServerItem>& servers);

// Never fails: every hub problem ends in an empty remote catalogue.
ControlPlaneHubSkillsSection build_hub_skills_section(bool force_refresh_hub_skills,
                                                      bool fetch_hub_skills_when_missing);

}  // namespace ostrel::chat::control_plane
