/*
 * Runs one round of the model and its tools for a chat turn. `run_agent_step` prepares the
 * messages from the turn's conversation, streams the model's answer and appends it, then returns
 * the final answer or passes the tool calls one by one to `run_tool_call`. That helper runs the
 * call, finishes its result for the model and records it in the turn's trace, loop guard and
 * context index. `ChatTurn` carries the state between these functions and across steps, so the
 * order of writes into it matters. A failed stop check, hook, tool phase or model call returns
 * early and leaves earlier writes in place.
 */
#include "chat/turn/agent_step.hpp"

#include <algorithm>
#include <optional>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "app/chat_events.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/step_messages/step_messages.hpp"
#include "chat/tool_calls/session_sync.hpp"
#include "chat/tool_calls/tool_call_phase.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_calls/tool_result_block.hpp"
#include "chat/turn/capability_labels.hpp"
#include "chat/turn/model_call.hpp"
#include "chat/turn/payload_dump_metadata.hpp"
#include "chat/turn/turn_context_writes.hpp"
#include "chat/turn/turn_diagnostics.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "context_packs/turn_context_index.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/result_warnings.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_results/result_status.hpp"
#include "tools/tool_context/result_category.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Wraps the progress with the turn's request id before it goes out as JSON text, so a listener can
// tell which request it belongs to.
void emit_progress(ChatTurn& turn, app::StepProgress progress) {
  turn.app.events.emit(app::chat_progress_event,
                       infra::write_json(app::ProgressEvent{.request_id = turn.request_id, .progress = std::move(progress)}));
}

// Built from the policy and signals as they stand at the moment of the call, which is why it is
// built anew after a tool call and not reused from the start of the step.
context_packs::TurnDiagnosticRecord light_record(const ChatTurn& turn, std::uint32_t step) {
  return build_turn_diagnostic_record(turn.request_id, step, turn.setup.task_strategy, turn.session.context_policy,
                                      turn.setup.runtime_signals);
}

void upsert_diagnostic(ChatTurn& turn, context_packs::TurnDiagnosticRecord record) {
  context_packs::upsert_turn_context_diagnostic(turn.setup.turn_context_index, turn.session, std::move(record));
}

void log_step_context(const ChatTurn& turn, std::uint32_t step, const PreparedStepMessages& prepared) {
  const context_packs::StepMessageBuildMetrics& m = prepared.metrics;
  // The arguments match the placeholders by position alone: a new field needs its name and its
  // argument at the same place in both lists, or the later values appear under wrong names. List
  // fields are joined with "|", so layers a and b print as a|b.
  infra::log_args(
      "INFO",
      "[context] request={} step={} progress_injected={} progress_emphasis={} injected_memory={} "
      "injected_memory_chars={} turn_context_recovery_records={} progress_chars={} recent_dialogue_chars={} "
      "messages_before_trim={} messages_after_trim={} tail_messages_reclaimed={} "
      "dropped_non_scaffold_message_count={} total_tool_pair_count={} retained_tail_tokens={} "
      "retained_message_count={} retained_tool_pair_count={} lost_tool_pair_count={} tail_projection_mode={} "
      "pack_budget_tokens={} pack_fit_mode={} pack_fit_tokens={} pack_fit_chars={} pack_fit_iterations={} "
      "payload_fit_applied={} runtime_reserved_tokens={} planner_iterations={} dropped_runtime_layers={} "
      "transcript_compacted_chars={} est_tokens_before_payload_fit={} est_tokens_before_send={}",
      turn.request_id, step, prepared.progress_injected,
      prepared.progress_emphasis ? "tool_recovery" : "task_continuity", prepared.injected_memory,
      prepared.injected_memory_chars, prepared.turn_context_recovery_records, prepared.progress_chars,
      m.recent_dialogue_chars, m.messages_before_trim, m.messages_after_trim, m.tail_messages_reclaimed,
      m.dropped_non_scaffold_message_count, m.total_tool_pair_count, m.retained_tail_tokens,
      m.retained_message_count, m.retained_tool_pair_count, m.lost_tool_pair_count, m.tail_projection_mode,
      m.pack_budget_tokens, m.pack_fit_mode, m.pack_fit_tokens, m.pack_fit_chars, m.pack_fit_iterations,
      prepared.payload_fit_applied, prepared.runtime_reserved_tokens, prepared.planner_iterations,
      fmt::join(prepared.dropped_runtime_layers, "|"), prepared.transcript_compacted_chars,
      prepared.est_tokens_before_payload_fit, prepared.est_tokens_before_send);
  // Counts the prompt in characters, not bytes, so text outside ASCII does not look longer than it
  // is.
  infra::log_args("INFO", "[prompt] request={} step={} prompt_mode={} context_pressure={} policy_reasons={} "
                  "system_prompt_chars={}",
                  turn.request_id, step, prepared.prompt_mode, prepared.context_pressure,
                  fmt::join(prepared.policy_reasons, "|"), infra::utf8_char_count(prepared.system_prompt));
}

// One tool call of the step, after-work included; an approval rejection ends the step.
std::expected<std::optional<ApprovalRejected>, std::string> run_tool_call(ChatTurn& turn, std::uint32_t step,
                                                                          const llm::ToolUseRequest& call,
                                                                          std::vector<llm::ContentBlock>& results) {
  // Taken before the phase starts, so the time reported for the call includes everything the phase
  // does, not just the handler's own work.
  const auto started = std::chrono::steady_clock::now();
  auto outcome = execute_tool_call_phase(turn, turn.tool_context, call, step);
  if (!outcome) return std::unexpected(outcome.error());
  // From here on the call is the one the phase reports back, not the one the model sent; the
  // trace, the hooks and the result block must agree on it. It refers into `outcome`, which has to
  // live to the end of the function.
  const llm::ToolUseRequest& ran = outcome->tool_use;
  const auto& resolved = outcome->resolved_mcp_call;
  turn.trace.tool_sequence.push_back(ran.name);
  const ToolHandlers* tools = registered_tools(turn.tool_context.get());
  turn.trace.semantic_sequence.emplace_back(capability_label(outcome->semantic_kind, ran.name, tools));
  if (outcome->blocked_reason) turn.trace.runtime_markers.push_back(*outcome->blocked_reason);

  // A reference, so the sync warning added below lands in the same value that the completion and
  // the model's block are built from.
  Json& result = outcome->result;
  bool is_error = outcome->is_error;
  FinishedToolCall done{.step = step,
                        .call = ran,
                        .resolved_mcp_call = resolved,
                        .semantic_kind = outcome->semantic_kind,
                        .started = started,
                        .result = result,
                        .is_error = is_error};
  run_enrich_result(turn, done);
  // Read after the enrichment hook and before the after-result hook: the status covers what
  // enrichment left in the result, while later changes to the result no longer alter it.
  const std::string status = tools::envelope_status_from_result(result, is_error);
  const bool failed = status == "error";
  run_after_tool_result(turn, done);
  // A failed session sync does not fail the call, whose effects have already happened. Its error
  // is attached to the result as a warning, and this must come before the completion and the block
  // are built for them to carry it.
  if (auto saved = sync_session_state_after_tool_call(turn.manager, turn.session_id, turn.session); !saved)
    llm::append_result_warning(result, saved.error());
  // Yields two parts with different fates: the progress is sent unless the turn was stopped, while
  // the continuity record is kept for the context index and may be dropped further down.
  auto [progress, continuity] = finalize_tool_completion_common({.session = turn.session,
                                                                 .session_id = turn.session_id,
                                                                 .request_id = turn.request_id,
                                                                 .step = step,
                                                                 .call = ran,
                                                                 .resolved_mcp_call = resolved,
                                                                 .result = result,
                                                                 .envelope_status = status,
                                                                 .error_status = failed,
                                                                 .started = started,
                                                                 .llm = &turn.service,
                                                                 .requested_model = turn.requested_model_id,
                                                                 .tools = tools});
  // The guard's failure record belongs to the turn, not the step, so a call that keeps failing can
  // be recognised across steps.
  tool_loop_guard_record_result(turn.tool_calls.loop_failures, ran, result, is_error, error_text_from_result, tools);
  run_after_tool_completion(turn, done);
  // The tool may have run for long, so the stop is checked again. On a stop the call's session
  // sync and completion are already done, but its progress is not sent and no result reaches the
  // conversation.
  if (auto running = fail_if_cancelled(turn.token); !running) return std::unexpected(running.error());
  emit_progress(turn, std::move(progress));

  const auto category = tools::classify_tool_result_category(ran.name, ran.input, result);
  llm::ToolResultBlock block = build_tool_result_content_block({.session = turn.session,
                                                                .request_id = turn.request_id,
                                                                .step = step,
                                                                .call = ran,
                                                                .result = result,
                                                                .schema_fingerprint = outcome->schema_fingerprint,
                                                                .resolved_mcp_call = resolved,
                                                                .evidence = turn.tool_calls.evidence,
                                                                .is_error = is_error});
  // A declined approval ends the turn with its own answer; the declined value
  // is stored like any result, but the model is not asked again.
  if (is_approval_rejected_payload(result)) return ApprovalRejected{result};
  // Results classed as state stay out of the turn's context index; other categories add their
  // continuity record. A declined approval has returned by now and adds none.
  if (category != tools::ToolResultCategory::state_result)
    context_packs::append_turn_context_record(turn.setup.turn_context_index, turn.session, std::move(continuity));
  upsert_diagnostic(turn, light_record(turn, step));
  // Collects the files the turn produced, each path once and in the order first seen. The list
  // spans steps, so a file written in step 1 and again in step 3 is listed once.
  for (auto& path : tools::extract_output_paths(ran.name, ran.input, result))
    if (std::ranges::find(turn.tool_calls.output_paths, path) == turn.tool_calls.output_paths.end()) turn.tool_calls.output_paths.push_back(std::move(path));
  // Added last, so only a call that got through all the checks above leaves a block in the step's
  // results.
  results.emplace_back(std::move(block));
  return std::nullopt;
}

// The result of a call past the step's limit: not run, and the model is told why.
llm::ToolResultBlock over_tool_call_limit_result(const llm::ToolUseRequest& call, std::size_t asked,
                                                 std::uint32_t limit) {
  // Carries the id of the refused call and the error flag, so the model gets an answer to this
  // call too. Model APIs expect a result for each tool call in the assistant message before it.
  return llm::ToolResultBlock{
      call.id,
      Json{{"error_code", "E_TOOL_CALL_LIMIT"},
           {"error", fmt::format("Not run: the step asked for {} tool calls and at most {} run in one step "
                                 "(AGENT_MAX_TOOL_CALLS_PER_STEP). Ask for this call again in the next step.",
                                 asked, limit)}},
      true};
}

}  // namespace

std::expected<StepOutcome, std::string> run_agent_step(ChatTurn& turn, std::uint32_t step) {
  // Checked before the start item is sent, so a turn that is already stopped does not announce
  // another step.
  if (auto running = fail_if_cancelled(turn.token); !running) return std::unexpected(running.error());
  emit_progress(turn, app::StepProgress{.type = "step_start", .step = step, .timestamp = infra::now_unix_millis()});
  if (auto ready = run_before_step(turn, step); !ready) return std::unexpected(ready.error());

  // The context window passed on is never below 64000: an input budget of 32000 is raised to
  // 64000, while 200000 stays as it is. The memo and the conversation's revision go in together,
  // so work kept from an earlier step can be matched to the messages it was made from.
  PreparedStepMessages prepared = prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
      {.messages = turn.conversation.messages(),
       .session = turn.session,
       .setup = turn.setup,
       .request_id = turn.request_id,
       .step = step,
       .step_limit = turn.step_limit,
       .evidence_cards = turn.tool_calls.evidence.display_cards,
       .evidence_view = turn.tool_calls.evidence,
       .tools = turn.tools,
       .context_window = std::max<std::uint64_t>(turn.service.input_token_budget, 64000),
       .registered_tools = registered_tools(turn.tool_context.get()),
       .memo = &turn.conversation.memo(),
       .messages_revision = turn.conversation.revision()});
  // Overwritten in each step, so the turn's diagnostic shows the values of the last one.
  turn.trace.prompt_mode = prepared.prompt_mode;
  turn.trace.context_pressure = prepared.context_pressure;
  // One record serves both the payload dump and the diagnostic stored below, so the two describe
  // the same state even though the step layers run in between.
  const context_packs::TurnDiagnosticRecord record = light_record(turn, step);
  const std::optional<Json> dump_metadata = build_turn_payload_dump_metadata(
      record, &prepared, &turn.session.context_policy, turn.session.mission ? &*turn.session.mission : nullptr);
  run_step_layers(turn, step, prepared);
  if (turn.setup.memory_overlay && prepared.injected_memory) {
    const memory::RuntimeMemoryOverlay& overlay = *turn.setup.memory_overlay;
    infra::log_args("INFO",
                    "[memory] Queued runtime memory overlay for final payload preparation (request={} step={} "
                    "scope_key={} scope_hint={} selected_sessions={} selected_fragments={} injected_chars={})",
                    turn.request_id, step, overlay.scope_key, overlay.scope_hint.value_or("-"),
                    overlay.selected_sessions, overlay.selected_fragments, prepared.injected_memory_chars);
  }
  // Logged after the step layers have had the prepared messages, so the line describes what is
  // about to be sent.
  log_step_context(turn, step, prepared);
  upsert_diagnostic(turn, record);

  auto result = stream_chat(turn, {.system_prompt = prepared.system_prompt,
                                   .messages = prepared.messages,
                                   .step = step,
                                   .dump_metadata = dump_metadata,
                                   .memory_trace = turn.setup.memory_trace,
                                   .message_measures = prepared.message_measures,
                                   .kept_forms = prepared.kept_forms});
  if (!result) return std::unexpected(result.error());
  run_after_model_call(turn, step, *result);
  // Copies the content, because the final answer below moves the whole result away. The assistant
  // message must also enter the conversation before the tool results that answer it; an empty
  // answer adds no message.
  if (!result->content.empty()) turn.conversation.append({"assistant", result->content});
  if (result->tool_calls.empty()) return FinalAnswer{std::move(*result)};

  infra::log_args("INFO", "[chat] Step {} has {} tool calls, {} chars thinking text captured, {} chars reasoning replay",
                  step, result->tool_calls.size(), infra::utf8_char_count(result->thinking),
                  result->reasoning_replay ? infra::utf8_char_count(*result->reasoning_replay) : 0);
  std::vector<llm::ContentBlock> tool_results;
  const std::uint32_t limit = turn.service.max_tool_calls_per_step;
  // The test also protects the subtraction in the log line, which is unsigned and would wrap if
  // fewer calls than the limit were asked for.
  if (result->tool_calls.size() > limit)
    infra::log_args("INFO", "[chat] Step {} asked for {} tool calls; the {} past the limit of {} are not run", step,
                    result->tool_calls.size(), result->tool_calls.size() - limit, limit);
  // With a limit of 4 and 6 calls asked for, indexes 0 to 3 run and 4 and 5 get the refusal, so
  // the model still receives 6 results in the order it asked. A limit of 0 runs none.
  for (std::size_t i = 0; i < result->tool_calls.size(); ++i) {
    const auto& call = result->tool_calls[i];
    if (i >= limit) {
      tool_results.emplace_back(over_tool_call_limit_result(call, result->tool_calls.size(), limit));
      continue;
    }
    auto ran = run_tool_call(turn, step, call, tool_results);
    if (!ran) return std::unexpected(ran.error());
    // The outer value says the call went through, the inner one that its approval was declined.
    // The return skips the remaining calls, the index write and the tool results message, since
    // the model is not asked again.
    if (*ran) return std::move(**ran);
  }
  // Written once for the whole step, after the last call has added its record, instead of once per
  // call.
  write_turn_context_index(turn, context_packs::HeldIndexWrite::after_step);
  turn.conversation.append(tool_results_message(std::move(tool_results)));
  return StepContinues{};
}

}  // namespace ostrel::chat
