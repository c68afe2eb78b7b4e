#pragma once
// What the chat turn takes of the step message assembly before the context
// packs arrive: the turn's conversation sent as it stands with the full
// system prompt, every figure zero and nothing injected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/turn_setup/turn_setup.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// How the transcript of a step was fitted; the names are those the context
// log line and the payload-dump metadata print.
struct StepMessageBuildMetrics {
  std::uint64_t recent_dialogue_chars = 0;
  std::uint64_t messages_before_trim = 0;
  std::uint64_t messages_after_trim = 0;
  std::uint64_t tail_messages_reclaimed = 0;
  std::uint64_t dropped_non_scaffold_message_count = 0;
  std::uint64_t total_tool_pair_count = 0;
  std::uint64_t retained_tail_tokens = 0;
  std::uint64_t retained_message_count = 0;
  std::uint64_t retained_tool_pair_count = 0;
  std::uint64_t lost_tool_pair_count = 0;
  std::string tail_projection_mode = "none";
  std::uint64_t pack_budget_tokens = 0;
  std::uint64_t pack_estimated_tokens = 0;
  std::uint64_t pack_source_chars = 0;
  std::uint64_t pack_fit_chars = 0;
  std::uint64_t pack_compacted_chars = 0;
  std::uint64_t pack_fit_iterations = 0;
  std::string pack_fit_mode = "none";
};

struct PreparedStepMessages {
  std::vector<llm::AnthropicMessage> messages;
  std::string system_prompt;
  std::vector<std::string> policy_reasons;
  std::vector<std::string> dropped_runtime_layers;
  std::string prompt_mode = "full";
  std::string context_pressure = "relaxed";
  StepMessageBuildMetrics metrics;
  std::uint64_t injected_memory_chars = 0;
  std::uint64_t turn_context_recovery_records = 0;
  std::uint64_t progress_chars = 0;
  std::uint64_t runtime_reserved_tokens = 0;
  std::uint64_t planner_iterations = 0;
  std::uint64_t transcript_compacted_chars = 0;
  std::uint64_t est_tokens_before_payload_fit = 0;
  std::uint64_t est_tokens_before_send = 0;
  bool decision_should_inject = false;
  bool progress_emphasis = false;  // true: tool recovery, false: task continuity
  bool progress_injected = false;
  bool injected_memory = false;
  bool payload_fit_applied = false;
};

struct StepMessagesInput {
  const std::vector<llm::AnthropicMessage>& messages;
  const runtime::SessionState& session;
  const ChatTurnSetup& setup;
  std::string_view request_id;
  std::uint32_t step = 0;
  std::uint32_t step_limit = 0;
  const std::vector<infra::Json>& evidence_cards;
  const std::vector<llm::ToolDefinition>& tools;
  std::uint64_t token_budget = 0;
};

PreparedStepMessages prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
    const StepMessagesInput& input);

}  // namespace ostrel::chat
