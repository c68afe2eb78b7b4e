#pragma once
// The mission router's prompt and answer: how the latest user message relates
// to the session's mission. The prompt shows the mission, the recent user
// messages and the decision schema; the answer is read leniently, and every
// defect short of missing JSON degrades to a harmless decision (continue,
// confidence 0). Applying a decision to the mission is the turn's business.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/oneshot/oneshot_prompts.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::llm {

enum class MissionRelation { Continue, Refine, SideTask, ExplicitSwitch, AmbiguousSwitch };

// "Continue", "Refine", "SideTask", "ExplicitSwitch", "AmbiguousSwitch".
std::string_view mission_relation_debug_name(MissionRelation relation);

struct MissionDecision {
  MissionRelation relation = MissionRelation::Continue;
  double confidence = 0;  // 0..1
  std::optional<std::string> objective_candidate;  // cleaned; none when blank
  std::vector<std::string> constraints_delta;      // sanitised
  std::string evidence_quote;
  std::string reason;  // the model's private diagnostic, not used further

  bool operator==(const MissionDecision&) const = default;
};

// The router's system text and its user text: compact JSON of the current
// mission, the decision schema, the latest user message and the recent user
// messages (keys sorted).
PromptTexts build_mission_decision_prompt(const runtime::SessionMission& mission,
                                          std::string_view latest_user_message,
                                          const std::vector<std::string>& recent_user_messages);

// Error: "Mission decision response <parse error>" when the answer holds no JSON.
std::expected<MissionDecision, std::string> parse_mission_decision_response(std::string_view answer);

}  // namespace ostrel::llm
