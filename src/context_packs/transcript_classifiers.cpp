/*
 * Tells injected runtime blocks and recovery notes apart from conversation, and finds positions
 * and texts in a stored transcript on that basis. Block tests in the unnamed namespace decide by
 * the block's variant and payload kind, and the public functions run them over each message's
 * blocks. The watermark functions combine the scaffold and recovery tests, while the latest user
 * text depends on the recovery test alone. No state is kept and no message is changed, so calls
 * may come in any order.
 */
#include "context_packs/transcript_classifiers.hpp"

#include <algorithm>
#include <variant>

#include "infra/text/utf8.hpp"
#include "context_packs/context_pack_text.hpp"

namespace ostrel::context_packs {

namespace {

using llm::AnthropicMessage;

// The pointer refers into the block and lasts only as long as the block stays unchanged. Checking
// is_string first keeps get_ref from throwing on a pack with a structured payload, which gives
// null instead.
const std::string* injected_pack_text(const llm::ContentBlock& block) {
  const auto* payload = std::get_if<llm::ContextPayloadBlock>(&block);
  if (!payload || payload->kind != context_pack_block_kind || !payload->payload.is_string()) return nullptr;
  return &payload->payload.get_ref<const std::string&>();
}

bool holds_history_tail(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
    const std::string* text = injected_pack_text(block);
    return text && text->find("<history_tail>") != std::string::npos;
  });
}

// An assistant message with the same opening words still counts as conversation.
bool carries_recovery_note(const AnthropicMessage& message) {
  return message.role == "user" && std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
           const auto* text = std::get_if<llm::TextBlock>(&block);
           return text && is_runtime_recovery_text(text->text);
         });
}

bool is_scaffold_block(const llm::ContentBlock& block) {
  const auto* payload = std::get_if<llm::ContextPayloadBlock>(&block);
  return payload && (payload->kind == "session_tool_ledger_v1" || payload->kind == "session_continuity_v1" ||
                     payload->kind == "progress_v1" || payload->kind == context_pack_block_kind ||
                     payload->kind == long_term_memory_block_kind);
}

}  // namespace

bool is_runtime_scaffold_message(const std::vector<llm::ContentBlock>& content) {
  return std::ranges::any_of(content, is_scaffold_block);
}

bool is_runtime_recovery_text(std::string_view text) {
  return infra::trim_whitespace_start(text).starts_with("Internal runtime recovery:");
}

std::size_t persisted_watermark_start(const std::vector<AnthropicMessage>& messages, std::uint64_t watermark) {
  std::size_t at = 0;
  // For a recovery note, a question and an answer with a watermark of 1, the note passes
  // uncounted, the question counts and 2 is returned. The loop stops right at the count, so
  // scaffold after the last counted message stays in the tail, and a watermark of 0 returns 0 even
  // when scaffold comes first.
  for (std::uint64_t counted = 0; counted < watermark; ++at) {
    if (at == messages.size()) return messages.size();
    if (!is_runtime_scaffold_message(messages[at].content) && !carries_recovery_note(messages[at])) ++counted;
  }
  return at;
}

std::vector<AnthropicMessage> raw_transcript_after_persisted_watermark(const std::vector<AnthropicMessage>& messages,
                                                                       std::uint64_t watermark) {
  // The start never exceeds the size, so the range is valid even when it is empty.
  return {messages.begin() + static_cast<std::ptrdiff_t>(persisted_watermark_start(messages, watermark)),
          messages.end()};
}

std::optional<std::string> latest_user_text(const std::vector<AnthropicMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != "user") continue;
    for (const llm::ContentBlock& block : message->content)
      if (const auto* text = std::get_if<llm::TextBlock>(&block); text && !is_runtime_recovery_text(text->text))
        return text->text;
  }
  return std::nullopt;
}

std::optional<std::size_t> history_tail_pack_index(llm::MessageRefs messages) {
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (holds_history_tail(messages[i])) return i;
  return std::nullopt;
}

infra::OrderedJson transcript_payload_json(const TranscriptPayload& payload) {
  infra::OrderedJson json = infra::OrderedJson::object();
  json["schema_version"] = payload.schema_version;
  json["plan"] = payload.plan;
  json["tail_projection_mode"] = payload.tail_projection_mode;
  json["retained_message_count"] = payload.retained_message_count;
  json["retained_tool_pair_count"] = payload.retained_tool_pair_count;
  json["lost_tool_pair_count"] = payload.lost_tool_pair_count;
  json["compacted_chars"] = payload.compacted_chars;
  return json;
}

}  // namespace ostrel::context_packs
