#pragma once
// What one streamed model step of a chat turn is given, whatever the chat
// role's wire format: the service, the conversation and tools, the ids that
// name the request in headers, logs and usage records, where progress goes
// and the request's stop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"
#include "llm/progress/stream_progress.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::llm {

struct StreamStepRequest {
  const LlmService& service;
  std::string_view system_prompt;
  // Handed over: the step moves them into its budget fitting, so the caller
  // reads them no more once the step started.
  std::vector<AnthropicMessage>& messages;
  // One each of `messages`, or none: their measures, and the kept form of the
  // turn's conversation message each is (null where it is none).
  std::span<const MessageMeasure> message_measures = {};
  std::span<KeptMessageForm* const> kept_forms = {};
  const std::vector<ToolDefinition>& tools;
  std::string_view session_id;  // also the request's result id
  std::string_view request_id;
  std::uint32_t step = 0;
  std::optional<std::filesystem::path> session_file;  // locates the usage records
  infra::EventEmitter& emitter;
  const std::stop_token& token;
  bool emit_draft_text = false;
  ShownToolArgs shown_tool_args;  // applied to every streamed tool card
  // Passed through to the logs and the debug dumps only.
  std::optional<RuntimeMemoryTrace> memory_trace;
  std::optional<std::filesystem::path> dump_folder;  // the session's "payload_dumps"
  std::optional<infra::Json> turn_diagnostics;
};

}  // namespace ostrel::llm
