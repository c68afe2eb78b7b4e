#include "chat/skills/skill_update_action.hpp"

#include <fmt/format.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/skills/skill_authoring_steps.hpp"
#include "chat/skills/skill_lifecycle.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "chat/skills/skill_mutation_policy.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_authoring_context.hpp"

namespace ostrel::chat {

using infra::Json;

std::pair<std::uint32_t, Json> run_session_refresh_phase(const SkillsToolCall& call, std::string_view skill_name,
                                                         SkillMutationPhaseTracker& tracker) {
  tracker.emit("executing", "session_refresh");
  const std::uint32_t refreshed =
      refresh_skill_cache_across_sessions(call.manager, call.session_id, call.session, skill_name);
  if (!call.session_id.empty())
    runtime::update_session_state(*call.manager.sessions, std::string(call.session_id), call.session);
  Json refresh = build_skill_session_refresh_result(refreshed, refreshed > 0);
  tracker.emit("completed", "session_refresh", std::nullopt, refresh);
  return {refreshed, std::move(refresh)};
}

std::expected<skills::SkillInfo, std::string> update_target(const skills::SkillManager& skills, const std::string& name,
                                                            const std::optional<std::string>& fork_name,
                                                            const std::vector<std::string>& change_scope) {
  const auto installed = skills.discover_all_skills();
  const auto found = installed.find(name);
  if (found == installed.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  const skills::SkillInfo& existing = found->second;
  if (existing.system_capability)
    return std::unexpected(fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", name));
  const bool fork = !existing.is_user_skill();
  if (fork && !fork_name) return std::unexpected(std::string("SKILL_FORK_NAME_REQUIRED"));
  if (fork && change_scope.empty()) return std::unexpected(std::string("SKILL_FORK_SCOPE_REQUIRED"));
  return existing;
}

std::expected<Json, std::string> update_skill_action(const SkillsToolCall& call, const skills::SkillManager& skills,
                                                     const SkillUpdateRequest& request) {
  auto target = update_target(skills, request.name, request.fork_name, request.change_scope);
  if (!target) return std::unexpected(std::move(target.error()));
  const skills::SkillInfo& existing = *target;
  const bool fork = !existing.is_user_skill();
  if (!call.context) return std::unexpected(std::string("SKILL_APPROVAL_UNAVAILABLE: no approval gate for this call"));
  ChatApp& app = call.context->app;
  const skills::SkillMutationRequest& mutation = request.mutation.request;

  const SkillMutationApproval approval = build_skill_mutation_approval(
      skills, {.action = "update",
               .name = request.name,
               .existing = &existing,
               .from_official = fork ? std::optional<std::string>(request.name) : std::nullopt,
               .fork_name = fork ? request.fork_name : std::nullopt,
               .change_scope = request.change_scope,
               .request = &mutation,
               .reason = request.reason});
  SkillMutationPhaseTracker tracker =
      draft_mutation_phase_tracker(call, app, "update", fork ? "official_fork" : "user_skill", request.name, request.draft);

  auto approved = authorize_with_phase_tracking(
      {.app = app, .manager = call.manager, .request_id = call.request_id, .tool_call_id = call.tool_call_id,
       .action = "update", .approval = approval},
      tracker);
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (!*approved) return approval_rejected_payload("update", approval.proposal);

  const skills::SkillMutationProgress progress = [&tracker](skills::SkillMutationProgressUpdate update) {
    tracker.record_mutation_progress(update);
  };
  std::expected<WrittenSkill, std::string> written;
  if (fork) {
    written = write_official_fork(skills, request.name, *request.fork_name, mutation, request.change_scope, progress);
  } else {
    auto updated = skills.update_user_skill_with_progress(request.name, mutation, progress);
    if (updated) written = WrittenSkill{std::move(updated->first), std::move(updated->second), std::nullopt};
    else written = std::unexpected(std::move(updated.error()));
  }
  if (!written) {
    tracker.fail_active_phase(written.error());
    return std::unexpected(std::move(written.error()));
  }

  std::vector<std::string> warnings = collect_skill_mutation_warnings(request.input_warnings, written->result.warnings);
  invalidate_skill_service_cache(app);
  if (auto recorded = sync_written_skill_script_provenance(call.session, *written, request.mutation); !recorded)
    return std::unexpected(std::move(recorded.error()));

  Json result = skill_mutation_base_result("update", *written, request.change_scope, std::move(warnings));
  result["refreshed_sessions"] = 0;
  result["runtime_sync"] = nullptr;
  result["session_refresh"] = nullptr;
  Json runtime_sync = run_runtime_sync_phase(
      {.app = app,
       .manager = call.manager,
       .session_id = call.session_id,
       .request_id = call.request_id,
       .tool_call_id = call.tool_call_id,
       .action = "update",
       .skill_name = written->skill.name,
       .manifest = written->result.skill_manifest ? &*written->result.skill_manifest : nullptr},
      tracker, result);
  auto [refreshed, refresh] = run_session_refresh_phase(call, written->skill.name, tracker);
  result["runtime_sync"] = std::move(runtime_sync);
  result["refreshed_sessions"] = refreshed;
  result["session_refresh"] = std::move(refresh);
  enrich_skill_mutation_success_response(result, mutation, written->result.changed_paths, false, request.draft);
  skills::inject_authoring_context(result,
                                   fork ? skills::SkillAuthoringContext::forking(request.name)
                                        : skills::SkillAuthoringContext::updating(request.name),
                                   written->skill.path);
  broadcast_control_plane_snapshot(app);
  return result;
}

}  // namespace ostrel::chat
