/*
 * Keeps a session's record of skill content up to date in place: it marks resources as read or
 * materialized, answers whether one has been read, and removes what belongs to a skill. Both marks
 * go through one helper and share one entry per skill and resource, so the later mark replaces the
 * earlier. Unloading includes invalidation: the skill's name and focus go first, then its cached
 * content, then the path handles.
 */
#include "runtime/skill_session_state.hpp"

#include <string>

#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::runtime {
namespace {

void mark_skill_resource(SessionState& state, std::string_view skill_name, std::string_view resource_id,
                         std::string_view content_sha256, std::uint64_t updated_at,
                         SkillResourceStateStatus status) {
  std::string_view name = infra::trim_whitespace(skill_name);
  std::string_view id = infra::trim_whitespace(resource_id);
  std::string_view hash = infra::trim_whitespace(content_sha256);
  if (name.empty() || id.empty() || hash.empty()) return;
  SkillResourceState resource;
  resource.skill_name = std::string(name);
  resource.resource_id = std::string(id);
  resource.status = status;
  resource.content_sha256 = std::string(hash);
  resource.updated_at = updated_at;
  // The whole entry is replaced, status included. A resource marked read and then materialized no
  // longer counts as read until it is marked read again.
  state.skill_resource_states.insert_or_assign(skill_resource_state_key(name, id), std::move(resource));
}

}  // namespace

void mark_skill_resource_read(SessionState& state, std::string_view skill_name, std::string_view resource_id,
                              std::string_view content_sha256, std::uint64_t updated_at) {
  mark_skill_resource(state, skill_name, resource_id, content_sha256, updated_at, SkillResourceStateStatus::read);
}

void mark_skill_resource_materialized(SessionState& state, std::string_view skill_name,
                                      std::string_view resource_id, std::string_view content_sha256,
                                      std::uint64_t updated_at) {
  mark_skill_resource(state, skill_name, resource_id, content_sha256, updated_at,
                      SkillResourceStateStatus::materialized);
}

bool skill_resource_is_read(const SessionState& state, std::string_view skill_name, std::string_view resource_id,
                            std::optional<std::string_view> expected_content_sha256) {
  auto found = state.skill_resource_states.find(skill_resource_state_key(skill_name, resource_id));
  if (found == state.skill_resource_states.end()) return false;
  const SkillResourceState& resource = found->second;
  if (resource.status != SkillResourceStateStatus::read) return false;
  // A missing and a blank expectation both end up as empty text, which accepts any read entry,
  // even one that has no hash.
  std::string_view expected = expected_content_sha256 ? infra::trim_whitespace(*expected_content_sha256) : "";
  if (expected.empty()) return true;
  // Once a hash is expected, an entry without one cannot satisfy it. Both sides are compared
  // trimmed, so " ab12 " matches a stored "ab12".
  if (!resource.content_sha256) return false;
  std::string_view stored = infra::trim_whitespace(*resource.content_sha256);
  return !stored.empty() && stored == expected;
}

bool invalidate_skill_content_state(SessionState& state, std::string_view skill_name) {
  bool removed = state.skill_doc_cache.erase(std::string(skill_name)) > 0;
  // The skill name is the part of the key before the first colon and is compared whole:
  // invalidating "pdf" removes "pdf:guide" but leaves "pdf-tools:guide". Erasing invalidates the
  // iterator, so the loop continues from the one erase returns and advances by itself only when
  // nothing was removed.
  for (auto it = state.skill_resource_content_cache.begin(); it != state.skill_resource_content_cache.end();) {
    auto colon = it->first.find(':');
    if (colon != std::string::npos && std::string_view(it->first).substr(0, colon) == skill_name) {
      it = state.skill_resource_content_cache.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  // These entries carry the skill name as a field, so it is compared directly instead of being cut
  // from the key.
  for (auto it = state.skill_resource_states.begin(); it != state.skill_resource_states.end();) {
    if (it->second.skill_name == skill_name) {
      it = state.skill_resource_states.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

bool unload_skill_owned_state(SessionState& state, std::string_view skill_name) {
  bool removed = state.skills.loaded_skills.erase(std::string(skill_name)) > 0;
  // The focus is cleared only when it is on this skill; unloading another one leaves it alone.
  if (state.skills.active_skill && *state.skills.active_skill == skill_name) {
    state.skills.active_skill.reset();
    removed = true;
  }
  // The call stands to the left of || so that it runs even when something was already removed. The
  // other way round, short-circuiting would skip the cleanup; the same holds for the handle
  // removals below.
  removed = invalidate_skill_content_state(state, skill_name) || removed;
  removed = remove_path_handle_and_metadata(state, skill_named_path_handle(skill_name)) || removed;
  removed = remove_path_handle_and_metadata(state, skill_named_workspace_handle(skill_name)) || removed;
  // These tokens name no skill, so they are dropped whichever skill is unloaded.
  for (std::string_view token : {"@skill", "@script_dir", "@skill_workspace"}) {
    removed = remove_path_handle_and_metadata(state, token) || removed;
  }
  return removed;
}

}  // namespace ostrel::runtime
