/*
 * Runs one streamed chat step against the Anthropic messages endpoint. The messages are fitted to
 * the token budget, turned into a body with cache marks and sent; a refusal for an overfull window
 * can lead to a refit and another attempt. An accepted response is read frame by frame into a
 * state made for that response, and progress is sent on after each event. Once the body has ended,
 * the gathered blocks become the result's content and tool calls, and tool arguments are parsed
 * only then.
 */
#include "llm/anthropic/anthropic_streamed_step.hpp"

#include <array>
#include <memory>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/anthropic/anthropic_payloads.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/diagnostics/empty_response.hpp"
#include "llm/diagnostics/payload_dump.hpp"
#include "llm/diagnostics/raw_sse_dump.hpp"
#include "llm/llm_settings.hpp"
#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_messages.hpp"
#include "llm/progress/stream_progress.hpp"
#include "llm/schema/tool_schema_compaction.hpp"
#include "llm/stream_fold_progress.hpp"
#include "llm/streamed_step_support.hpp"
#include "llm/tool_argument_recovery.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/transport/streamed_request.hpp"
#include "llm/usage/usage_recording.hpp"
#include "llm/window_refit.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

// Both are labels for logs, dumps and diagnostics; neither is part of the request.
constexpr std::string_view endpoint_group = "anthropic_messages";
constexpr std::string_view raw_sse_kind = "anthropic_messages_raw_sse";

// Context messages that change every step: a cache mark on them would never be read back.
constexpr std::array<std::string_view, 4> volatile_context_kinds = {"progress_v1", "transcript_v1", "working_set_v1",
                                                                    "skill_resource_directive_v1"};

// One volatile block makes the whole message volatile. A cache mark covers everything before it,
// so a changing block anywhere in the message would spoil the prefix for the next step.
bool carries_volatile_context(const AnthropicMessage& message) {
  for (const ContentBlock& block : message.content) {
    const auto* payload = std::get_if<ContextPayloadBlock>(&block);
    if (!payload) continue;
    for (std::string_view kind : volatile_context_kinds)
      if (payload->kind == kind) return true;
  }
  return false;
}

// Blocks without a value, such as unsigned thinking, are dropped, so the content can be shorter
// than the message's or even empty. The message itself is kept, which keeps converted and original
// messages at the same indexes.
Json convert_message(const AnthropicMessage& message) {
  Json content = Json::array();
  for (const ContentBlock& block : message.content)
    if (auto value = anthropic_content_block_value(block)) content.push_back(std::move(*value));
  return Json{{"role", message.role}, {"content", std::move(content)}};
}

// Marks the last block of the newest message that is not volatile context,
// before the step's context where it stands before the exchange the model
// answers: the next step sends that prefix again (its exchange comes after
// the new context) and reads the mark back. Nothing when a message without
// blocks comes first.
void mark_message_cache_point(const std::vector<AnthropicMessage>& messages, Json& converted) {
  // Example: with question, answer, volatile context and new question, the exchange starts at 3
  // and message 2 is volatile, so `end` becomes 3. The search skips message 2 and marks the last
  // block of message 1. Had message 2 been ordinary, `end` would stay 4 and the search would begin
  // at the new question.
  std::size_t end = messages.size();
  const std::size_t exchange = newest_exchange_start(messages);
  if (exchange > 0 && exchange < end && carries_volatile_context(messages[exchange - 1])) end = exchange;
  // Testing before decrementing lets the unsigned index reach 0 without wrapping, and an empty
  // list runs no pass.
  for (std::size_t i = end; i-- > 0;) {
    if (messages[i].content.empty()) return;
    if (carries_volatile_context(messages[i])) continue;
    // This relies on `converted` having one entry per message. The converted content can be empty
    // although the message had blocks, and back() needs an element, hence the test before marking.
    Json& content = converted[i]["content"];
    if (!content.empty()) mark_anthropic_cache_control(content.back());
    return;
  }
}

Json tool_definitions(const std::vector<ToolDefinition>& tools) {
  Json array = Json::array();
  for (const ToolDefinition& tool : tools) {
    // The compacted copy can be moved from freely, while `tools` stays whole for the next
    // attempt's body.
    ToolDefinition compacted = compact_tool_schema_for_model(tool, ToolSchemaCompactionPolicy{});
    array.push_back(Json{{"name", std::move(compacted.name)},
                         {"description", std::move(compacted.description)},
                         {"input_schema", std::move(compacted.input_schema)}});
  }
  // A mark on the last definition covers the ones before it, so one mark serves the whole tool
  // list. An empty list has no last element to mark.
  if (!array.empty()) mark_anthropic_cache_control(array.back());
  return array;
}

// At most one heartbeat per tick: the newest tool call whose file content is still arriving.
std::expected<void, std::string> heartbeat_newest_tool(const StreamStepRequest& request,
                                                       const AnthropicStreamState& state, StepClock::time_point started) {
  // Goes from the highest block index down, passing over empty slots and blocks that are not tool
  // calls.
  for (std::size_t i = state.blocks.size(); i-- > 0;) {
    const auto& slot = state.blocks[i];
    const auto* tool = slot ? std::get_if<AnthropicToolUseBuilder>(&*slot) : nullptr;
    if (!tool) continue;
    auto sent = emit_files_content_generation_heartbeat(request.emitter, request.request_id, request.step, tool->id,
                                                        tool->name, tool->input_json, millis_since(started),
                                                        request.token);
    if (!sent) return std::unexpected(sent.error());
    // False hands the tick to the next older call; the first heartbeat sent ends the walk.
    if (*sent) return {};
  }
  return {};
}

// The call's input: its streamed JSON when that is an object with members,
// else the input its block started with, else {}; the log names which.
// Streamed text that is no JSON object stands for arguments the model never
// completed: the call becomes a malformed-call record, which is never run.
struct ResolvedToolInput {
  Json input;
  bool malformed = false;
};

ResolvedToolInput malformed_input(const AnthropicToolUseBuilder& tool, std::string_view provider) {
  constexpr std::string_view reason = "invalid_or_truncated_tool_arguments";
  // The log gets the length of the raw arguments, not their text.
  infra::log_args("INFO", "[llm] provider={} forwarding malformed tool call id={} name='{}' reason={} raw_arguments_len={}",
                  provider, tool.id, tool.name, reason, tool.input_json.size());
  // The record takes the place of the input and keeps hold of the raw text; the flag tells
  // build_result not to report the call's progress as completed.
  return {build_malformed_tool_input(reason, tool.input_json, provider, tool.name, false, false), true};
}

// `cut`: the step stopped at its output limit or its stream was cut short
// while this call was the last block it wrote, so a call whose input never
// began is cut, not empty.
ResolvedToolInput resolve_tool_input(const AnthropicToolUseBuilder& tool, std::string_view provider, bool cut) {
  // Example: a call with no argument text and no initial input becomes malformed when `cut` is
  // true, but resolves to {} when the step ended normally.
  if (cut && infra::is_all_whitespace(tool.input_json) && !tool.initial_input)
    return malformed_input(tool, provider);
  // Three outcomes for streamed text: {"path":"a"} is used as it is, {} falls through to the
  // initial input, and [1] or the unfinished {"path": becomes a malformed call.
  if (!infra::is_all_whitespace(tool.input_json)) {
    auto parsed = infra::json_parse_within(tool.input_json, max_reply_tree_bytes).value;
    if (parsed && parsed->is_object() && !parsed->empty()) return {std::move(*parsed)};
    if (!parsed || !parsed->is_object()) {
      infra::log_text("INFO", parsed ? "[stream] Parsed tool input JSON but empty/invalid"
                                     : "[stream] Failed to parse tool input JSON (incomplete/malformed)");
      return malformed_input(tool, provider);
    }
    infra::log_text("INFO", "[stream] Parsed tool input JSON but empty/invalid");
  }
  // Reached when the streamed text was blank or an empty object. initial_input is set only for an
  // object with members, so it needs no further test.
  if (tool.initial_input) {
    infra::log_text("INFO", "[stream] Using input_value from initial block instead");
    return {*tool.initial_input};
  }
  // Both remaining cases give {}; start_carried_input only chooses the log line.
  if (!tool.start_carried_input) {
    infra::log_text("INFO", "[stream] No input_value available, using empty object");
    return {Json::object()};
  }
  infra::log_text("INFO", "[stream] input_value is empty/invalid, using empty object");
  return {Json::object()};
}

// Takes the state by mutable reference because the texts are moved out of it, so it should run
// once, after the whole body has been read.
std::expected<StreamResult, std::string> build_result(const StreamStepRequest& request,
                                                      AnthropicStreamState& state,
                                                      const PreparedBudgetMessages& prepared,
                                                      const SseFrameReader& reader, std::string_view provider,
                                                      std::uint64_t attempt) {
  StreamResult result;
  // Tells whether the blocks gave any text or tool call. Thinking alone does not set it, which
  // leaves the text fallback after the loop open.
  bool answer_block = false;
  const bool saw_payload = reader.saw_payload();
  // Either a stop reason or "message_stop" is passed on as a sign that the message reached its
  // end.
  result.stream_cut_short = reader.cut_short(state.stop_reason.has_value() || state.message_stopped);
  const bool cut_short = step_cut_short(state.stop_reason, result.stream_cut_short);
  // Points at the last slot that holds a builder, whatever gaps lie around it. The pointer stays
  // valid because the block list is not resized in this function.
  const std::optional<AnthropicBlockBuilder>* last_block = nullptr;
  for (const auto& slot : state.blocks)
    if (slot) last_block = &slot;
  for (auto& slot : state.blocks) {
    if (!slot) continue;
    if (const auto* text = std::get_if<AnthropicTextBuilder>(&*slot)) {
      if (!text->text.empty()) result.content.push_back(TextBlock{text->text});
      answer_block = answer_block || !text->text.empty();
      continue;
    }
    // A signed thinking block stays with its turn, to be sent back beside its tool calls.
    if (const auto* thinking = std::get_if<AnthropicThinkingBuilder>(&*slot)) {
      // Unsigned thinking is left out of the content but still reaches the caller through
      // result.thinking.
      if (!thinking->signature.empty())
        result.content.push_back(ThinkingBlock{thinking->thinking, thinking->signature});
      continue;
    }
    auto* tool = std::get_if<AnthropicToolUseBuilder>(&*slot);
    if (!tool) continue;
    // Only the last written block can have been cut off. With two calls that have no input in a
    // cut step, the first resolves to {} and the second becomes malformed.
    auto [input, malformed] = resolve_tool_input(*tool, provider, cut_short && &slot == last_block);
    // A malformed call is not run, so its authoring progress must not be shown as complete.
    if (!malformed) {
      auto completed = maybe_complete_skill_authoring_progress(request.emitter, request.request_id, request.step,
                                                               tool->id, tool->name, input,
                                                               tool->skill_progress_started,
                                                               tool->last_skill_progress_args, request.token);
      if (!completed) return std::unexpected(completed.error());
    }
    // The input is copied here and moved on the next line; in the other order the request would
    // receive a moved-from value.
    result.tool_calls.push_back(ToolUseRequest{tool->id, tool->name, input});
    result.content.push_back(ToolUseBlock{tool->id, tool->name, std::move(input)});
    answer_block = true;
  }
  // Covers streamed text that is no longer in a block, for instance when a later block start took
  // over its slot. It must come before the move of state.text below.
  if (!answer_block && !state.text.empty()) result.content.push_back(TextBlock{state.text});
  result.text = std::move(state.text);
  result.thinking = std::move(state.thinking);
  result.context_compaction = compaction_summary(prepared);
  result.finish_reason = state.stop_reason;
  result.usage = state.usage;
  result.attempt = attempt;
  // Text of whitespace only counts as empty. The step still succeeds, and the diagnostic tells the
  // caller what was seen, including thinking and the provider's explanation.
  if (infra::is_all_whitespace(result.text) && result.tool_calls.empty()) {
    result.empty_response_diagnostic = log_empty_chat_model_response(EmptyResponseFacts{
        .provider = std::string(provider),
        .endpoint_group = std::string(endpoint_group),
        .request_id = std::string(request.request_id),
        .step = request.step,
        .attempt = attempt,
        .status = saw_payload ? "anthropic_stream_empty_result" : "anthropic_stream_empty_without_payload",
        .finish_reason = result.finish_reason,
        .assistant_text_chars = infra::utf8_char_count(result.text),
        .thinking_chars = infra::utf8_char_count(result.thinking),
        .block_count = result.content.size(),
        .saw_stream_payload = saw_payload,
        .usage = result.usage,
        .refusal_explanation = state.stop_explanation,
    });
  }
  return result;
}

// Reads the events of an accepted response into the step's result.
std::expected<StreamResult, std::string> read_stream(const StreamStepRequest& request, LlmResponse& response,
                                                     const PreparedBudgetMessages& prepared,
                                                     std::string_view provider, std::uint64_t attempt) {
  // Declared before the reader, which is given its raw pointer, so the dump is destroyed after the
  // reader.
  std::unique_ptr<RawSseDump> dump =
      RawSseDump::maybe_create(step_dump_request(request, provider, raw_sse_kind, attempt));
  // A fresh state for this response. The callbacks below hold it by reference and are used only
  // within this function.
  AnthropicStreamState state;
  const StreamProgressTarget target{request.emitter, request.request_id, request.step, request.token,
                                    request.shown_tool_args};
  // The event is folded before its progress is sent, because the progress names blocks by index
  // and the sender looks them up in the updated state. A failure of either one is returned to the
  // reader.
  auto on_frame = [&](const SseFrame& frame) -> std::expected<void, std::string> {
    auto progress = handle_anthropic_stream_event(frame.event, frame.data, state, request.token,
                                                  request.emit_draft_text);
    if (!progress) return std::unexpected(progress.error());
    return send_anthropic_event_progress(*progress, state, target);
  };
  SseFrameReader reader(StreamLabels{.provider = provider,
                                     .endpoint_group = endpoint_group,
                                     .request_id = request.request_id,
                                     .step = request.step,
                                     .attempt = attempt,
                                     .log_first_payload = false},
                        on_frame, dump.get());
  // Needs the reader for its start time, so it is defined after it. It sees the same state the
  // frames are folded into, and so the arguments received so far.
  auto heartbeat = [&] { return heartbeat_newest_tool(request, state, reader.started()); };
  auto read = read_sse_body(response, request.token, reader, heartbeat);
  if (!read) {
    // Only a failure during the wait is logged here; other failures are returned without a log
    // line from this function.
    if (read.error().during_wait) reader.log_failure(read.error().error);
    return std::unexpected(std::move(read.error().error));
  }
  return build_result(request, state, prepared, reader, provider, attempt);
}

}  // namespace

std::string anthropic_messages_url(std::string_view base_url) {
  return endpoint_url(base_url, "/messages");
}

Json build_anthropic_chat_body(std::string_view model, std::uint32_t max_tokens, std::string_view system_prompt,
                               const std::vector<AnthropicMessage>& messages,
                               const std::vector<ToolDefinition>& tools) {
  Json converted = Json::array();
  for (const AnthropicMessage& message : messages) converted.push_back(convert_message(message));
  // Has to follow the loop, since it looks up converted messages by their index in `messages`.
  mark_message_cache_point(messages, converted);
  Json system = Json::array();
  for (Json& block : anthropic_text_blocks_from_prompt_cache_sections(system_prompt)) system.push_back(std::move(block));
  return Json{{"model", model},
              {"max_tokens", max_tokens},
              {"stream", true},
              {"system", std::move(system)},
              {"messages", std::move(converted)},
              {"tools", tool_definitions(tools)},
              {"tool_choice", Json{{"type", "auto"}}}};
}

// The loop goes round again only after a window refusal that the refit accepted. Every other
// outcome returns: a result, a cancellation, a failed fit or send, or a refusal that a refit
// cannot help.
std::expected<StreamResult, std::string> stream_chat_anthropic_compat(const StreamStepRequest& request) {
  const LlmService& service = request.service;
  const RoleConfig& role = service.chat;
  const std::string_view provider = provider_text(role.provider);
  // The messages as handed over stay at hand for a refit after an input-too-long refusal.
  PreparedBudgetMessages prepared = prepare_messages_for_budget(
      request.system_prompt, std::move(request.messages), service.input_token_budget, false, service.context_autocompact_pct,
      request.message_measures, request.kept_forms, true);
  // Declared after `prepared`, so on every return it is destroyed while `prepared` still exists.
  const UnchangedMessagesHandBack hand_back(prepared);
  // Used to fit the messages beside the tools. The body builds its list from the same definitions,
  // so what is measured matches what is sent.
  const Json tools = tool_definitions(request.tools);
  // Kept outside the loop because it carries what earlier attempts learned, including the refused
  // body.
  WindowRefit refit;

  for (std::uint64_t attempt = 1;; ++attempt) {
    // The messages are fitted beside the tool schemas before the body is built from them.
    const auto max_tokens = fit_attempt(refit, request, prepared, tools);
    if (!max_tokens) return std::unexpected(max_tokens.error());
    const Json body =
        build_anthropic_chat_body(role.model, *max_tokens, request.system_prompt, prepared.messages, request.tools);
    // Serialized once, so the text compared with a refused body, the text sent and the text
    // remembered are the same bytes.
    std::string body_text = infra::json_dump(body);
    // A refit that ends in the body already refused would only be refused again, so the step ends
    // with the earlier refusal's words instead of repeating the request.
    if (auto words = refit.refused_again(body_text)) return std::unexpected(std::move(*words));
    report_attempt_sending(request, provider, role.model, attempt, service.compact_mode, prepared, body["tools"]);
    maybe_dump_chat_payload(step_dump_request(request, provider, endpoint_group, attempt), body);
    infra::log_event("INFO", "api.request",
                     Json{{"provider", provider}, {"endpoint_group", endpoint_group}, {"attempt", attempt},
                          {"status", "sending"}});

    const std::string url = anthropic_messages_url(role.base_url);
    // Fitting, serializing and dumping come before this point, so a cancellation that arrived
    // meanwhile stops the step before anything is sent.
    if (auto ok = ensure_stream_not_cancelled(request.token); !ok) return std::unexpected(ok.error());
    auto response = send_llm_request_or_cancel(url, role, LlmProvider::Anthropic, request.session_id, body_text,
                                               request.token, initial_stream_chunk_timeout());
    if (!response) return std::unexpected(response.error());
    if (!response->is_success()) {
      // The error body is read first because both the error text and the refit decision depend on
      // it.
      auto text = read_response_text_or_cancel(*response, request.token, initial_stream_chunk_timeout());
      if (!text) return std::unexpected(text.error());
      const long status = response->status();
      infra::log_event("WARN", "api.error",
                       Json{{"provider", provider},
                            {"endpoint_group", endpoint_group},
                            {"status_code", status},
                            {"status", "http_error"}});
      // Built before the refit is tried, since both outcomes need it: it is returned as the error,
      // or remembered beside the refused body.
      std::string refused = provider_http_error_text("Anthropic", status, response->headers(), *text);
      if (!refit_after_window_refusal(refit, service, status_code_of(status), *text, prepared, request, provider))
        return std::unexpected(std::move(refused));
      // Both strings can be moved away because the next attempt builds its own.
      refit.remember_refused(std::move(body_text), std::move(refused));
      continue;
    }
    infra::log_event("INFO", "api.response",
                     Json{{"provider", provider}, {"endpoint_group", endpoint_group}, {"status_code", 200},
                          {"status", "ok"}});
    infra::log_args("INFO", "[api] anthropic stream started for request {}", request.request_id);
    // An accepted stream is not retried here: a failure while reading goes straight to the caller,
    // by which time drafts or tool progress may already have been shown.
    return read_stream(request, *response, prepared, provider, attempt);
  }
}

}  // namespace ostrel::llm
