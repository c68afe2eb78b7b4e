#pragma once
// The conversation turned into the "messages" of an OpenAI-compatible chat
// request, the trim of trailing assistant messages before it (the request
// must not end with an assistant prefill), and the prompt-cache marks added
// for Claude models reached through such an endpoint. Pure transformations.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"

namespace ostrel::llm {

// The system message first, then each user message as its tool results (in
// block order) followed by its joined text, each assistant message as its
// text and tool calls. With `empty_reasoning_content_fallback`, an assistant
// tool-call message without reasoning carries "reasoning_content": "".
std::vector<infra::Json> convert_to_openai_messages_with_options(std::string_view system_prompt,
                                                                 const std::vector<AnthropicMessage>& messages,
                                                                 bool empty_reasoning_content_fallback);

// json_dump of `body` (a chat body object) with "messages" set to
// convert_to_openai_messages_with_options of the prompt and the messages,
// written from each message's own text: a message with a kept form (one each
// of `messages`, or none) takes the text kept there for the same fallback, or
// leaves its text there for the next request.
std::string openai_chat_body_text(const infra::Json& body, std::string_view system_prompt,
                                  const std::vector<AnthropicMessage>& messages,
                                  std::span<KeptMessageForm* const> kept_forms, bool empty_reasoning_content_fallback);

// A copy without the trailing run of assistant messages, and how many went.
std::pair<std::vector<AnthropicMessage>, std::size_t> trim_trailing_assistant_messages_for_openai_compat(
    const std::vector<AnthropicMessage>& messages);

// The text when it is not blank.
std::optional<std::string> non_empty_string(std::string_view text);

// The system message's text content becomes cached text blocks; anything else is left alone.
void mark_openai_compatible_system_message_for_anthropic_prompt_cache(std::vector<infra::Json>& messages);

// The `count` newest text-only assistant messages get one cached text block each.
void mark_recent_openai_compatible_ai_messages_for_anthropic_prompt_cache(std::vector<infra::Json>& messages,
                                                                          std::size_t count);

// The system prompt's cache blocks as Anthropic text blocks: the stable and
// dynamic blocks marked for caching, the runtime block unmarked, empty blocks
// left out; nothing for a blank prompt.
std::vector<infra::Json> anthropic_text_blocks_from_prompt_cache_sections(std::string_view system_prompt);

}  // namespace ostrel::llm
