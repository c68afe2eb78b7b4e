#pragma once
// What a turn's steps work out about each message of its conversation (its
// measure and the wire text its requests were built with, the request's tool records, the receipt lines and the
// follow-up signals of its tool results, the real user text it holds, the
// recovery references and step hint of each tool record and which look like
// searches), kept
// from step to step so that a step reads only the messages added since the
// last one. Valid while the conversation only grows: another revision, a
// shorter list or another request starts it afresh. Whatever it gives is
// what reading every message again gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "chat/step_messages/step_tool_context.hpp"
#include "context_packs/step_message_projection.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"
#include "skills/registry_selection.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

// The distinct receipt lines of the messages from `start` on (the stored
// history's watermark), in first-seen order, their ranking for the context
// pack's tool lane, the follow-up signals of those messages merged, and the
// cut's candidates and units over them.
struct WatermarkToolLines {
  std::size_t start = 0;
  std::size_t messages_read = 0;  // of StepMessagesMemo::summary_lines
  std::vector<std::string> lines;
  std::unordered_set<std::string> listed;  // of `lines`
  context_packs::RankedToolLines ranking;
  tools::FollowupSignals followup;
  context_packs::TranscriptUnits transcript_units;
};

struct StepMessagesMemo {
  std::uint64_t revision = 0;
  std::string request_id;
  // One entry per message seen, in order.
  std::vector<std::uint64_t> message_tokens;            // llm::estimate_message_tokens
  std::vector<llm::KeptMessageForm> forms;              // its measure, then its wire texts as requests make them
  std::vector<std::vector<std::string>> summary_lines;   // the request's receipt line of each tool result
  std::vector<tools::FollowupSignals> followup_signals;  // of its tool results, merged
  std::vector<std::optional<std::string>> real_user_text;  // as latest_real_user_text reads a user message
  std::optional<std::size_t> latest_real_user_text_at;     // the newest message holding one
  GrowingToolRecords tool_records;                        // over every message seen
  // record_recovery_refs of each of those records.
  std::vector<std::vector<std::string>> record_recovery_refs;
  // Each distinct one of those references once, in the order the records give them.
  std::vector<std::string> visible_refs;
  std::unordered_set<std::string> listed_refs;
  // Which of them look like a search's (the only ones the working set reads).
  std::vector<std::size_t> search_records;
  // record_step_context_hint of each record with the tools below (a hint is
  // a line about one record).
  const ToolHandlers* hint_tools = nullptr;
  std::vector<std::optional<std::string>> record_hints;
  // The skill resources the request's results read.
  skills::ReadResourceIdsMemo read_resource_ids;
  // What the request's skills-tool calls and results say about the turn's skills.
  skills::TurnSkillSelectionMemo turn_skill_selection;
  // The receipt lines after the watermark the last step read them from.
  WatermarkToolLines tool_lines;
  // The tool definitions the last step sent and their estimate.
  infra::Json tool_definitions;
  std::optional<std::uint64_t> tool_definition_tokens;
};

// llm::estimate_json_tokens of the definitions, measured again only when they
// differ in any way that changes their text from those the memo measured.
std::uint64_t tool_definition_tokens(StepMessagesMemo& memo, const infra::Json& definitions);

// The memo's receipt lines, follow-up signals and transcript units brought up
// to its messages for the watermark start, read again from it when it moved.
// `messages` are those the memo follows.
const WatermarkToolLines& follow_tool_lines(StepMessagesMemo& memo, std::size_t watermark_start,
                                            const std::vector<llm::AnthropicMessage>& messages);

// Brings the memo up to `messages` (of the given revision) for the request
// and the tools whose hooks give the records' hints.
void follow_conversation(StepMessagesMemo& memo, const std::vector<llm::AnthropicMessage>& messages,
                         std::uint64_t revision, std::string_view request_id, const ToolHandlers* tools);

}  // namespace ostrel::chat
