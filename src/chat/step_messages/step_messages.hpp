#pragma once
// The message list of one model step: the request's transcript cut to the
// context window by the transcript builder, with the runtime payload layers
// around it (registry and history summary first; transcript projection,
// progress pack and working set with citation anchors right before the
// exchange the model answers, which ends the list), and the full or minimal system prompt
// chosen for the pressure the fit left. When the whole does not fit, the
// runtime reserve is raised twice, then the working set is dropped and the
// reserve raised twice more; whatever the last attempt gives is returned.
// Deterministic; never fails. What it works out about each message of the
// conversation may be kept in the caller's memo for the turn's next steps,
// which then read only the messages added since: the result is the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/step_message_projection.hpp"
#include "evidence/evidence_session_view.hpp"
#include "chat/step_messages/progress_decision.hpp"
#include "chat/step_messages/step_messages_memo.hpp"
#include "chat/step_messages/prompt_mode.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct PreparedStepMessages {
  std::vector<llm::AnthropicMessage> messages;
  // One each of `messages`: its measure, and the kept form of the
  // conversation message it is unchanged from, held by the turn's memo until
  // its next step (null for a runtime layer, and for every message when no
  // memo was given).
  std::vector<llm::MessageMeasure> message_measures;
  std::vector<llm::KeptMessageForm*> kept_forms;
  std::string system_prompt;
  std::vector<std::string> policy_reasons;
  std::vector<std::string> dropped_runtime_layers;
  std::string prompt_mode = "full";
  std::string context_pressure = "relaxed";
  context_packs::StepMessageBuildMetrics metrics;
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
  const std::vector<llm::AnthropicMessage>& messages;  // the request's conversation so far
  const runtime::SessionState& session;
  // Read: context policy, problem tag, both prompts, prompt-mode and runtime signals, memory overlay.
  const ChatTurnSetup& setup;
  std::string_view request_id;
  std::uint32_t step = 0;  // the first step is 1
  std::uint32_t step_limit = 0;
  const std::vector<evidence::EvidenceCard>& evidence_cards;  // the request's
  const evidence::EvidenceSessionView& evidence_view;
  const std::vector<llm::ToolDefinition>& tools;  // for the estimates only
  std::uint64_t context_window = 0;                // tokens
  const StepInjectModes* inject_modes = nullptr;  // null: the process settings
  const ToolHandlers* registered_tools = nullptr;  // whose hooks give the step's tool hints; null: none
  // The turn's memo of its messages and the revision `messages` is at; null:
  // every message is read afresh.
  StepMessagesMemo* memo = nullptr;
  std::uint64_t messages_revision = 0;
};

PreparedStepMessages prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
    const StepMessagesInput& input);

// Adds a context message made for this step (no kept form) after the step's
// other layers, right before the exchange the model answers, measured, so
// that the measures and kept forms stay one each of the messages.
void add_step_context_message(PreparedStepMessages& prepared, llm::AnthropicMessage message);

struct PromptModeSelection {
  PromptModeDecision decision;
  context_packs::StepMessageBuildResult build;
  std::string system_prompt;
  PromptModeSignals signals;
  ContextPressure pressure = ContextPressure::relaxed;
};

// Decides with the turn's pressure, builds the transcript with that prompt,
// decides again with the pressure the build shows, and rebuilds once when
// the mode changed. `build` carries everything but the prompt text.
PromptModeSelection select_prompt_mode_for_step(const context_packs::TranscriptBuildInput& build, std::string_view full_prompt,
                                                std::string_view minimal_prompt, const PromptModeSignals& signals);

}  // namespace ostrel::chat
