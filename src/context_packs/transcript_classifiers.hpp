#pragma once
// How the step projection reads a stored conversation: which messages are
// runtime scaffolding rather than conversation, where the summarised history
// ends, the user's latest own text, the context pack carried in a message,
// and the text token estimate the projection measures packs with. Also the
// "transcript_v1" report of a projection. Pure functions that never fail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/message_refs.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::context_packs {

// Four characters below U+0080 or two others make a token, each part rounded
// up; the LLM layer's estimate, named for the pack texts it measures.
inline std::uint64_t estimate_context_text_tokens(std::string_view text) { return llm::estimate_text_tokens(text); }

// The kind of the block the system injects recalled long-term memory as;
// context packs have theirs in context_pack_text.hpp.
inline constexpr std::string_view long_term_memory_block_kind = "long_term_memory";

// A block the system injected: a progress, continuity or tool-ledger block,
// a context pack or a long-term memory block. Text is never scaffolding, so
// whatever the user typed (tags such as "<history_tail>" included) reaches
// the model as text.
bool is_runtime_scaffold_message(const std::vector<llm::ContentBlock>& content);

// Whether a text, after leading white space, opens with "Internal runtime
// recovery:" (a note the system writes into user messages).
bool is_runtime_recovery_text(std::string_view text);

// The messages after the first `watermark` counted ones (scaffold messages
// and user messages carrying a recovery note do not count, and are consumed
// with the counted message after them); empty when fewer are counted.
std::vector<llm::AnthropicMessage> raw_transcript_after_persisted_watermark(
    const std::vector<llm::AnthropicMessage>& messages, std::uint64_t watermark);
// Where those messages start in `messages` (its size when none are left).
std::size_t persisted_watermark_start(const std::vector<llm::AnthropicMessage>& messages, std::uint64_t watermark);

// The first text of the newest user message that has a text which is not a
// recovery note, as stored; none when no message has one.
std::optional<std::string> latest_user_text(const std::vector<llm::AnthropicMessage>& messages);

// Where the first message with an injected "<history_tail>" pack stands
// among `messages`; none when no message has one.
std::optional<std::size_t> history_tail_pack_index(llm::MessageRefs messages);

// The projection as the model is told of it, sent as a structured block
// (its keys come out sorted, as every JSON value's).
struct TranscriptPayload {
  std::string schema_version;
  std::string plan;
  std::string tail_projection_mode;
  std::uint64_t retained_message_count = 0;
  std::uint64_t retained_tool_pair_count = 0;
  std::uint64_t lost_tool_pair_count = 0;
  std::uint64_t compacted_chars = 0;
};
infra::OrderedJson transcript_payload_json(const TranscriptPayload& payload);

}  // namespace ostrel::context_packs
