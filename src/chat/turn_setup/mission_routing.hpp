#pragma once
// The session mission at the start of a turn: created from the first user
// message when the session has none, otherwise re-routed by a small model
// call bounded by six seconds. A router that fails or runs out of time
// leaves the mission as it was.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/turn_setup/mission_tracking.hpp"
#include "llm/conversation.hpp"
#include "llm/llm_service.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

inline constexpr std::chrono::seconds mission_router_time_limit{6};

// "kept" when the session has no mission (the decision is dropped).
MissionUpdateOutcome apply_mission_decision_for_turn(runtime::SessionState& session,
                                                     std::string_view latest_user_text,
                                                     const llm::MissionDecision& decision, std::uint64_t now_ms);

// The trimmed texts of the last six user entries, oldest first.
std::vector<std::string> recent_user_texts(const std::vector<llm::AnthropicMessage>& history);

struct MissionRouterInput {
  runtime::SessionState& session;
  const llm::LlmService& service;
  std::string_view session_id;
  std::string_view request_id;
  const std::string& latest_user_text;
  const std::vector<llm::AnthropicMessage>& history;
};

// Classifies the latest user text against the session's mission and applies
// the decision; true when the mission was refined or reset. Failures and the
// time-out are logged and change nothing.
bool route_session_mission(const MissionRouterInput& input);

}  // namespace ostrel::chat
