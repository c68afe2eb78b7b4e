#pragma once
// Folding the server-sent events of one streamed Anthropic messages call into
// the step's state: the blocks under construction (text, thinking, tool use
// with its JSON input arriving in pieces), the answer and thinking texts, the
// stop reason and the token usage. The fold reports what the interface should
// be shown (draft text, tool calls whose arguments moved); the step sends it.
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_size_limits.hpp"

namespace ostrel::llm {

struct AnthropicTextBuilder {
  std::string text;
  bool operator==(const AnthropicTextBuilder&) const = default;
};
struct AnthropicThinkingBuilder {
  std::string thinking;
  std::string signature;  // from the block start and "signature_delta" events
  bool operator==(const AnthropicThinkingBuilder&) const = default;
};
struct AnthropicToolUseBuilder {
  std::string id;
  std::string name;
  std::string input_json;
  SentToolCard last_card;  // the last progress card sent
  std::optional<std::string> last_skill_progress_args;
  bool skill_progress_started = false;
  std::optional<infra::Json> initial_input;  // only an object with members
  bool start_carried_input = false;          // the block start had an "input" member, whatever its value
  bool progress_started = false;
  StreamedArgumentsScan input_scan;  // what the progress cards have read of `input_json`
  bool operator==(const AnthropicToolUseBuilder&) const = default;
};
using AnthropicBlockBuilder = std::variant<AnthropicTextBuilder, AnthropicThinkingBuilder, AnthropicToolUseBuilder>;

struct AnthropicStreamState {
  std::vector<std::optional<AnthropicBlockBuilder>> blocks;
  std::string text;
  std::string thinking;
  bool draft_flushed = false;
  std::optional<std::string> stop_reason;
  bool message_stopped = false;  // "message_stop", the stream's end marker, arrived
  std::optional<std::string> stop_explanation;  // "stop_details"."explanation", trimmed, when not blank
  ProviderUsage usage;
  StreamSizeTally sizes;
  bool operator==(const AnthropicStreamState&) const = default;
};

// What one event asks to show: draft text (a delta, or the whole text so far
// when a tool call begins without draft streaming) and the tool-use blocks
// that started or whose input grew, by block index.
struct AnthropicEventProgress {
  std::vector<std::string> draft_texts;
  std::vector<std::size_t> tool_blocks_started;
  std::vector<std::size_t> tool_blocks_grown;
  bool operator==(const AnthropicEventProgress&) const = default;
};

// Fails with "E_REQUEST_CANCELLED", the JSON reader's message, the message of
// an "error" event ("Unknown error" without one) or an out-of-range index.
// Plain text and argument deltas are read without building a JSON value
// (`anthropic_delta_reading.hpp`); every other event is parsed in full.
std::expected<AnthropicEventProgress, std::string> handle_anthropic_stream_event(std::string_view event,
                                                                                 std::string_view data,
                                                                                 AnthropicStreamState& state,
                                                                                 std::stop_token cancel,
                                                                                 bool emit_draft_text);

// The same fold from an event already parsed (no cancellation check first).
std::expected<AnthropicEventProgress, std::string> handle_anthropic_stream_frame(std::string_view event,
                                                                                 const infra::Json& frame,
                                                                                 AnthropicStreamState& state,
                                                                                 std::stop_token cancel,
                                                                                 bool emit_draft_text);

// The "text" of every "text" element of a complete answer's "content", joined.
std::string extract_anthropic_response_text(const infra::Json& answer);

// The counts of a complete answer's "usage", as a stream's events give them.
ProviderUsage provider_usage_from_anthropic_response(const infra::Json& answer);

}  // namespace ostrel::llm
