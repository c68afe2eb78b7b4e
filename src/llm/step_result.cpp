/*
 * Builds the assistant message of a finished step and answers how that step ended. The predicates
 * stack: step_cut_short joins the stream's own flag with stopped_at_output_limit, which normalizes
 * the finish reason and hands it to is_output_limit_finish. They keep no state, so they can be
 * called in any order.
 */
#include "llm/step_result.hpp"

#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

std::string cut_diagnostic_error(std::string_view error) { return infra::truncate_value(error, 240); }

std::vector<ContentBlock> assistant_step_content(const std::string& text,
                                                 const std::optional<std::string>& reasoning_replay,
                                                 const std::vector<ToolUseRequest>& tool_calls) {
  std::vector<ContentBlock> content;
  if (!tool_calls.empty() && reasoning_replay && !reasoning_replay->empty()) {
    content.emplace_back(ThinkingBlock{*reasoning_replay});
  }
  // Only a zero-length text is left out here: a text of spaces still becomes a block, although
  // step_is_empty counts it as empty.
  if (!text.empty()) content.emplace_back(TextBlock{text});
  for (const ToolUseRequest& call : tool_calls) content.emplace_back(ToolUseBlock{call.id, call.name, call.input});
  return content;
}

bool is_output_limit_finish(std::string_view lowercased_reason) {
  return lowercased_reason == "length" || lowercased_reason == "max_tokens" ||
         lowercased_reason == "model_context_window_exceeded";
}

bool stopped_at_output_limit(const std::optional<std::string>& finish_reason) {
  // Trimming and lower-casing let " MAX_TOKENS " match "max_tokens"; a step without a finish
  // reason gives false.
  return finish_reason && is_output_limit_finish(infra::ascii_lowercase(infra::trim_whitespace(*finish_reason)));
}

bool step_cut_short(const std::optional<std::string>& finish_reason, bool stream_cut_short) {
  return stream_cut_short || stopped_at_output_limit(finish_reason);
}

bool step_is_empty(std::string_view text, const std::vector<ToolUseRequest>& tool_calls) {
  return tool_calls.empty() && infra::is_all_whitespace(text);
}

}  // namespace ostrel::llm
