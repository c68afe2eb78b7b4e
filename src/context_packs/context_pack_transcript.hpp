#pragma once
// The transcript side of the step context packs before they arrive. Complete:
// the persisted watermark, the split of the history-tail pack, the projection
// payload. The least builder fits a step's transcript by dropping its oldest
// messages whole (a tool call and its results together), never the last
// ones, and folds nothing into a pack.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/mission/mission_view.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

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
  std::string pack_fit_mode = "none";  // "minimal" and "budgeted" mean the pack was squeezed
};

struct StepMessageBuildResult {
  std::vector<llm::AnthropicMessage> messages;
  StepMessageBuildMetrics metrics;
};

struct TranscriptBuildInput {
  const std::vector<llm::AnthropicMessage>& messages;  // after the watermark
  const runtime::ContextPolicy& policy;
  std::string_view problem_tag;
  std::uint32_t step = 0;
  std::uint32_t step_limit = 0;
  const std::vector<std::string>& summary_lines;
  std::uint64_t evidence_count = 0;
  const std::optional<std::string>& latest_user_text;
  const std::optional<std::string>& followup_hint;
  const std::optional<llm::MissionView>& mission;
  std::string_view system_prompt;
  const infra::Json& tool_definitions;
  std::uint64_t context_window = 0;
  std::uint64_t reserve_tokens = 0;
  bool context_checkpoint = false;
};

// Never fails; the result may still exceed the window when its last
// messages alone do.
StepMessageBuildResult build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
    const TranscriptBuildInput& input);

// A runtime layer (only labelled JSON blocks) or a history-tail pack.
bool is_runtime_scaffold_message(const llm::AnthropicMessage& message);

struct SplitTranscript {
  std::optional<llm::AnthropicMessage> pack;  // the first message holding "<history_tail>"
  std::vector<llm::AnthropicMessage> rest;
};
SplitTranscript split_transcript_pack(const std::vector<llm::AnthropicMessage>& messages);

// Skips the first `watermark` countable messages; scaffold messages and user
// messages of only "Internal runtime recovery:" texts are passed over uncounted.
std::vector<llm::AnthropicMessage> raw_transcript_after_persisted_watermark(
    const std::vector<llm::AnthropicMessage>& messages, std::uint64_t watermark);

struct TranscriptPayload {
  std::string schema_version;
  std::string plan;
  std::string tail_projection_mode;
  std::uint64_t retained_message_count = 0;
  std::uint64_t retained_tool_pair_count = 0;
  std::uint64_t lost_tool_pair_count = 0;
  std::uint64_t compacted_chars = 0;
};
infra::Json transcript_payload_json(const TranscriptPayload& payload);

}  // namespace ostrel::context_packs
