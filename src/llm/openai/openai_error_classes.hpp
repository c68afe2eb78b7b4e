#pragma once
// What a refused OpenAI-compatible chat request complains about, from its
// status and body (ASCII letters folded), so the stream loop can try the one
// matching fallback: drop the stream usage options, drop strict tool schemas,
// fit to the retry budget, or send empty reasoning texts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::llm {

// An HTTP status as the classes below read it: 0 where it is out of range.
std::uint16_t status_code_of(long status);

// 4xx naming a context or prompt that is too long (in the words of the
// OpenAI-compatible servers, and of Anthropic's and Gemini's refusals).
bool is_input_too_long_error(std::uint16_t status, std::string_view body);
// The model's context window in tokens where a refusal states it ("maximum
// context length is 8192", "takes at most 8192", llama.cpp's "n_ctx" and the like).
std::optional<std::uint64_t> context_window_from_error(std::string_view body);
// The prompt's tokens as the server counted them, where a refusal states it
// ("7658 in the messages", "The prompt has 8290 tokens", "n_prompt_tokens").
std::optional<std::uint64_t> prompt_tokens_from_error(std::string_view body);
// 4xx rejecting strict tool schemas.
bool is_openai_tool_strict_unsupported_error(std::uint16_t status, std::string_view body);
// 400 asking for the reasoning text of an assistant tool-call message.
bool is_openai_missing_reasoning_content_error(std::uint16_t status, std::string_view body);
// 4xx rejecting "stream_options" / "include_usage".
bool is_openai_stream_usage_options_unsupported_error(std::uint16_t status, std::string_view body);

}  // namespace ostrel::llm
