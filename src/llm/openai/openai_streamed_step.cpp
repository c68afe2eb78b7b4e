#include "llm/openai/openai_streamed_step.hpp"

#include <memory>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/diagnostics/empty_response.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/diagnostics/payload_dump.hpp"
#include "llm/diagnostics/raw_sse_dump.hpp"
#include "llm/llm_settings.hpp"
#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_messages.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "llm/schema/tool_schema_normalization.hpp"
#include "llm/streamed_step_support.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/non_stream_post.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/replay_race.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/transport/streamed_request.hpp"
#include "llm/usage/usage_recording.hpp"
#include "llm/window_refit.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

constexpr std::string_view provider_name = "openai";
constexpr std::string_view endpoint_group = "openai_chat_completions";
constexpr std::string_view raw_sse_kind = "openai_chat_completions_raw_sse";

// The flags of one step; each only ever moves one way, and the window's
// refits are at most two, which bounds the attempts at six.
struct Fallbacks {
  bool include_stream_usage = true;
  bool strict_tools = false;
  bool strict_fallback_used = false;
  bool reasoning_content_fallback = false;
  // A refusal stated the model's window: the retry fits it, answer included.
  WindowRefit refit;
};

// Picks the fallback a refused request asks for and switches it on; false when none is left.
bool take_fallback(Fallbacks& flags, const LlmService& service, std::uint16_t status, std::string_view body,
                   PreparedBudgetMessages& prepared, const StreamStepRequest& request) {
  if (flags.include_stream_usage && is_openai_stream_usage_options_unsupported_error(status, body)) {
    flags.include_stream_usage = false;
    infra::log_args("INFO",
                    "[llm] provider={} stream usage options unsupported, retrying once without "
                    "stream_options.include_usage",
                    provider_name);
    return true;
  }
  if (flags.strict_tools && service.openai_tool_strict_fallback &&
      is_openai_tool_strict_unsupported_error(status, body)) {
    flags.strict_tools = false;
    flags.strict_fallback_used = true;
    infra::log_args("INFO", "[llm] provider={} strict tools unsupported, retrying once with non-strict schema",
                    provider_name);
    return true;
  }
  if (is_input_too_long_error(status, body))
    return refit_after_window_refusal(flags.refit, service, status, body, prepared, request, provider_name);
  if (!flags.reasoning_content_fallback && is_openai_missing_reasoning_content_error(status, body)) {
    flags.reasoning_content_fallback = true;
    infra::log_args("INFO", "[llm] provider={} requires reasoning_content on assistant tool-call history; retrying once with empty "
                    "reasoning_content fallback for missing entries",
                    provider_name);
    return true;
  }
  return false;
}

// The facts of an answer without text and tool calls, logged once.
EmptyResponseDiagnostic empty_response_diagnostic(const StreamStepRequest& request, const StreamResult& result,
                                                  std::string_view reason, bool saw_payload,
                                                  const std::optional<std::string>& error) {
  return log_empty_chat_model_response(EmptyResponseFacts{
      .provider = std::string(provider_name),
      .endpoint_group = std::string(endpoint_group),
      .request_id = std::string(request.request_id),
      .step = request.step,
      .attempt = result.attempt,
      .status = std::string(reason),
      .finish_reason = result.finish_reason,
      .assistant_text_chars = infra::utf8_char_count(result.text),
      .thinking_chars = infra::utf8_char_count(result.thinking),
      .reasoning_replay_chars = result.reasoning_replay ? infra::utf8_char_count(*result.reasoning_replay) : 0,
      .block_count = result.content.size(),
      .tool_calls = 0,
      .saw_stream_payload = saw_payload,
      .usage = result.usage,
      .error = error,
  });
}

void mark_if_empty(StreamResult& result, const StreamStepRequest& request, std::string_view reason, bool saw_payload,
                   const std::optional<std::string>& error = std::nullopt) {
  if (step_is_empty(result.text, result.tool_calls))
    result.empty_response_diagnostic = empty_response_diagnostic(request, result, reason, saw_payload, error);
}

std::optional<std::string> reasoning_replay_of(const OpenAiStreamState& state) {
  if (!infra::is_all_whitespace(state.reasoning_content)) return state.reasoning_content;
  return non_empty_string(state.thinking);
}

OpenAiResultInputs result_inputs(OpenAiStreamState& state, const Fallbacks& flags, ContextCompactionSummary budget,
                                 std::uint64_t attempt, bool stream_cut_short = false) {
  return OpenAiResultInputs{.provider = provider_name,
                            .strict_fallback_used = flags.strict_fallback_used,
                            .text = std::move(state.text),
                            .thinking = state.thinking,
                            .reasoning_replay = reasoning_replay_of(state),
                            .builders = std::move(state.builders),
                            .tool_order = std::move(state.tool_order),
                            .finish_reason = std::move(state.finish_reason),
                            .stream_cut_short = stream_cut_short,
                            .context_compaction = std::move(budget),
                            .attempt = attempt,
                            .usage = state.usage};
}

// A step that ended without a result: its error text, or the refusal of its
// non-stream replay, which the loop reads as a refusal of the streamed request.
struct StepFailure {
  std::string error;
  std::optional<ReplayAnswer> refusal;
};

// The non-stream replay of the attempt's body, raced against the request's stop.
// Its result carries the attempt's fitting, which its body was written from:
// the usage of its answer is the server's count of that prompt (a server
// that reports no usage in its streams may report it here).
std::expected<StreamResult, StepFailure> replay_non_stream(const StreamStepRequest& request, const std::string& url,
                                                           std::string_view body_text, const Fallbacks& flags,
                                                           const PreparedBudgetMessages& prepared,
                                                           std::uint64_t attempt, const StreamProgressSink& sink) {
  const RoleConfig& role = request.service.chat;
  // The attempt's body was written as JSON text here, so it reads back whole.
  auto body = infra::parse_json_limited(body_text);
  if (!body) return std::unexpected(StepFailure{"The request body could not be read again for a replay: " + body.error()});
  Json payload = openai_non_stream_payload(*body);
  std::string result_id(request.session_id);
  auto answer = replay_non_stream_or_cancel<ReplayAnswer>(
      [url, role, result_id, payload](std::stop_token stop) {
        return post_non_stream_replay(LlmProvider::OpenAi, url, role, result_id, payload, stop);
      },
      request.token, initial_stream_chunk_timeout());
  if (!answer) return std::unexpected(StepFailure{answer.error()});
  auto parsed = replay_answer_json(*answer);
  if (!parsed) {
    if (!answer->is_success()) return std::unexpected(StepFailure{parsed.error(), std::move(*answer)});
    return std::unexpected(StepFailure{parsed.error()});
  }
  auto state = extract_openai_non_stream_response_state(*parsed, request.step);
  if (!state) return std::unexpected(StepFailure{state.error()});
  auto result = build_openai_stream_result(result_inputs(*state, flags, compaction_summary(prepared), attempt), sink);
  if (!result) return std::unexpected(StepFailure{result.error()});
  return std::move(*result);
}

class StreamReader {
 public:
  StreamReader(const StreamStepRequest& request, const StreamProgressSink& sink, std::uint64_t attempt)
      : sink_(sink),
        dump_(RawSseDump::maybe_create(step_dump_request(request, provider_name, raw_sse_kind, attempt))),
        frames_(StreamLabels{.provider = provider_name,
                             .endpoint_group = endpoint_group,
                             .request_id = request.request_id,
                             .step = request.step,
                             .attempt = attempt,
                             .done_ends_stream = true},
                [this](const SseFrame& frame) { return handle_openai_stream_payload(frame.data, state, sink_); },
                dump_.get()) {}

  OpenAiStreamState state;
  bool saw_payload() const { return frames_.saw_payload(); }
  // Read to its end without a finish reason or "[DONE]" (servers that leave out
  // "[DONE]" still name a finish reason).
  bool cut_short() const { return frames_.cut_short(state.finish_reason.has_value()); }

  // Reads the body to its end; an error text for a failure, with `stalled`
  // set when it may be replayed: nothing arrived, not even a keep-alive
  // (a server that is still reading the prompt would read it again).
  std::expected<void, std::string> read(LlmResponse& response, bool& stalled) {
    auto heartbeat = [this] {
      return emit_openai_files_content_generation_heartbeat(sink_.emitter, sink_.request_id, sink_.step,
                                                            frames_.started(), state.builders, state.tool_order,
                                                            sink_.token);
    };
    auto read = read_sse_body(response, sink_.token, frames_, heartbeat);
    if (!read) {
      if (read.error().during_wait) {
        const std::string& error = read.error().error;
        stalled = is_stall_error(error) && !read.error().kept_alive && !frames_.saw_payload() &&
                  infra::is_all_whitespace(state.text) && state.tool_order.empty();
        frames_.log_failure(error);
      }
      return std::unexpected(std::move(read.error().error));
    }
    return flush();
  }

  // A body already read whole (one labelled JSON that was not JSON), cut as a stream.
  std::expected<void, std::string> read_whole(std::string_view body) {
    if (auto ok = frames_.take_chunk(body); !ok) return ok;
    if (auto ok = frames_.finish(); !ok) return ok;
    return flush();
  }

 private:
  std::expected<void, std::string> flush() {
    OpenAiReasoningSplit rest = state.splitter.flush();
    if (auto ok = append_openai_visible_text_delta(state.text, rest.visible, sink_); !ok) return ok;
    return capture_openai_reasoning_text_delta(state.thinking, rest.reasoning, sink_.token);
  }

  const StreamProgressSink& sink_;
  std::unique_ptr<RawSseDump> dump_;  // before the reader, which writes to it
  SseFrameReader frames_;
};

bool has_json_body(const LlmResponse& response) {
  for (const auto& [name, value] : response.headers())
    if (name == "content-type") return infra::ascii_lowercase(infra::trim_whitespace(value)).starts_with("application/json");
  return false;
}

// A server that answers the streamed request with one JSON body: an error
// object fails the step with the server's words, a whole answer is the step's.
std::expected<StreamResult, std::string> read_json_body(const StreamStepRequest& request, const Json& answer,
                                                        const Fallbacks& flags, const PreparedBudgetMessages& prepared,
                                                        std::uint64_t attempt, const StreamProgressSink& sink) {
  auto state = extract_openai_non_stream_response_state(answer, request.step);
  if (!state) return std::unexpected(state.error());
  auto result = build_openai_stream_result(result_inputs(*state, flags, compaction_summary(prepared), attempt), sink);
  if (result) mark_if_empty(*result, request, "openai_json_body_empty_result", true);
  return result;
}

// The end of a stream that carried a response: the result, replays and diagnostics.
std::expected<StreamResult, StepFailure> finish_stream(const StreamStepRequest& request, const std::string& url,
                                                       std::string_view body, LlmResponse& response, const Fallbacks& flags,
                                                       const PreparedBudgetMessages& prepared, std::uint64_t attempt,
                                                       const StreamProgressSink& sink) {
  StreamReader reader(request, sink, attempt);
  bool stalled = false;
  std::expected<void, std::string> read;
  if (has_json_body(response)) {
    auto text = read_response_text_or_cancel(response, request.token, initial_stream_chunk_timeout());
    if (!text) return std::unexpected(StepFailure{text.error()});
    if (auto parsed = infra::json_parse_within(*text, max_reply_tree_bytes).value) {
      auto result = read_json_body(request, *parsed, flags, prepared, attempt, sink);
      if (!result) return std::unexpected(StepFailure{result.error()});
      return std::move(*result);
    }
    // Labelled JSON but not JSON: some servers send their event stream that way.
    read = reader.read_whole(*text);
  } else {
    read = reader.read(response, stalled);
  }
  if (!read) {
    if (!stalled) return std::unexpected(StepFailure{read.error()});
    infra::log_args("INFO",
                    "[llm] provider={} stream stalled before first payload for request {}, replaying once with "
                    "non-stream chat completion",
                    provider_name, request.request_id);
    // The stalled connection is closed first: a server that answers one
    // request at a time would otherwise keep the replay waiting behind it.
    response.close();
    auto replayed = replay_non_stream(request, url, body, flags, prepared, attempt, sink);
    if (!replayed) {
      infra::log_args("INFO", "[llm] provider={} non-stream replay failed after stream stall for request {}: {}",
                      provider_name, request.request_id, replayed.error().error);
      if (replayed.error().refusal) return replayed;
      return std::unexpected(StepFailure{read.error()});
    }
    mark_if_empty(*replayed, request, "openai_stream_stall_non_stream_replay_empty_result", false);
    return replayed;
  }

  std::optional<std::string> replay_error;
  // An empty stream stopped at the output limit is not replayed: the same
  // request would spend the same room the same way.
  if (infra::is_all_whitespace(reader.state.text) && reader.state.tool_order.empty() &&
      !stopped_at_output_limit(reader.state.finish_reason)) {
    auto replayed = replay_non_stream(request, url, body, flags, prepared, attempt, sink);
    if (replayed) {
      mark_if_empty(*replayed, request, "openai_non_stream_replay_empty_result", reader.saw_payload());
      return replayed;
    }
    infra::log_args("INFO", "[llm] provider={} non-stream replay failed after empty stream for request {}: {}",
                    provider_name, request.request_id, replayed.error().error);
    if (replayed.error().refusal) return replayed;
    replay_error = replayed.error().error;
  }
  const bool cut_short = reader.cut_short();
  auto result = build_openai_stream_result(
      result_inputs(reader.state, flags, compaction_summary(prepared), attempt, cut_short), sink);
  if (!result) return std::unexpected(StepFailure{result.error()});
  std::string_view reason = replay_error           ? "openai_empty_stream_non_stream_replay_failed"
                            : reader.saw_payload() ? "openai_stream_empty_result"
                                                   : "openai_stream_empty_without_payload";
  mark_if_empty(*result, request, reason, reader.saw_payload(), replay_error);
  return std::move(*result);
}

}  // namespace

std::string openai_chat_completions_url(std::string_view base_url) {
  return endpoint_url(base_url, "/chat/completions");
}

Json build_openai_chat_body(std::string_view model, std::uint32_t max_tokens, std::vector<Json> messages,
                            const std::vector<ToolDefinition>& tools, bool strict_tools, bool include_usage) {
  Json tool_objects = Json::array();
  for (const ToolDefinition& tool : tools) {
    Json function{{"name", tool.name},
                  {"description", tool.description},
                  {"parameters", normalize_tool_schema_for_openai_compatible(tool.input_schema)}};
    if (strict_tools) function["strict"] = true;
    tool_objects.push_back(Json{{"type", "function"}, {"function", std::move(function)}});
  }
  Json body{{"model", model},
            {"max_tokens", max_tokens},
            {"stream", true},
            {"messages", std::move(messages)},
            {"tools", std::move(tool_objects)},
            {"tool_choice", "auto"}};
  if (include_usage) body["stream_options"] = Json{{"include_usage", true}};
  return body;
}

std::expected<StreamResult, std::string> stream_chat_openai_primary(const StreamStepRequest& request) {
  const LlmService& service = request.service;
  const RoleConfig& role = service.chat;
  const std::string url = openai_chat_completions_url(role.base_url);
  const StreamProgressSink sink{request.emitter, request.request_id, request.token, request.emit_draft_text,
                                request.step, request.shown_tool_args};
  Fallbacks flags{.strict_tools = service.openai_tool_strict};
  // The messages as handed over stay at hand for a refit after an input-too-long refusal.
  PreparedBudgetMessages prepared = prepare_messages_for_budget(
      request.system_prompt, std::move(request.messages), service.input_token_budget, false,
      service.context_autocompact_pct, request.message_measures, request.kept_forms, true);
  const UnchangedMessagesHandBack hand_back(prepared);
  std::uint64_t attempt = 0;

  for (;;) {
    if (auto ok = ensure_stream_not_cancelled(request.token); !ok) return std::unexpected(ok.error());
    if (attempt < UINT64_MAX) ++attempt;
    // Copied only when there is something to trim: most sends end with a user message.
    if (!prepared.messages.empty() && prepared.messages.back().role == "assistant") {
      auto [trimmed, dropped] = trim_trailing_assistant_messages_for_openai_compat(prepared.messages);
      replace_fitted_messages(prepared, std::move(trimmed));
      // Only the tail went: the measures and kept forms of the rest still hold.
      if (prepared.message_measures.size() > prepared.messages.size())
        prepared.message_measures.resize(prepared.messages.size());
      if (prepared.kept_forms.size() > prepared.messages.size()) prepared.kept_forms.resize(prepared.messages.size());
      if (prepared.shortened.size() > prepared.messages.size()) prepared.shortened.resize(prepared.messages.size());
      infra::log_args("WARN",
                      "[llm] provider={} request={} step={} dropped {} trailing assistant message(s) before "
                      "openai-compatible send because the conversation must not end with assistant prefill",
                      provider_name, request.request_id, request.step, dropped);
    }
    Json probe = build_openai_chat_body(role.model, flags.refit.answer_limit(service), {}, request.tools,
                                        flags.strict_tools, flags.include_stream_usage);
    const auto max_tokens = fit_attempt(flags.refit, request, prepared, probe["tools"]);
    if (!max_tokens) return std::unexpected(max_tokens.error());
    probe["max_tokens"] = *max_tokens;
    report_attempt_sending(request, provider_name, role.model, attempt, service.compact_mode, prepared, probe["tools"]);

    std::string body;
    if (model_uses_anthropic_prompt_cache_controls(role.model)) {
      std::vector<Json> messages = convert_to_openai_messages_with_options(request.system_prompt, prepared.messages,
                                                                           flags.reasoning_content_fallback);
      mark_openai_compatible_system_message_for_anthropic_prompt_cache(messages);
      mark_recent_openai_compatible_ai_messages_for_anthropic_prompt_cache(messages, 2);
      probe["messages"] = std::move(messages);
      body = infra::json_dump(probe);
    } else {
      // Each message the turn already sent unchanged is written from its kept text.
      body = openai_chat_body_text(probe, request.system_prompt, prepared.messages, prepared.kept_forms,
                                   flags.reasoning_content_fallback);
    }
    if (auto words = flags.refit.refused_again(body)) return std::unexpected(std::move(*words));
    // A refused attempt takes its fallback, its words kept beside its body
    // when the fallback is the refit; nothing left to take: the words to fail with.
    const auto retry_after_refusal = [&](long status, const std::vector<std::pair<std::string, std::string>>& headers,
                                         const std::string& text) -> std::optional<std::string> {
      std::string refused = provider_http_error_text(openai_error_label, status, headers, text);
      const int refits_before = flags.refit.refits;
      if (!take_fallback(flags, service, status_code_of(status), text, prepared, request)) return refused;
      if (flags.refit.refits != refits_before) flags.refit.remember_refused(std::move(body), std::move(refused));
      return std::nullopt;
    };
    if (const DumpRequest dump = step_dump_request(request, provider_name, endpoint_group, attempt);
        chat_payload_dump_wanted(dump))
      if (auto value = infra::json_parse(body)) maybe_dump_chat_payload(dump, *value);
    infra::log_event("INFO", "api.request",
                     Json{{"provider", provider_name},
                          {"endpoint_group", endpoint_group},
                          {"attempt", attempt},
                          {"status", "sending"}});

    auto response = send_llm_request_or_cancel(url, role, LlmProvider::OpenAi, request.session_id, body,
                                               request.token, initial_stream_chunk_timeout());
    if (!response) return std::unexpected(response.error());
    if (!response->is_success()) {
      auto text = read_response_text_or_cancel(*response, request.token, initial_stream_chunk_timeout());
      if (!text) return std::unexpected(text.error());
      long status = response->status();
      infra::log_event("WARN", "api.error",
                       Json{{"provider", provider_name},
                            {"endpoint_group", endpoint_group},
                            {"status_code", status},
                            {"status", "http_error"}});
      if (auto refused = retry_after_refusal(status, response->headers(), *text))
        return std::unexpected(std::move(*refused));
      continue;
    }
    infra::log_event("INFO", "api.response",
                     Json{{"provider", provider_name},
                          {"endpoint_group", endpoint_group},
                          {"status_code", 200},
                          {"status", "ok"}});
    infra::log_args("INFO", "[api] openai stream started for request {}", request.request_id);
    auto finished = finish_stream(request, url, body, *response, flags, prepared, attempt, sink);
    if (finished) return std::move(*finished);
    if (!finished.error().refusal) return std::unexpected(std::move(finished.error().error));
    // A refused replay is a refusal of this attempt: the same fallbacks, the same words.
    const ReplayAnswer& refusal = *finished.error().refusal;
    infra::log_event("WARN", "api.error",
                     Json{{"provider", provider_name},
                          {"endpoint_group", endpoint_group},
                          {"status_code", refusal.status},
                          {"status", "replay_http_error"}});
    if (auto refused = retry_after_refusal(refusal.status, refusal.headers, refusal.text))
      return std::unexpected(std::move(*refused));
  }
}

}  // namespace ostrel::llm
