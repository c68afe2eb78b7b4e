#pragma once
// What follows a successful change of a skill: every open session forgets
// the skill's cached material, the application's skill list is rescanned,
// and the result the model receives says what was applied (and, for a
// created skill loaded at once, carries the load). Also the JSON form of a
// validation outcome in progress events.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_mutation_file.hpp"

namespace ostrel::chat {

class ChatManager;

// The stored draft of a skill mutation, as a result names it.
struct SkillMutationDraftArtifact {
  std::string draft_ref;
  std::filesystem::path draft_dir;
  std::string attempt_id;
  std::string mutation_key;
  std::vector<std::string> planned_paths;
};

// Drops the skill's cached material from the caller's state and from every
// other live session, under one hold of the session lock; the live entry of
// the current session becomes the caller's state. Gives how many sessions
// dropped anything.
std::uint32_t refresh_skill_cache_across_sessions(ChatManager& manager, std::string_view current_session_id,
                                                  runtime::SessionState& current, std::string_view skill_name);

// {"refreshed_sessions": n, "status": "refreshed" | "not_required"}.
infra::Json build_skill_session_refresh_result(std::uint32_t refreshed_sessions, bool refreshed);

// Rescans the application's skill service when there is one; a failure is
// only logged ("skill.cache.invalidate.failed"), the change stands.
void invalidate_skill_service_cache(const ChatApp& app);

// Adds "files_applied", "applied_text_paths", "artifacts",
// "follow_up_write_required", "auto_loaded" and, with a draft, its fields.
void enrich_skill_mutation_success_response(infra::Json& result, const skills::SkillMutationRequest& applied,
                                            const std::vector<std::string>& applied_text_paths, bool auto_loaded,
                                            const std::optional<SkillMutationDraftArtifact>& draft);

// The load's "content", "handles", "references", "scripts",
// "context_policy", "already_loaded", "session_context_policy_updated" and
// "message" copied into the receipt.
void merge_skill_load_payload_into_mutation_receipt(infra::Json& receipt, infra::Json payload);

// {"ok", "message"}.
infra::Json skill_validation_result_value(const skills::SkillMutationValidation& validation);

}  // namespace ostrel::chat
