#pragma once
// The draft of a skills create or update: the whole requested change written
// into "<session>/skill-drafts/{skill}-{call id}" before any approval or
// change to the skill, so it outlives a decline or a failure. "entries"
// holds the files as they would lie in the skill folder; "metadata.json",
// written last, names the attempt (a folder without it is incomplete).
#include <expected>
#include <string>
#include <string_view>

#include "chat/skills/skill_mutation_results.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_mutation_file.hpp"

namespace ostrel::chat {

// Every patch path is checked before anything is written: a refused path
// ("SKILL_DRAFT_PATH_INVALID: ...") leaves an earlier draft of the same
// call in place. I/O errors are their message text.
std::expected<SkillMutationDraftArtifact, std::string> persist_skill_mutation_draft(
    const runtime::SessionState& session, std::string_view request_id, std::string_view tool_call_id,
    std::string_view action, std::string_view skill_name, const skills::SkillMutationRequest& request);

}  // namespace ostrel::chat
