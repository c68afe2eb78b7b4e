/*
 * Fits a step's transcript into its token budget by dropping messages from the front, takes the
 * history-tail pack out of a transcript, and skips messages that were already persisted. The
 * builder and the watermark skip share one test for scaffold messages, so changing that test
 * shifts both the dropped-message count and the point where the raw transcript resumes.
 */
#include "context_packs/context_pack_transcript.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::context_packs {

namespace {

using llm::AnthropicMessage;

constexpr std::string_view history_tail_tag = "<history_tail>";
constexpr std::string_view runtime_recovery_prefix = "Internal runtime recovery:";

// Looks inside text blocks only, so the tag within a context payload block does not count. The
// role is not checked here; callers that care do so themselves.
bool holds_history_tail(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
    const auto* text = std::get_if<llm::TextBlock>(&block);
    return text && text->text.find(history_tail_tag) != std::string::npos;
  });
}

bool is_runtime_recovery_only(const AnthropicMessage& message) {
  // The emptiness check matters because all_of is true for an empty list, which would make a
  // message without content pass as a recovery note.
  return message.role == "user" && !message.content.empty() &&
         std::ranges::all_of(message.content, [](const llm::ContentBlock& block) {
           const auto* text = std::get_if<llm::TextBlock>(&block);
           return text && infra::trim_whitespace_start(text->text).starts_with(runtime_recovery_prefix);
         });
}

// Token counts are unsigned, so a plain subtraction below zero would wrap to a huge budget; this
// stops at 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t text_chars(const AnthropicMessage& message) {
  std::uint64_t chars = 0;
  for (const llm::ContentBlock& block : message.content)
    if (const auto* text = std::get_if<llm::TextBlock>(&block)) chars += infra::utf8_char_count(text->text);
  return chars;
}

}  // namespace

bool is_runtime_scaffold_message(const AnthropicMessage& message) {
  if (message.role != "user" || message.content.empty()) return false;
  const bool only_payloads = std::ranges::all_of(message.content, [](const llm::ContentBlock& block) {
    return std::holds_alternative<llm::ContextPayloadBlock>(block);
  });
  // One text block with the tag is enough, whatever else the user message holds, whereas payload
  // blocks count only when nothing else stands beside them.
  return only_payloads || holds_history_tail(message);
}

StepMessageBuildResult build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
    const TranscriptBuildInput& input) {
  const std::vector<AnthropicMessage>& messages = input.messages;
  // Units to drop whole: an assistant tool call with the user message answering it, else one message.
  std::vector<std::size_t> unit_starts;
  std::uint64_t total_pairs = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    unit_starts.push_back(i);
    // Stepping over the answer keeps a pair in one unit, so the trim cannot leave a tool result
    // without its call. A user message, a tool call and its answer give starts 0 and 1 and one
    // pair.
    if (i + 1 < messages.size() && llm::messages_form_tool_pair(messages[i], messages[i + 1])) {
      ++total_pairs;
      ++i;
    }
  }
  // What remains for messages is the window less the reserve, the system prompt and the tool
  // definitions: 1000 less 200, 100 and 50 leaves 650. When these use up the window the budget is
  // 0, and the loop below drops all it is allowed to.
  std::uint64_t budget = saturating_sub(input.context_window, input.reserve_tokens);
  budget = saturating_sub(budget, llm::estimate_text_tokens(input.system_prompt));
  budget = saturating_sub(budget, llm::estimate_text_tokens(infra::json_dump(input.tool_definitions)));

  std::uint64_t kept_tokens = llm::estimate_messages_tokens(messages);
  std::size_t first_unit = 0;
  std::uint64_t dropped_messages = 0;
  std::uint64_t lost_pairs = 0;
  // Units go from the front, but never the user's newest message: the tool
  // pairs after it are left to the budget fitting, which shrinks them.
  const std::size_t keep_from = llm::newest_user_message_index(messages).value_or(messages.size());
  // A unit goes only if the next one starts at or before the protected message. With starts 0, 1,
  // 3 and message 3 protected, units 0 and 1 may go and the loop stops at 3. Without a protected
  // message the bound is the list's size, and the second condition still keeps the last unit.
  while (kept_tokens > budget && first_unit + 1 < unit_starts.size() && unit_starts[first_unit + 1] <= keep_from) {
    const std::size_t begin = unit_starts[first_unit];
    const std::size_t end = unit_starts[first_unit + 1];
    // Units span one or two messages, and two always means a tool pair.
    if (end - begin == 2) ++lost_pairs;
    for (std::size_t i = begin; i < end; ++i) {
      // The total is lowered by each message's own estimate instead of being estimated anew, and
      // is clamped in case those add up to more than the total.
      kept_tokens = saturating_sub(kept_tokens, llm::estimate_message_tokens(messages[i]));
      if (!is_runtime_scaffold_message(messages[i])) ++dropped_messages;
    }
    ++first_unit;
  }

  StepMessageBuildResult result;
  // An empty transcript has no unit starts, so there is nothing to index and the result is empty
  // too.
  const std::size_t first_kept = unit_starts.empty() ? 0 : unit_starts[first_unit];
  result.messages.assign(messages.begin() + static_cast<std::ptrdiff_t>(first_kept), messages.end());
  StepMessageBuildMetrics& m = result.metrics;
  m.messages_before_trim = messages.size();
  m.messages_after_trim = result.messages.size();
  m.retained_message_count = result.messages.size();
  m.dropped_non_scaffold_message_count = dropped_messages;
  m.total_tool_pair_count = total_pairs;
  m.lost_tool_pair_count = lost_pairs;
  m.retained_tool_pair_count = total_pairs - lost_pairs;
  m.retained_tail_tokens = kept_tokens;
  for (const AnthropicMessage& message : result.messages) m.recent_dialogue_chars += text_chars(message);
  // Metrics not set in this function, such as those for the pack, keep their defaults, since no
  // pack is fitted here.
  m.tail_projection_mode = first_kept == 0 ? "raw" : "raw_tail";
  return result;
}

SplitTranscript split_transcript_pack(const std::vector<AnthropicMessage>& messages) {
  SplitTranscript split;
  for (const AnthropicMessage& message : messages) {
    // Once a pack is found, later messages holding the tag stay in the rest, in their original
    // order.
    if (!split.pack && holds_history_tail(message))
      split.pack = message;
    else
      split.rest.push_back(message);
  }
  return split;
}

std::vector<AnthropicMessage> raw_transcript_after_persisted_watermark(const std::vector<AnthropicMessage>& messages,
                                                                       std::uint64_t watermark) {
  std::size_t at = 0;
  // The loop stops as soon as the count is reached, so uncounted messages right after the last
  // counted one are kept: for a counted message, a scaffold and another counted one, watermark 1
  // returns the last two. Watermark 0 returns everything, and one beyond the countable messages
  // returns nothing.
  for (std::uint64_t counted = 0; at < messages.size() && counted < watermark; ++at)
    if (!is_runtime_scaffold_message(messages[at]) && !is_runtime_recovery_only(messages[at])) ++counted;
  return {messages.begin() + static_cast<std::ptrdiff_t>(at), messages.end()};
}

infra::Json transcript_payload_json(const TranscriptPayload& payload) {
  return {{"schema_version", payload.schema_version},
          {"plan", payload.plan},
          {"tail_projection_mode", payload.tail_projection_mode},
          {"retained_message_count", payload.retained_message_count},
          {"retained_tool_pair_count", payload.retained_tool_pair_count},
          {"lost_tool_pair_count", payload.lost_tool_pair_count},
          {"compacted_chars", payload.compacted_chars}};
}

}  // namespace ostrel::context_packs
