#pragma once
// What turn setup gets of the registry pack before it arrives: its size
// estimate, none yet.
#include <cstdint>
#include <string_view>
#include <vector>

#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Estimated tokens of the turn's registry pack; 0 for now.
std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState& session,
                                                   const std::vector<llm::AnthropicMessage>& history,
                                                   std::string_view request_id);

}  // namespace ostrel::chat
