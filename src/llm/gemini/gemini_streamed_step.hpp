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
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::llm {

struct GeminiStepRequest {
  const LlmService& service;
  std::string_view system_prompt;
  const std::vector<AnthropicMessage>& messages;
  const std::vector<ToolDefinition>& tools;
  std::string_view session_id;  // also the request's result id
  std::string_view request_id;
  std::uint32_t step = 0;
  std::optional<std::filesystem::path> session_file;  // locates the usage records
  infra::EventEmitter& emitter;
  const std::stop_token& token;
  bool emit_draft_text = false;
  // Passed through to the logs and the debug dumps only.
  std::optional<RuntimeMemoryTrace> memory_trace;
  std::optional<std::filesystem::path> dump_folder;  // the session's "payload_dumps"
  std::optional<infra::Json> turn_diagnostics;
};

std::expected<StreamResult, std::string> stream_chat_gemini_native(const GeminiStepRequest& request);

}  // namespace ostrel::llm
