#pragma once
// Skill readiness before a model step: which loaded skills the current
// request is about, which of their resources with a use policy apply to it
// and were not yet read or copied in it, and for the first such set of one
// skill that the turn has not handled yet, the automatic loads and the
// recovery prompt. The current request runs from the newest message with the
// user's own words to the end, so every new request loads required
// resources again.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_resource_recovery.hpp"

namespace ostrel::skills {

// The messages from the last one holding a genuine user text to the end (all
// of them when none does).
Messages current_request_messages(const std::vector<llm::AnthropicMessage>& conversation);

// Changes the session state (reads and copies) and the seen set in place;
// the synthetic skills calls for the conversation go to `appended`, to be
// added after it in that order (on an error too).
std::expected<std::optional<SkillResourceReadinessPreparation>, std::string> prepare_skill_readiness_before_step(
    const SkillManager& skills, runtime::SessionState& session, const std::vector<llm::AnthropicMessage>& conversation,
    std::vector<llm::AnthropicMessage>& appended, SeenReadinessFingerprints& seen);

}  // namespace ostrel::skills
