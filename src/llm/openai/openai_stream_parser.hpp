#pragma once
// Reading the answer of an OpenAI-compatible chat step: one SSE data payload
// at a time (or one whole non-stream answer), into the visible text, the
// reasoning (dedicated fields and inline "<think>" blocks, cut anywhere
// across payloads), tool calls arriving in fragments (ids that may come late
// or never), the finish reason and the token usage; then the step result with
// every tool call checked, repaired or marked malformed. Only the choice with
// index 0 builds the step; text deltas of spaces or line feeds are text.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/openai/openai_payload_reading.hpp"
#include "llm/progress/stream_progress.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_size_limits.hpp"

namespace ostrel::llm {

struct OpenAiReasoningSplit {
  std::string visible;
  std::string reasoning;
};

// Separates "<think>...</think>" (ASCII case folded) from visible text; a tag
// may be cut across chunks, so characters that may start one are held back.
struct OpenAiReasoningSplitter {
  std::string pending;
  bool in_think = false;

  OpenAiReasoningSplit process_chunk(std::string_view chunk);
  // What is still held back, to the side the splitter is on.
  OpenAiReasoningSplit flush();
};

// The accumulation of one request attempt (or of one non-stream answer).
struct OpenAiStreamState {
  std::string text;
  std::string thinking;           // every reasoning text, fields and inline blocks
  std::string reasoning_content;  // the dedicated reasoning fields only, replayed to the provider
  OpenAiReasoningSplitter splitter;
  ToolCallBuilders builders;
  std::vector<std::string> tool_order;
  std::map<std::uint64_t, std::string> index_ids;
  std::optional<std::string> last_tool_id;
  std::optional<std::string> finish_reason;
  ProviderUsage usage;
  StreamSizeTally sizes;
};

// Where progress goes while a step streams.
struct StreamProgressSink {
  infra::EventEmitter& emitter;
  std::string_view request_id;
  const std::stop_token& token;
  bool emit_draft_text = false;
  std::uint32_t step = 0;
  ShownToolArgs shown_tool_args = {};
};

// Readers of one JSON value; none for a missing or unusable field.
std::optional<std::string> extract_openai_textish_value_inner(const infra::Json& value);
std::optional<std::string> extract_openai_choice_content_delta(const infra::Json& choice);
std::optional<std::string> extract_openai_choice_reasoning_delta(const infra::Json& choice);
std::vector<infra::Json> extract_openai_choice_tool_calls(const infra::Json& choice);
std::optional<std::string> extract_openai_finish_reason(const infra::Json& payload);
std::optional<std::uint64_t> parse_openai_tool_call_index(const infra::Json& tool_call);
std::string extract_openai_tool_name_delta(const infra::Json& tool_call);
ProviderUsage provider_usage_from_openai_response(const infra::Json& payload);
std::optional<std::string> extract_openai_response_text(const infra::Json& answer);

// One tool call of a parsed payload as the step applies it.
OpenAiToolCallDelta openai_tool_call_delta(const infra::Json& tool_call);

std::string make_pending_openai_tool_id(std::uint32_t step, std::uint64_t n);
void apply_openai_tool_arguments_delta(OpenAiToolCallBuilder& builder, const OpenAiToolCallDelta& tool_call);
void promote_pending_openai_tool_builder_by_id(ToolCallBuilders& builders, std::vector<std::string>& tool_order,
                                               std::optional<std::string>& last_tool_id, const std::string& pending_id,
                                               const std::string& provider_id);

std::expected<void, std::string> append_openai_visible_text_delta(std::string& text, std::string_view delta,
                                                                  const StreamProgressSink& sink);
std::expected<void, std::string> capture_openai_reasoning_text_delta(std::string& thinking, std::string_view delta,
                                                                     const std::stop_token& token);

// What a parsed payload says, read from its choice with index 0.
OpenAiPayloadReading read_openai_payload_value(const infra::Json& payload);

// The plain delta reading when it is sure, else the full parse; the error is
// the JSON parser's message.
std::expected<OpenAiPayloadReading, std::string> read_openai_stream_payload(std::string_view payload);

// The name the OpenAI-compatible format's errors begin with.
inline constexpr std::string_view openai_error_label = "OpenAI-compatible";

// One SSE data payload. Errors: "E_REQUEST_CANCELLED", the JSON parser's
// message, an out-of-range tool-call index, or "OpenAI-compatible stream
// error: <the server's words>" for an error object sent in place of a chunk.
std::expected<void, std::string> handle_openai_stream_payload(std::string_view payload, OpenAiStreamState& state,
                                                              const StreamProgressSink& sink);

// The same state from one complete answer (no progress, no promotion); an
// error object in its place fails as a stream error does.
std::expected<OpenAiStreamState, std::string> extract_openai_non_stream_response_state(const infra::Json& answer,
                                                                                       std::uint32_t step);

struct OpenAiResultInputs {
  std::string_view provider;
  bool strict_fallback_used = false;
  std::string text;
  std::string thinking;
  std::optional<std::string> reasoning_replay;
  ToolCallBuilders builders;
  std::vector<std::string> tool_order;
  std::optional<std::string> finish_reason;
  bool stream_cut_short = false;
  ContextCompactionSummary context_compaction;
  std::uint64_t attempt = 1;
  ProviderUsage usage;
};

// Fails only when completing a skill-authoring card is cancelled.
std::expected<StreamResult, std::string> build_openai_stream_result(OpenAiResultInputs inputs,
                                                                    const StreamProgressSink& sink);

}  // namespace ostrel::llm
