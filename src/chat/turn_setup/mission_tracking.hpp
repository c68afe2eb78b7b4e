#pragma once
// What mission tracking gives the turn setup before it arrives: a session's
// first mission, made from the first user message with an objective, and
// the change a router decision makes to a mission. Both are complete.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "llm/conversation.hpp"
#include "llm/mission/mission_decision.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::chat {

enum class MissionUpdateOutcome { kept, refined, reset, needs_confirmation };

}  // namespace ostrel::chat

template <>
struct ostrel::infra::EnumSpelling<ostrel::chat::MissionUpdateOutcome> {
  static constexpr std::string_view type_name = "MissionUpdateOutcome";
  static constexpr std::array<std::string_view, 4> names{"kept", "refined", "reset", "needs_confirmation"};
};

namespace ostrel::chat {

// The first user entry whose text, cleaned as an objective, is not blank
// becomes the objective (source "first_user", progress "not_started",
// revisions 0, both times `now_ms`); none without such an entry.
std::optional<runtime::SessionMission> initial_mission_from_messages(
    const std::vector<llm::AnthropicMessage>& history, std::uint64_t now_ms);

// Refine adds the new constraints; an explicit switch resets the objective
// only with confidence 0.85 or more, a quote found in the user's text, and a
// grounded candidate or a switch phrase; everything else keeps the mission.
MissionUpdateOutcome apply_mission_decision(runtime::SessionMission& mission, std::string_view latest_user_text,
                                            const llm::MissionDecision& decision, std::uint64_t now_ms);

}  // namespace ostrel::chat
