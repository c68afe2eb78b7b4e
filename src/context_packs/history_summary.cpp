/*
 * Renders message spans as plain text for a summary call, and packs stored summaries into one
 * message for the model. Rendering walks messages and blocks in order and branches on block type,
 * with texts and thinking sharing a path that cleans internal tags. The summary message is sized
 * before it is built, by moving a start index past the oldest entries.
 */
#include "context_packs/history_summary.hpp"

#include <cstdint>
#include <variant>

#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"

namespace ostrel::context_packs {

namespace {

void append_span_line(std::string& out, std::string_view line) {
  if (!out.empty()) out += '\n';
  out += line;
}

void append_spoken_text(std::string& out, std::string_view role, std::string_view text) {
  const std::string cleaned = llm::clean_internal_runtime_tags_for_user(text);
  const std::string_view trimmed = infra::trim_whitespace(cleaned);
  // Tested after cleaning, since a text that held nothing but internal tags would otherwise leave
  // a bare role label.
  if (trimmed.empty()) return;
  append_span_line(out, std::string(role) + ": " + std::string(trimmed));
}

}  // namespace

std::string render_message_span_for_summary(const std::vector<llm::AnthropicMessage>& messages) {
  std::string out;
  for (const llm::AnthropicMessage& message : messages)
    for (const llm::ContentBlock& block : message.content) {
      if (const auto* text = std::get_if<llm::TextBlock>(&block)) {
        append_spoken_text(out, message.role, text->text);
      } else if (const auto* thinking = std::get_if<llm::ThinkingBlock>(&block)) {
        append_spoken_text(out, message.role, thinking->thinking);
      } else if (const auto* call = std::get_if<llm::ToolUseBlock>(&block)) {
        append_span_line(out, message.role + ": [tool_use " + call->name + "]");
      } else if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) {
        const std::string content = llm::serialize_tool_result_content(result->content);
        const std::string_view trimmed = infra::trim_whitespace(content);
        if (!trimmed.empty()) append_span_line(out, "tool-result: " + std::string(trimmed));
      }
    }
  return out;
}

std::optional<llm::AnthropicMessage> build_transcript_summary_message(const std::vector<std::string>& summaries) {
  if (summaries.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const std::string& summary : summaries) total += infra::utf8_char_count(summary);
  std::size_t first = 0;
  // Sizes are UTF-8 characters, not bytes. Summaries of 10000, 9000 and 8000 total 27000, so the
  // first is dropped and 17000 remain. A lone summary of 30000 stays whole, because the second
  // condition stops the loop at one.
  while (total > transcript_summary_max_chars && summaries.size() - first > 1)
    total -= infra::utf8_char_count(summaries[first++]);

  infra::Json spans = infra::Json::array();
  for (std::size_t i = first; i < summaries.size(); ++i) spans.push_back(summaries[i]);
  llm::ContextPayloadBlock block{.kind = "transcript_summary_v1",
                                 .payload = {{"schema_version", "transcript_summary_v1"}, {"spans", std::move(spans)}}};
  return llm::AnthropicMessage{"user", {std::move(block)}};
}

}  // namespace ostrel::context_packs
