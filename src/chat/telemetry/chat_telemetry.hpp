#pragma once
// The usage events of a chat turn, each carrying the model the turn used and
// the model the request asked for. Fire-and-forget: nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skills/skill_manager.hpp"
#include "infra/text/json.hpp"
#include "llm/llm_service.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// {"model_id": as given, "requested_model_id": trimmed, left out when blank}.
infra::Json chat_model_telemetry_props(std::string_view model_id, const std::optional<std::string>& requested_model_id);

// "chat.started", right after the turn logs its start.
void track_chat_started_with_model(std::string_view session_id, const llm::LlmService& service,
                                   const std::optional<std::string>& requested_model_id);

// "tool.used" with the status "completed" or "failed".
void track_tool_used_with_model(std::string_view session_id, std::string_view model_id,
                                const std::optional<std::string>& requested_model_id, std::string_view tool_name,
                                std::uint64_t duration_ms, std::string_view status);

// "chat.completed"; step 0 for a turn that ended before its first step.
void track_chat_completed_with_model(std::string_view session_id, const llm::LlmService& service,
                                     const std::optional<std::string>& requested_model_id, std::uint32_t step,
                                     std::uint64_t duration_ms);

// "skill.used" for the session's active skill; nothing without one.
void track_active_skill_used_with_model(std::string_view session_id, const llm::LlmService& service,
                                        const std::optional<std::string>& requested_model_id,
                                        const skills::SkillManager* skills, const runtime::SessionState& session);

}  // namespace ostrel::chat
