/*
 * Sends one step of a turn to the chat model and returns the streamed answer or an error text. It
 * gathers the turn's settings and the step's messages into one request, hands that to the client
 * of the configured provider and waits for the stream to end. Success and failure then share the
 * same closing work, except that usage and the prompt's size are recorded only for an answer.
 */
#include "chat/turn/model_call.hpp"

#include <chrono>

#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/tool_progress_args.hpp"
#include "chat/turn/chat_turn.hpp"
#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/gemini/gemini_streamed_step.hpp"
#include "llm/model_context_length.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "llm/stream_step_request.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/usage/usage_recording.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat {

std::expected<llm::StreamResult, std::string> stream_chat(const ChatTurn& turn, const ModelCall& call) {
  const auto started = std::chrono::steady_clock::now();
  // What an earlier step learned of the model's window (a refusal's window, the
  // server's count of a prompt) holds for this step too.
  llm::LlmService service = turn.service;
  // Works on a copy, so the adjusted window applies to this request and `turn.service` keeps its
  // own values. The reference to the chat role below points into the copy as well.
  llm::follow_known_chat_model_context_length(service);
  const llm::RoleConfig& chat = service.chat;
  const llm::StreamStepRequest request{.service = service,
                                       .system_prompt = call.system_prompt,
                                       .messages = call.messages,
                                       .message_measures = call.message_measures,
                                       .kept_forms = call.kept_forms,
                                       .tools = turn.tools,
                                       .session_id = turn.session_id,
                                       .request_id = turn.request_id,
                                       .step = call.step,
                                       .session_file = turn.trace.dump_folder,
                                       .emitter = turn.app.events,
                                       .token = turn.token,
                                       .emit_draft_text = true,
                                       .shown_tool_args =
                                           [tools = registered_tools(turn.tool_context.get())](
                                               std::string_view name, infra::Json args) {
                                             // Tool arguments pass through the redaction of the
                                             // registered tools before they are shown. The
                                             // captured pointer comes from the turn's tool
                                             // context, which must outlive the stream.
                                             return redact_shown_tool_args(tools, name, std::move(args));
                                           },
                                       .memory_trace = call.memory_trace,
                                       .dump_folder = turn.trace.dump_folder,
                                       .turn_diagnostics = call.dump_metadata};
  std::expected<llm::StreamResult, std::string> result;
  switch (chat.provider) {
    case llm::LlmProvider::Gemini: result = llm::stream_chat_gemini_native(request); break;
    case llm::LlmProvider::Anthropic: result = llm::stream_chat_anthropic_compat(request); break;
    case llm::LlmProvider::OpenAi: result = llm::stream_chat_openai_primary(request); break;
  }
  // Runs for a failed call too: the first model step has ended either way.
  remember_first_model_step_ended(turn.manager, turn.request_id);
  if (!result) result = std::unexpected(llm::with_named_stream_cause(std::move(result.error())));
  const std::string_view provider = llm::provider_text(chat.provider);
  if (result) {
    llm::record_response_completed_usage(turn.trace.dump_folder, turn.session_id, turn.request_id, call.step, provider,
                                         chat.model, *result);
    // Pairs the usage the provider reported with this side's estimates for the same prompt, for
    // later steps to draw on.
    llm::remember_answered_prompt(chat, result->usage, result->context_compaction.estimated_total_tokens_after,
                                  result->context_compaction.fixed_estimated_tokens);
  }
  // Measured from the function's start, so it covers the whole stream and the recording above, not
  // the time to the first token.
  const auto total_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  telemetry::track_event_inner("api.latency", std::nullopt,
                               infra::Json{{"provider", provider},
                                           {"model_id", chat.model},
                                           {"total_ms", total_ms},
                                           {"status", result ? "ok" : "error"}});
  return result;
}

}  // namespace ostrel::chat
