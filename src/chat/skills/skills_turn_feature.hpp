#pragma once
// Skills in the turn: the skill manager of the turn, readiness before each
// step (automatic loads and the recovery directive), the context epochs, the
// rewriting of skill-mutation calls and what follows a call (the mutation's
// outcome, authoring assist, the repair-package follow-up), and the telemetry
// of the active skill once the turn answered.
#include <optional>
#include <string>

#include "app/chat_request.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "chat/turn/turn_feature.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_resource_readiness.hpp"

namespace ostrel::chat {

struct SkillsTurnState {
  std::optional<skills::SkillManager> manager;  // none when it could not be built
  std::optional<app::ChatFlowContext> flow_context;  // the request's, as the repair follow-up moves it on
  skills::SeenReadinessFingerprints readiness_fingerprints;  // pending sets already handled this turn
  std::optional<std::string> directive;  // this step's recovery prompt
  std::optional<SkillMutationInterceptTrace> mutation_trace;  // the running call's
};

TurnFeature skills_turn_feature();

}  // namespace ostrel::chat
