#pragma once
// Reading Gemini answers: streamed fragments folded into the step's state,
// complete answers (replays, one-shot calls), usage, finish reasons and
// embedding vectors. Only the first candidate is read; missing or mistyped
// members count as absent.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/progress/stream_progress.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_size_limits.hpp"

namespace ostrel::llm {

// The accumulation of one streamed Gemini step. Gemini sends no call ids: a
// function call at a given position of "parts" keeps one pending id for the
// whole stream, so later fragments at that position refine the same call.
// Positions above max_stream_block_index are refused, which also bounds
// the calls of one stream.
struct GeminiStreamState {
  std::string text;
  std::string thinking;
  ToolCallBuilders builders;
  std::vector<std::string> tool_order;
  std::map<std::uint64_t, std::string> index_ids;
  ProviderUsage usage;
  std::optional<std::string> finish_reason;
  std::optional<std::string> prompt_block_reason;  // the prompt was refused before any answer
  StreamSizeTally sizes;
};

// What one fragment asks to show: each visible delta when draft streaming is
// on, the ids of the tool calls the fragment touched (in order), and without
// draft streaming the whole text once, after the fragment bringing the first call.
struct GeminiPayloadProgress {
  std::vector<std::string> draft_texts;
  std::vector<std::string> tool_ids_touched;
  std::optional<std::string> text_before_first_call;
};

// The name the Gemini format's errors begin with.
inline constexpr std::string_view gemini_error_label = "Gemini";

// Fails with "E_REQUEST_CANCELLED", the JSON reader's message, an
// out-of-range call position, or "Gemini stream error: <the server's words>"
// for an error object sent mid-stream; the state keeps what was folded before.
std::expected<GeminiPayloadProgress, std::string> handle_gemini_stream_payload(std::string_view payload,
                                                                               GeminiStreamState& state,
                                                                               std::stop_token cancel,
                                                                               bool emit_draft_text, std::uint32_t step);

// A stream line outside the events ("{...}" without "data:") that holds an
// error object: "Gemini stream error: <the server's words>". None for any
// other line, which the stream skips.
std::optional<std::string> gemini_bare_line_error(std::string_view line);

struct GeminiResponseState {
  std::string text;
  std::string thinking;
  std::vector<std::string> tool_order;
  ToolCallBuilders builders;
  std::optional<std::string> finish_reason;
  std::optional<std::string> prompt_block_reason;
};

// A complete answer; the n-th part (1-based, every part counted) that is a
// function call gets the id "pending_tool_<step>_<n>".
GeminiResponseState extract_gemini_non_stream_response_state(const infra::Json& answer, std::uint32_t step);

std::optional<std::string> extract_gemini_finish_reason(const infra::Json& answer);

// "promptFeedback"."blockReason" trimmed, when not blank: the prompt was
// blocked and the answer has no candidates.
std::optional<std::string> extract_gemini_prompt_block_reason(const infra::Json& answer);

// Counts of "usageMetadata" (or of the answer itself without it).
ProviderUsage provider_usage_from_gemini_response(const infra::Json& answer);

// The visible (non-thought) texts joined; none when that is blank.
std::optional<std::string> extract_gemini_generate_content_text(const infra::Json& answer);

// One vector per input, in item order, or the reason the answer is unusable.
std::expected<std::vector<std::vector<float>>, std::string> extract_gemini_embeddings(const infra::Json& answer,
                                                                                     std::size_t expected);

}  // namespace ostrel::llm
