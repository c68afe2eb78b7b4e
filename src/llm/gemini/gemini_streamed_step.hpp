#pragma once
// One model step of a chat turn against a Gemini endpoint: fit the
// conversation, post it to "streamGenerateContent" (server-sent events), fold
// each event's answer fragment into a step result. A refused request fails at
// once (Gemini gets no retry); a stream that stalls before its first payload,
// or ends without text or tool calls, is replayed once through
// "generateContent"; an answer that stays empty comes back with a diagnostic
// instead of failing. Every wait gives way to the request's stop and to the
// chunk time-outs.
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

std::expected<StreamResult, std::string> stream_chat_gemini_native(const StreamStepRequest& request);

}  // namespace ostrel::llm
