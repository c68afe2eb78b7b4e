#pragma once
// One model step of a chat turn against an Anthropic "/messages" endpoint:
// fit the conversation, send it streamed with prompt-cache marks, fold the
// events into a step result. One attempt only: a refused request, a stalled
// or broken stream fails the step with its error text (a stream failure is
// logged with what the gateway sent last); an answer without text and tool
// calls comes back with a diagnostic instead of failing. Every wait gives
// way to the request's stop and to the chunk time-outs.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "llm/stream_step_request.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::llm {

// The chat role's base URL without trailing slashes, then "/messages".
std::string anthropic_messages_url(std::string_view base_url);

// The request body: model, max_tokens, stream, the cache-split system blocks,
// the messages (thinking dropped; the newest message that is not a progress,
// transcript, working-set or skill-directive context message gets its last
// block marked), the tools (the last one marked) and tool_choice "auto".
infra::Json build_anthropic_chat_body(std::string_view model, std::uint32_t max_tokens,
                                      std::string_view system_prompt, const std::vector<AnthropicMessage>& messages,
                                      const std::vector<ToolDefinition>& tools);

std::expected<StreamResult, std::string> stream_chat_anthropic_compat(const StreamStepRequest& request);

}  // namespace ostrel::llm
