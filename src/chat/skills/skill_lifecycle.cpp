/*
 * Enables, disables or deletes an installed skill. Every check and the approval come before the
 * registry call, so a refusal or a decline leaves skill and sessions as they were. After a
 * successful change the skill service cache is invalidated, sessions drop a skill that was
 * disabled or deleted, and the control plane snapshot goes out last, when both are done.
 */
#include "chat/skills/skill_lifecycle.hpp"

#include <fmt/format.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/chat_manager.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/skills/skill_mutation_policy.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Built from the record the registry returns after the change, so "status" shows the new state:
// "disabled" after a disable, "active" after an enable.
Json state_result(std::string_view action, const skills::SkillInfo& skill) {
  return Json{{"success", true},
              {"action", action},
              {"skill", skill.name},
              {"source", skill.is_user_skill() ? "user" : "official"},
              {"status", skill.disabled ? "disabled" : "active"}};
}

}  // namespace

std::expected<Json, std::string> handle_skill_lifecycle_action(const SkillsToolCall& call,
                                                               const skills::SkillManager& skills,
                                                               std::string_view action, std::string_view name,
                                                               const std::optional<std::string>& reason) {
  // This map must live until the approval is built, because the skill reference and the pointer
  // given to the approval both point into it. It shows the state before the change, so results are
  // not built from it.
  const auto installed = skills.discover_all_skills();
  const auto found = installed.find(std::string(name));
  if (found == installed.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  const skills::SkillInfo& skill = found->second;
  if (skill.system_capability)
    return std::unexpected(
        fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", name));
  // Only a delete is limited to user skills; official ones can still be enabled and disabled.
  if (action == "delete" && !skill.is_user_skill())
    return std::unexpected(fmt::format("SKILL_DELETE_NOT_ALLOWED: '{}' is an official skill and cannot be deleted", name));

  const SkillMutationApproval approval =
      build_skill_mutation_approval(skills, {.action = action, .name = name, .existing = &skill, .reason = reason});
  if (!call.context) return std::unexpected(std::string("SKILL_APPROVAL_UNAVAILABLE: no approval gate for this call"));
  auto approved = authorize_skill_mutation(call.context->app, call.manager, call.request_id, call.tool_call_id, action,
                                           approval);
  if (!approved) return std::unexpected(std::move(approved.error()));
  // A decline returns as a successful value holding the proposal, so callers must not read a
  // returned value as proof that the change was made.
  if (!*approved) return approval_rejected_payload(action, approval.proposal);

  Json result;
  if (action == "disable" || action == "enable") {
    // The reason is stored only with a disable; for an enable it serves the approval proposal
    // alone.
    auto changed = action == "disable" ? skills.disable_skill(name, reason) : skills.enable_skill(name);
    if (!changed) return std::unexpected(std::move(changed.error()));
    invalidate_skill_service_cache(call.context->app);
    result = state_result(action, *changed);
    // Enabling leaves sessions alone, as there is nothing to unload, so its result has no
    // "unloaded_sessions" key.
    if (action == "disable")
      result["unloaded_sessions"] =
          runtime::unload_skill_across_sessions(*call.manager.sessions, call.session_id, call.session, name);
  } else {
    // The skill leaves the registry first and the sessions second: if the delete fails, the
    // sessions keep a skill that still exists.
    auto deleted = skills.delete_user_skill(name);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    invalidate_skill_service_cache(call.context->app);
    // The deleted skill's folder is reported by its trashed path, and the unload runs while this
    // object is being built, so it happens before the broadcast below.
    result = Json{{"success", true},
                  {"action", "delete"},
                  {"skill", deleted->name},
                  {"trashed_path", infra::path_text(deleted->trashed_path)},
                  {"unloaded_sessions", runtime::unload_skill_across_sessions(*call.manager.sessions, call.session_id,
                                                                              call.session, name)}};
  }
  broadcast_control_plane_snapshot(call.context->app);
  return result;
}

}  // namespace ostrel::chat
