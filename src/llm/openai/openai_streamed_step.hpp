#pragma once
// One model step of a chat turn against an OpenAI-compatible
// "/chat/completions" endpoint: fit the conversation, send it streamed, read
// the events into a step result. A refused request is retried once for each
// known complaint (stream usage options, strict tool schemas, input too long,
// missing reasoning text); a stream that stalls before its first payload, or
// ends without text or tool calls, is replayed once without streaming; an
// answer that stays empty comes back with a diagnostic instead of failing.
// Every wait gives way to the request's stop and to the chunk time-outs.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_step_request.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::llm {

// The chat role's base URL without trailing slashes, then "/chat/completions".
std::string openai_chat_completions_url(std::string_view base_url);

// The request body: model, max_tokens, stream, messages, tools (strict while
// `strict_tools`), tool_choice "auto", and stream_options while `include_usage`.
infra::Json build_openai_chat_body(std::string_view model, std::uint32_t max_tokens, std::vector<infra::Json> messages,
                                   const std::vector<ToolDefinition>& tools, bool strict_tools, bool include_usage);

std::expected<StreamResult, std::string> stream_chat_openai_primary(const StreamStepRequest& request);

}  // namespace ostrel::llm
