/*
 * Runs each skill change through the skill service first and touches the live sessions only after
 * the service has succeeded. A failed name check or service call returns its error text at once,
 * before any session is visited. Both walks hand a callback to the same session iterator and edit
 * the states in place through `manager.sessions`, which is dereferenced without a test and so must
 * be set.
 */
#include "chat/sidebar/sidebar_skill_actions.hpp"

#include "chat/sidebar/sidebar_skill_name.hpp"
#include "runtime/session_access.hpp"
#include "runtime/skill_session_state.hpp"

namespace ostrel::chat {

std::expected<SidebarSkillItem, std::string> skill_set_enabled_impl(const skills::SkillService& service,
                                                                    ChatManager& manager, const std::string& name,
                                                                    bool enabled) {
  auto trimmed = sidebar_trimmed_skill_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  auto info = service.set_enabled(*trimmed, enabled);
  if (!info) return std::unexpected(std::move(info.error()));
  // Enabling leaves the sessions alone: it makes the skill available again but loads it nowhere.
  if (!enabled) unload_skill_across_sessions(manager, *trimmed);
  return to_sidebar_skill_item(manager, *info);
}

std::expected<SidebarSkillItem, std::string> skill_modify_impl(const skills::SkillService& service,
                                                               ChatManager& manager, const std::string& name,
                                                               const SkillMetadataPatch& patch) {
  auto checked = sidebar_skill_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto info = service.modify_metadata(*checked, patch.alias, patch.author, patch.description);
  if (!info) return std::unexpected(std::move(info.error()));
  return to_sidebar_skill_item(manager, *info);
}

std::expected<bool, std::string> skill_delete_impl(const skills::SkillService& service, ChatManager& manager,
                                                   const std::string& name) {
  auto checked = sidebar_skill_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (auto deleted = service.delete_skill(*checked); !deleted) return std::unexpected(std::move(deleted.error()));
  unload_skill_across_sessions(manager, *checked);
  return true;
}

void unload_skill_across_sessions(ChatManager& manager, std::string_view skill_name) {
  runtime::for_each_live_session_state(*manager.sessions, [&](const std::string&, runtime::SessionState& state) {
    runtime::unload_skill_owned_state(state, skill_name);
  });
}

std::uint32_t refresh_skill_across_sessions(ChatManager& manager, std::string_view skill_name,
                                            const std::optional<runtime::ContextPolicy>& policy) {
  std::uint32_t changed = 0;
  runtime::for_each_live_session_state(*manager.sessions, [&](const std::string&, runtime::SessionState& state) {
    // The drop is called on its own line because it changes the state. Folded into the `||` below,
    // after `loaded`, it would be skipped in the very sessions that have the skill loaded.
    const bool dropped = runtime::invalidate_skill_content_state(state, skill_name);
    const bool loaded = state.skills.is_loaded(skill_name);
    // Sessions without the skill loaded keep the policy they have, even when cached content was
    // dropped from them.
    if (policy && loaded) state.context_policy = *policy;
    // A session counts once however much changed in it. With one session that has the skill loaded
    // and cached, one that only had cached content and one with neither, the result is 2.
    if (loaded || dropped) ++changed;
  });
  return changed;
}

}  // namespace ostrel::chat
