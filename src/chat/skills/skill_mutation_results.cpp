/*
 * Brings cached state and the reply in line after a skill change. Two functions drop stale skill
 * material, from the sessions and from the skill service; the others only build or extend JSON and
 * leave a value that is no object as it is.
 */
#include "chat/skills/skill_mutation_results.hpp"

#include "chat/chat_manager.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/skill_session_state.hpp"

namespace ostrel::chat {

using infra::Json;

std::uint32_t refresh_skill_cache_across_sessions(ChatManager& manager, std::string_view current_session_id,
                                                  runtime::SessionState& current, std::string_view skill_name) {
  // The caller's state is cleaned first, because the loop below copies it over the live entry.
  // That entry is not counted again: the current session and one other dropping material gives 2.
  std::uint32_t refreshed = runtime::invalidate_skill_content_state(current, skill_name) ? 1 : 0;
  runtime::for_each_live_session_state(*manager.sessions, [&](const std::string& id, runtime::SessionState& state) {
    if (id == current_session_id) {
      state = current;
      return;
    }
    if (runtime::invalidate_skill_content_state(state, skill_name)) ++refreshed;
  });
  return refreshed;
}

// The status follows the flag alone, so "refreshed" with a count of 0 is possible.
Json build_skill_session_refresh_result(std::uint32_t refreshed_sessions, bool refreshed) {
  return Json{{"refreshed_sessions", refreshed_sessions}, {"status", refreshed ? "refreshed" : "not_required"}};
}

void invalidate_skill_service_cache(const ChatApp& app) {
  if (!app.skill_service) return;
  if (auto rescanned = app.skill_service->invalidate(); !rescanned)
    infra::log_event("WARN", "skill.cache.invalidate.failed",
                     Json{{"reason", infra::truncate_value(rescanned.error(), 160)}});
}

void enrich_skill_mutation_success_response(Json& result, const skills::SkillMutationRequest& applied,
                                            const std::vector<std::string>& applied_text_paths, bool auto_loaded,
                                            const std::optional<SkillMutationDraftArtifact>& draft) {
  if (!result.is_object()) return;
  // True only for file patches; a change of SKILL.md alone gives false.
  result["files_applied"] = !applied.files.empty();
  result["applied_text_paths"] = applied_text_paths;
  result["artifacts"] = applied_text_paths;
  result["follow_up_write_required"] = false;
  result["auto_loaded"] = auto_loaded;
  if (!draft) return;
  result["attempt_id"] = draft->attempt_id;
  result["mutation_key"] = draft->mutation_key;
  result["draft_ref"] = draft->draft_ref;
  result["draft_dir"] = infra::path_text(draft->draft_dir);
  result["planned_paths"] = draft->planned_paths;
}

// Payload values replace those of the same key in the receipt; keys missing from the payload leave
// it unchanged, and payload keys outside the list are dropped.
void merge_skill_load_payload_into_mutation_receipt(Json& receipt, Json payload) {
  if (!receipt.is_object() || !payload.is_object()) return;
  for (const char* key : {"content", "handles", "references", "scripts", "context_policy", "already_loaded",
                          "session_context_policy_updated", "message"}) {
    if (auto found = payload.find(key); found != payload.end()) receipt[key] = std::move(*found);
  }
}

Json skill_validation_result_value(const skills::SkillMutationValidation& validation) {
  return Json{{"ok", validation.ok}, {"message", validation.message}};
}

}  // namespace ostrel::chat
