/*
 * Runs one chat step by sending the fitted conversation and folding the event stream into a
 * result, with one non-streamed request as the fallback. The entry point derives both URLs, then
 * loops over fitting, building and sending; a refusal that allows a refit starts another round.
 * The first accepted response goes to read_gemini_stream, whose frame callback and heartbeat share
 * one GeminiStreamState. A GeminiStep carries the request, sink and attempt number to the helpers,
 * so streamed and replayed answers are built the same way. The emptiness check comes last because
 * it judges the finished result.
 */
#include "llm/gemini/gemini_streamed_step.hpp"

#include <memory>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/diagnostics/empty_response.hpp"
#include "llm/diagnostics/payload_dump.hpp"
#include "llm/diagnostics/raw_sse_dump.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/llm_settings.hpp"
#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "llm/stream_fold_progress.hpp"
#include "llm/streamed_step_support.hpp"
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

// Tags the logs, the payload dump, the reader's labels and the empty-answer diagnostic alike, so
// the records of one step can be matched.
constexpr std::string_view gemini_endpoint_group = "gemini_generate_content";
constexpr std::string_view gemini_raw_sse_kind = "gemini_generate_content_raw_sse";

// What every part of one step reads: the caller's request and what setup made of it.
struct GeminiStep {
  // The request and the sink are references and the provider is a view, so what they point to must
  // outlive the step; the URL and the budget summary are owned.
  const StreamStepRequest& request;
  std::string_view provider;
  std::string replay_url;
  const StreamProgressSink& sink;
  ContextCompactionSummary budget;
  std::uint64_t attempt = 1;
};

// Shared by the streamed and the replayed path, so both fill the result's inputs alike. The
// stream_cut_short member keeps its default here; the streamed path sets it afterwards.
OpenAiResultInputs result_inputs(const GeminiStep& step, std::string text, std::string thinking,
                                 ToolCallBuilders builders, std::vector<std::string> tool_order,
                                 std::optional<std::string> finish_reason, ProviderUsage usage) {
  return OpenAiResultInputs{.provider = step.provider,
                            .strict_fallback_used = false,
                            .text = std::move(text),
                            .thinking = std::move(thinking),
                            .reasoning_replay = std::nullopt,  // Gemini is never sent its thoughts back
                            .builders = std::move(builders),
                            .tool_order = std::move(tool_order),
                            .finish_reason = std::move(finish_reason),
                            .context_compaction = step.budget,
                            .attempt = step.attempt,
                            .usage = usage};
}

// The block reason travels beside the result because mark_if_empty needs it for the diagnostic.
struct GeminiReplay {
  StreamResult result;
  std::optional<std::string> prompt_block_reason;
};

// The same body once more through "generateContent", raced against the
// request's stop. A refusal fails the step with the words a refusal of the
// streamed request would have.
// A replay without a result; `refused` when the service refused it, `error`
// being then the step's error text.
struct GeminiReplayFailure {
  std::string error;
  bool refused = false;
};

// Checks in order that an answer came, that its status is a success, that it parses, and that a
// result can be built from it. Only the status check sets `refused`; the other failures leave it
// false, and the caller then decides which error the step reports.
std::expected<GeminiReplay, GeminiReplayFailure> replay_gemini_generate_content_non_stream(const GeminiStep& step,
                                                                                          const Json& body) {
  const StreamStepRequest& request = step.request;
  // The lambda holds its own copies of the URL, role, session id and body, so it does not depend
  // on this frame while it runs.
  auto answer = replay_non_stream_or_cancel<ReplayAnswer>(
      [url = step.replay_url, role = request.service.chat, result_id = std::string(request.session_id),
       body](std::stop_token stop) {
        return post_non_stream_replay(LlmProvider::Gemini, url, role, result_id, body, stop);
      },
      request.token, initial_stream_chunk_timeout());
  if (!answer) return std::unexpected(GeminiReplayFailure{answer.error()});
  if (!answer->is_success())
    return std::unexpected(GeminiReplayFailure{
        provider_http_error_text(gemini_error_label, answer->status, answer->headers, answer->text), true});
  auto parsed = replay_answer_json(*answer);
  if (!parsed) return std::unexpected(GeminiReplayFailure{parsed.error()});
  GeminiResponseState state = extract_gemini_non_stream_response_state(*parsed, request.step);
  // The usage is read from the parsed answer because GeminiResponseState has no such member. The
  // block reason is not moved here and is still intact for the return below.
  auto result = build_openai_stream_result(
      result_inputs(step, std::move(state.text), std::move(state.thinking), std::move(state.builders),
                    std::move(state.tool_order), std::move(state.finish_reason),
                    provider_usage_from_gemini_response(*parsed)),
      step.sink);
  if (!result) return std::unexpected(GeminiReplayFailure{result.error()});
  return GeminiReplay{std::move(*result), std::move(state.prompt_block_reason)};
}

// Logs an answer without text and tool calls once and keeps its diagnostic in the result.
void mark_if_empty(StreamResult& result, const GeminiStep& step, std::string_view reason, bool saw_payload,
                   const std::optional<std::string>& prompt_block_reason,
                   const std::optional<std::string>& error = std::nullopt) {
  // Thinking does not count: an answer with thoughts but neither text nor tool calls still gets a
  // diagnostic, which is why the thinking length is recorded in it.
  if (!step_is_empty(result.text, result.tool_calls)) return;
  result.empty_response_diagnostic = log_empty_chat_model_response(EmptyResponseFacts{
      .provider = std::string(step.provider),
      .endpoint_group = std::string(gemini_endpoint_group),
      .request_id = std::string(step.request.request_id),
      .step = step.request.step,
      .attempt = step.attempt,
      .status = std::string(reason),
      .finish_reason = result.finish_reason,
      .assistant_text_chars = infra::utf8_char_count(result.text),
      .thinking_chars = infra::utf8_char_count(result.thinking),
      .reasoning_replay_chars = 0,
      .block_count = result.content.size(),
      .tool_calls = 0,
      .saw_stream_payload = saw_payload,
      .usage = result.usage,
      .error = error,
      .prompt_block_reason = prompt_block_reason,
  });
}

// Reads the streamed answer into a result, replaying once when it stalls
// before its first payload or ends without text and tool calls.
std::expected<StreamResult, std::string> read_gemini_stream(const GeminiStep& step, const Json& body,
                                                     LlmResponse& response) {
  const StreamStepRequest& request = step.request;
  // Declared before the reader, which gets the bare pointer, so that the dump is destroyed after
  // it. The same order matters for `state` and `target`, which the reader's callback captures by
  // reference.
  std::unique_ptr<RawSseDump> dump =
      RawSseDump::maybe_create(step_dump_request(request, step.provider, gemini_raw_sse_kind, step.attempt));
  GeminiStreamState state;
  const StreamProgressTarget target{request.emitter, request.request_id, request.step, request.token,
                                    request.shown_tool_args};
  SseFrameReader reader(
      StreamLabels{.provider = step.provider,
                   .endpoint_group = gemini_endpoint_group,
                   .request_id = request.request_id,
                   .step = request.step,
                   .attempt = step.attempt},
      [&](const SseFrame& frame) -> std::expected<void, std::string> {
        // Folding comes first because the progress sender reads the state with this fragment
        // already in it. A failure of either is handed back to the reader.
        auto progress =
            handle_gemini_stream_payload(frame.data, state, request.token, request.emit_draft_text, request.step);
        if (!progress) return std::unexpected(progress.error());
        return send_gemini_payload_progress(*progress, state, target);
      },
      dump.get());
  // An error object can arrive as a plain JSON line instead of an event; without this handler it
  // would not reach the step as an error. Lines without an error return success, so reading goes
  // on.
  reader.on_bare_json_line([](std::string_view line) -> std::expected<void, std::string> {
    if (auto error = gemini_bare_line_error(line)) return std::unexpected(std::move(*error));
    return {};
  });
  // Captures by reference, so each beat sees the tool calls gathered so far and whether the reader
  // has started.
  auto heartbeat = [&] {
    return emit_openai_files_content_generation_heartbeat(request.emitter, request.request_id, request.step,
                                                          reader.started(), state.builders, state.tool_order,
                                                          request.token);
  };

  auto read = read_sse_body(response, request.token, reader, heartbeat);
  if (!read) {
    const std::string& error = read.error().error;
    // An error from outside the wait for data is final: it is returned unchanged, with no replay.
    if (!read.error().during_wait) return std::unexpected(error);
    reader.log_failure(error);
    // A stream kept alive before it timed out had a server at work: a replay would read the prompt again.
    bool stalled = is_stall_error(error) && !read.error().kept_alive && !reader.saw_payload() &&
                   infra::is_all_whitespace(state.text) && state.tool_order.empty();
    // Past this check no payload has been seen and neither text nor a tool call has been folded,
    // so the replay cannot repeat anything already shown. A stall after even one payload ends the
    // step with the stall error.
    if (!stalled) return std::unexpected(error);
    infra::log_args("INFO",
                    "[llm] provider={} gemini stream stalled before first payload for request {}, replaying once "
                    "with non-stream generateContent",
                    step.provider, request.request_id);
    response.close();  // a server that answers one request at a time takes the replay only then
    auto replayed = replay_gemini_generate_content_non_stream(step, body);
    if (!replayed) {
      infra::log_args("INFO", "[llm] provider={} gemini non-stream replay failed after stream stall for request {}: {}",
                      step.provider, request.request_id, replayed.error().error);
      // A refusal is the service's own verdict on the request and replaces the stall error. Any
      // other replay failure is just logged, and the step reports the stall that came first.
      return std::unexpected(replayed.error().refused ? replayed.error().error : error);
    }
    // The payload flag is a plain false because the stall condition already required that none was
    // seen.
    mark_if_empty(replayed->result, step, "gemini_stream_stall_non_stream_replay_empty_result", false,
                  replayed->prompt_block_reason);
    return std::move(replayed->result);
  }

  // Set only when a replay failed without being refused; it then selects the reason below and is
  // kept in the diagnostic.
  std::optional<std::string> replay_error;
  // A prompt the service blocked would be blocked again, and an answer stopped
  // at the output limit would spend the same room the same way: neither is replayed.
  if (infra::is_all_whitespace(state.text) && state.tool_order.empty() && !state.prompt_block_reason &&
      !stopped_at_output_limit(state.finish_reason)) {
    // Reached after a stream that ended normally but gave no visible text and no tool call, even
    // if it carried thoughts. A successful replay replaces the streamed state entirely, its
    // thinking and usage included.
    auto replayed = replay_gemini_generate_content_non_stream(step, body);
    if (replayed) {
      mark_if_empty(replayed->result, step, "gemini_non_stream_replay_empty_result", reader.saw_payload(),
                    replayed->prompt_block_reason);
      return std::move(replayed->result);
    }
    infra::log_args("INFO", "[llm] provider={} gemini non-stream replay failed after empty stream for request {}: {}",
                    step.provider, request.request_id, replayed.error().error);
    // A refusal fails the step. After any other failure control falls through, and the result is
    // built from what the stream did deliver, such as its thinking and usage.
    if (replayed.error().refused) return std::unexpected(replayed.error().error);
    replay_error = replayed.error().error;
  }
  // Taken out before the result is built, since OpenAiResultInputs is not given it and the
  // diagnostic still needs it afterwards.
  std::optional<std::string> prompt_block_reason = std::move(state.prompt_block_reason);
  // Gemini has no end marker: its last fragment names the finish reason.
  OpenAiResultInputs inputs =
      result_inputs(step, std::move(state.text), std::move(state.thinking), std::move(state.builders),
                    std::move(state.tool_order), state.finish_reason, state.usage);
  inputs.stream_cut_short = reader.cut_short(state.finish_reason.has_value());
  auto result = build_openai_stream_result(std::move(inputs), step.sink);
  if (!result) return result;
  // A failed replay outranks what the stream looked like. For example, a blocked prompt is not
  // replayed, so replay_error is empty, and as its block reason came in a payload the reason is
  // "gemini_stream_empty_result". mark_if_empty ignores the choice when the result has text or
  // tool calls.
  std::string_view reason = replay_error           ? "gemini_empty_stream_non_stream_replay_failed"
                            : reader.saw_payload() ? "gemini_stream_empty_result"
                                                   : "gemini_stream_empty_without_payload";
  mark_if_empty(*result, step, reason, reader.saw_payload(), prompt_block_reason, replay_error);
  return result;
}

}  // namespace

std::expected<StreamResult, std::string> stream_chat_gemini_native(const StreamStepRequest& request) {
  const LlmService& service = request.service;
  const RoleConfig& role = service.chat;
  const std::string_view provider = provider_text(role.provider);
  // Both URLs are derived before any message is prepared, so an unusable base URL or model name
  // fails the step before anything is sent, and a replay cannot fail later for that cause.
  auto stream_url = build_gemini_model_method_url(role.base_url, role.model, kGeminiStreamMethod, true);
  if (!stream_url) return std::unexpected(stream_url.error());
  auto replay_url = build_gemini_model_method_url(role.base_url, role.model, kGeminiGenerateMethod, false);
  if (!replay_url) return std::unexpected(replay_url.error());

  const ToolSchemaCompactionPolicy policy;  // neutral: schemas reach the provider as defined
  // The messages as handed over stay at hand for a refit after an input-too-long refusal.
  PreparedBudgetMessages prepared = prepare_messages_for_budget(
      request.system_prompt, std::move(request.messages), service.input_token_budget, false, service.context_autocompact_pct,
      request.message_measures, request.kept_forms, true);
  const UnchangedMessagesHandBack hand_back(prepared);
  // This converted form is used for fitting and reporting, while the payload builder converts
  // request.tools itself. Both must get the same policy, or the size measured would differ from
  // the size sent.
  const Json tools_value = convert_tools_to_gemini_with_policy(request.tools, policy);
  // Lives outside the loop because it carries the refused body and its error text from one attempt
  // to the next.
  WindowRefit refit;

  // The loop has no count limit. It goes round only when a refused request could be refitted; all
  // other outcomes return, so an ordinary step ends with attempt 1 and a step refitted once with
  // attempt 2.
  for (std::uint64_t attempt = 1;; ++attempt) {
    // Must precede building the body, which takes both the output limit found here and the
    // prepared messages.
    const auto max_tokens = fit_attempt(refit, request, prepared, tools_value);
    if (!max_tokens) return std::unexpected(max_tokens.error());
    const Json body =
        build_gemini_chat_payload(request.system_prompt, prepared.messages, request.tools, *max_tokens, policy);
    std::string body_text = infra::json_dump(body);
    // Compares the exact text about to be sent with what remember_refused was given in the round
    // before. If it yields words, the step fails with them and no request goes out, which keeps
    // the refit loop from repeating itself.
    if (auto words = refit.refused_again(body_text)) return std::unexpected(std::move(*words));
    report_attempt_sending(request, provider, role.model, attempt, service.compact_mode, prepared, tools_value);
    maybe_dump_chat_payload(step_dump_request(request, provider, gemini_endpoint_group, attempt), body);
    infra::log_event("INFO", "api.request",
                     Json{{"provider", provider},
                          {"endpoint_group", gemini_endpoint_group},
                          {"attempt", attempt},
                          {"status", "sending"}});
    // A stop that came during fitting and building ends the step here, before the request is sent.
    if (auto ok = ensure_stream_not_cancelled(request.token); !ok) return std::unexpected(ok.error());

    // The body text is passed without a move because a refusal hands it to the refit below.
    auto response = send_llm_request_or_cancel(*stream_url, role, LlmProvider::Gemini, request.session_id, body_text,
                                               request.token, initial_stream_chunk_timeout());
    if (!response) return std::unexpected(response.error());
    if (!response->is_success()) {
      // The error body is read before deciding anything, as it serves both the error text and the
      // check whether the input was too long. If reading it fails or is stopped, that error is
      // returned instead.
      auto text = read_response_text_or_cancel(*response, request.token, initial_stream_chunk_timeout());
      if (!text) return std::unexpected(text.error());
      infra::log_event("WARN", "api.error",
                       Json{{"provider", provider},
                            {"endpoint_group", gemini_endpoint_group},
                            {"status_code", response->status()},
                            {"status", "http_error"}});
      std::string refused =
          provider_http_error_text(gemini_error_label, response->status(), response->headers(), *text);
      // False means this refusal cannot be answered by refitting, and the step fails with the
      // service's words. Otherwise the next round works from `prepared` as the refit left it.
      if (!refit_after_window_refusal(refit, service, status_code_of(response->status()), *text, prepared, request,
                                      provider))
        return std::unexpected(std::move(refused));
      refit.remember_refused(std::move(body_text), std::move(refused));
      continue;
    }
    infra::log_event("INFO", "api.response",
                     Json{{"provider", provider},
                          {"endpoint_group", gemini_endpoint_group},
                          {"status_code", 200},
                          {"status", "ok"}});
    infra::log_args("INFO", "[api] gemini stream started for request {}", request.request_id);

    const StreamProgressSink sink{request.emitter, request.request_id, request.token, request.emit_draft_text,
                                  request.step, request.shown_tool_args};
    // Built per attempt and after fitting, so the budget summary and attempt number describe the
    // request that was accepted.
    const GeminiStep step{.request = request,
                          .provider = provider,
                          .replay_url = *replay_url,
                          .sink = sink,
                          .budget = compaction_summary(prepared),
                          .attempt = attempt};
    // Returns whatever reading gives: once a response was accepted, a failing stream does not
    // start another attempt.
    return read_gemini_stream(step, body, *response);
  }
}

}  // namespace ostrel::llm
