#pragma once
// The model call of one agent step: the chat role's provider picks the
// streamed step (OpenAI-compatible, Anthropic or Gemini), which does all the
// wire work; on the way back the provider's usage is recorded for the
// session (success only) and "api.latency" is tracked (always).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::chat {

struct ModelCall {
  const llm::LlmService& service;
  std::string_view system_prompt;
  const std::vector<llm::AnthropicMessage>& messages;
  const std::vector<llm::ToolDefinition>& tools;
  std::string_view request_id;
  std::string_view session_id;
  std::uint32_t step = 0;
  // The session's "payload_dumps" folder; its parent holds the usage records.
  const std::filesystem::path& dump_folder;
  const std::optional<infra::Json>& dump_metadata;
  const std::optional<llm::RuntimeMemoryTrace>& memory_trace;
  ChatApp& app;
  const std::stop_token& token;
};

// The streamed step's result, or its error text unchanged.
std::expected<llm::StreamResult, std::string> stream_chat(const ModelCall& call);

}  // namespace ostrel::chat
