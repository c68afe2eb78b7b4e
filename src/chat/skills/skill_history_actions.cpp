/*
 * Answers the history and restore actions from the snapshots the registry keeps. History only
 * reads, while restore changes the skill and then brings the cached state, the sessions and the
 * interface in line with it, in that order. A registry error ends either action before any of
 * those follow-up steps.
 */
#include "chat/skills/skill_history_actions.hpp"

#include "chat/chat_manager.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/skills/skill_lifecycle.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

using infra::Json;

// Only the snapshot ids are passed on, in the order the registry lists them. A skill with an empty
// list still succeeds, with "snapshots" as an empty array.
std::expected<Json, std::string> skill_history_action(const skills::SkillManager& skills, std::string_view name) {
  auto history = skills.list_skill_history(name);
  if (!history) return std::unexpected(std::move(history.error()));
  Json snapshots = Json::array();
  for (const auto& snapshot : *history) snapshots.push_back(Json{{"id", snapshot.snapshot_id}});
  return Json{{"action", "history"}, {"skill", name}, {"snapshots", std::move(snapshots)}, {"success", true}};
}

// The snapshot id is optional and goes to the registry as it came; the id in "restored_from" is
// the one the registry reports back, so the caller learns which snapshot was used even when it
// named none.
std::expected<Json, std::string> skill_restore_action(const SkillsToolCall& call, const skills::SkillManager& skills,
                                                      std::string_view name,
                                                      const std::optional<std::string>& snapshot_id) {
  auto restored = skills.restore_skill_from_history(name, snapshot_id);
  if (!restored) return std::unexpected(std::move(restored.error()));
  // Unlike create, restore needs no approval, so a call without a context still works; it just
  // skips the cache invalidation here and the broadcast at the end.
  if (call.context) invalidate_skill_service_cache(call.context->app);
  const std::uint32_t refreshed =
      refresh_skill_cache_across_sessions(call.manager, call.session_id, call.session, restored->name);
  // The calling session's state is passed to the refresh too, so it is saved after that. A call
  // with an empty session id has no stored session to update.
  if (!call.session_id.empty())
    runtime::update_session_state(*call.manager.sessions, std::string(call.session_id), call.session);
  Json result{{"action", "restore"},
              {"restored_from", restored->snapshot_id},
              {"session_refresh", build_skill_session_refresh_result(refreshed, refreshed > 0)},
              {"skill", restored->name},
              {"success", true}};
  if (call.context) broadcast_control_plane_snapshot(call.context->app);
  return result;
}

}  // namespace ostrel::chat
