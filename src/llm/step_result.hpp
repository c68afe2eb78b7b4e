#pragma once
// The outcome of one streamed model step and the records it is made of: the
// tool calls the model asked for, the provider's token counts, the facts of a
// step that ended without content, and the accumulator of one tool call while
// it streams. Plain owned values, copied or moved between tasks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/progress/streamed_arguments_scan.hpp"
#include "llm/progress/streamed_card.hpp"

namespace ostrel::llm {

// A block or tool-call index a server sends above this is refused: it only
// names a block, so an absurd index must never become an allocation.
inline constexpr std::uint64_t max_stream_block_index = 4096;

// One tool call of a step. `input` holds the parsed arguments, or the
// malformed-call record when they could be neither parsed nor repaired.
struct ToolUseRequest {
  std::string id;
  std::string name;
  infra::Json input;
  bool operator==(const ToolUseRequest&) const = default;
};

// Token counts of one response; 0 when not reported.
struct ProviderUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  bool usage_observed = false;
  bool operator==(const ProviderUsage&) const = default;
};

// Why one step ended with neither text nor tool calls.
struct EmptyResponseDiagnostic {
  std::string provider;
  std::string endpoint_group;  // "openai_chat_completions", "anthropic_messages", ...
  std::string request_id;
  std::string status;  // how the stream loop saw the step end
  std::optional<std::string> provider_finish_reason;
  std::optional<std::string> error;  // cut with cut_diagnostic_error
  ProviderUsage usage;
  std::uint64_t attempt = 0;
  std::uint64_t assistant_text_chars = 0;
  std::uint64_t thinking_chars = 0;
  std::uint64_t reasoning_replay_chars = 0;
  std::uint64_t block_count = 0;
  std::uint64_t tool_calls = 0;
  std::uint32_t step = 0;
  bool saw_stream_payload = false;
  // What the provider said of its own silence: the explanation of a refusal,
  // or why it blocked the prompt before answering.
  std::optional<std::string> refusal_explanation;
  std::optional<std::string> prompt_block_reason;
  bool operator==(const EmptyResponseDiagnostic&) const = default;
};

// The first 240 characters of an error that came with an empty step, with
// "...[truncated]" when it was longer.
std::string cut_diagnostic_error(std::string_view error);

// What budget fitting did before the request; all empty when nothing was kept.
struct ContextCompactionSummary {
  std::string autocompact_status;  // "none", "success", "fallback", "failed" or empty
  std::uint64_t estimated_tokens_before = 0;
  std::uint64_t estimated_tokens_after = 0;
  std::uint64_t estimated_total_tokens_after = 0;  // the whole prompt as sent: messages, system prompt and tools
  std::uint64_t fixed_estimated_tokens = 0;        // of it, the system prompt and the tools
  bool autocompact_triggered = false;
  bool total_prompt_over_budget = false;
  bool operator==(const ContextCompactionSummary&) const = default;
};

struct StreamResult {
  std::vector<ContentBlock> content;  // the assistant message to append
  std::string text;
  std::string thinking;
  std::vector<ToolUseRequest> tool_calls;  // in order of first appearance
  ContextCompactionSummary context_compaction;
  std::optional<std::string> reasoning_replay;
  std::optional<std::string> finish_reason;
  // The stream ended with neither a finish reason nor its format's end marker:
  // the server, or a relay in front of it that closed cleanly when it died,
  // stopped mid-answer, and the text or the call it was writing stops there.
  bool stream_cut_short = false;
  std::optional<EmptyResponseDiagnostic> empty_response_diagnostic;
  ProviderUsage usage;
  std::uint64_t attempt = 1;
};

// The assistant message of a step: a Thinking block with the replayed
// reasoning (only with tool calls and a reasoning text), the Text block when
// the text is not empty, then one ToolUse block per call.
std::vector<ContentBlock> assistant_step_content(const std::string& text,
                                                 const std::optional<std::string>& reasoning_replay,
                                                 const std::vector<ToolUseRequest>& tool_calls);

// Whether the server ended the step at its output limit ("length", "max_tokens",
// "MAX_TOKENS", or its context window running out): the text or the call it
// was writing stops where the limit fell.
bool stopped_at_output_limit(const std::optional<std::string>& finish_reason);
// The same for a reason already lower-cased, compared as it stands.
bool is_output_limit_finish(std::string_view lowercased_reason);
// A step whose last block may be cut: stopped at its output limit, or its
// stream cut short. A call it was writing last runs only when its arguments
// arrived whole.
bool step_cut_short(const std::optional<std::string>& finish_reason, bool stream_cut_short);

// A step needs an empty-response diagnostic when it has no tool calls and no
// text that is non-blank after trimming.
bool step_is_empty(std::string_view text, const std::vector<ToolUseRequest>& tool_calls);

// One tool call while it streams, stored under `id` (a provider id or a
// pending one). `name` is replaced by each non-blank name received,
// `arguments` grows by each fragment.
struct OpenAiToolCallBuilder {
  std::string id;
  std::string name;
  std::string arguments;
  std::optional<std::string> signature;  // the provider's token for the call, sent back with it
  SentToolCard last_card;  // the last progress card sent
  std::optional<std::string> last_skill_progress_args;
  bool progress_started = false;
  bool skill_progress_started = false;
  // What the progress cards have read of `arguments`; reset where the text is replaced.
  StreamedArgumentsScan arguments_scan;

  static OpenAiToolCallBuilder for_key(std::string key) { return OpenAiToolCallBuilder{.id = std::move(key)}; }
};

}  // namespace ostrel::llm
