/*
 * Brings a successful turn to its close, either with a ready text or with the result of the last
 * model step. Both paths write the held context index, then emit the done event, then log and
 * track the completion, and store the session last. The model path does more around that sequence:
 * it prepares the final text from the answer and the turn's tool results, persists evidence and
 * runtime state, starts the after-turn updates, and later runs the feature hooks and appends the
 * full diagnostic. Only a failure to prepare the final text ends that path early; failed writes
 * after it are logged and the turn still succeeds.
 */
#include "chat/turn/turn_end.hpp"

#include "app/chat_events.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "evidence/evidence_card_index.hpp"
#include "evidence/final_response_pipeline.hpp"
#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/turn/turn_context_writes.hpp"
#include "chat/turn/turn_diagnostics.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::chat {

using infra::Json;

namespace {

// `cut_off` stays empty for an answer that ended normally, which is what callers get when they
// leave it out.
void emit_done(ChatTurn& turn, const std::string& content, std::optional<std::string> cut_off = std::nullopt) {
  turn.app.events.emit(app::chat_done_event,
                       infra::write_json(app::DoneEvent{
                           .request_id = turn.request_id, .content = content, .cut_off = std::move(cut_off)}));
}

}  // namespace

// The end of a turn that answers with its own text: "chat:done", the done
// event and telemetry, the session stored.
void end_with_answer(ChatTurn& turn, const std::string& answer, std::uint32_t step, std::uint32_t tool_calls,
                     std::string_view status) {
  // Written before the done event, so whoever reacts to that event finds the index write already
  // attempted. A failure in it doesn't hold back the answer.
  write_turn_context_index(turn, context_packs::HeldIndexWrite::turn_end);
  emit_done(turn, answer);
  const std::uint64_t dur_ms = turn.elapsed_ms();
  infra::log_event("INFO", "chat.done",
                   turn.event_fields(Json{{"step", step}, {"tool_calls", tool_calls}, {"dur_ms", dur_ms}, {"status", status}}));
  track_chat_completed_with_model(turn.session_id, turn.service, turn.requested_model_id, step, dur_ms);
  turn.store_session();
}

// The end of a turn whose last step answered without tool calls.
std::expected<void, std::string> finish_turn(ChatTurn& turn, std::uint32_t step, const llm::StreamResult& answer) {
  // A step's answer is always streamed as it arrives.
  infra::log_args("INFO", "[chat] Final response, {} chars (streamed_immediately=true)",
                  infra::utf8_char_count(answer.text));
  // Built once from the conversation and this request's id, then used twice: by the final-text
  // pipeline and by the after-turn updates, so both work from the same summaries.
  const auto summaries =
      summarize_current_request_tool_results_from_messages(turn.conversation.messages(), turn.request_id);
  const runtime::ContextPolicy& policy = turn.session.context_policy;
  // The features' text passes don't run here but inside the pipeline, through the
  // `enforce_cited_counts` callback. It captures the turn by reference, so it must not be called
  // after the turn is gone.
  auto final_response = evidence::prepare_final_response_text_with_provenance_and_diagnostics(
      {.request_id = turn.request_id,
       .session_id = turn.session_id,
       .step = step,
       .final_text = answer.text,
       .provider_finish_reason = answer.finish_reason,
       .tool_summary_lines = summaries,
       .output_paths = turn.tool_calls.output_paths,
       .evidence_cards = turn.tool_calls.evidence.display_cards,
       .evidence_view = turn.tool_calls.evidence,
       .enforce_cited_counts = [&turn](std::string text) { return run_final_text(turn, std::move(text)); },
       .evidence_mode = policy.evidence_mode,
       .search_metrics_visibility = policy.search_metrics_visibility,
       .reply_language = turn.reply_language,
       .runtime_signals = turn.setup.runtime_signals,
       .session_state = &turn.session,
       .empty_response_diagnostic = answer.empty_response_diagnostic});
  // Leaving here means no done event, no persisted evidence and no stored session from this
  // function; the caller gets the error text instead. Everything below may rely on a prepared
  // final text.
  if (!final_response) return std::unexpected(final_response.error());
  if (!final_response->diagnostics.empty())
    infra::log_event("INFO", "citation.contract_warnings",
                     turn.event_fields(Json{{"count", final_response->diagnostics.size()}}));
  // Provenance comes from the prepared text, so this can't move above the pipeline. A failure is
  // logged and reported upward as a session state write failure, but the user still gets the
  // answer.
  if (auto persisted = evidence::persist_evidence_cards(turn.session, turn.request_id, step, final_response->provenance);
      !persisted) {
    infra::log_args("INFO", "[citation] Failed to persist request-scoped source index for {}: {}", turn.request_id,
                    persisted.error());
    runtime::report_write_failure({turn.session_id, "session_state", persisted.error()});
  }
  if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
    infra::log_args("INFO", "[session-runtime] Failed to persist final runtime state for {}: {}", turn.session_id,
                    persisted.error());

  // One bundle serves all three updates below. It carries the prepared text rather than the raw
  // model text, so memory and progress are based on what the user is shown.
  const AfterTurnUpdate update{.manager = turn.manager,
                               .session_id = turn.session_id,
                               .request_id = turn.request_id,
                               .memory_turn_context = turn.setup.memory_turn_context,
                               .final_content = final_response->text,
                               .service = turn.service,
                               .reply_language = turn.reply_language,
                               .session = turn.session,
                               .user_text = turn.setup.latest_user_text,
                               .tool_result_summaries = summaries,
                               .evidence_cards = turn.tool_calls.evidence.display_cards,
                               .messages = turn.conversation.messages()};
  spawn_memory_update_after_completion(update);
  spawn_mission_progress_update_after_completion(update);
  spawn_evicted_span_summary_after_completion(update);

  // The index goes out before the done event here too, and after the updates have been started.
  write_turn_context_index(turn, context_packs::HeldIndexWrite::turn_end);
  // The page and the stored chat say that an answer the server ended at its
  // output limit, or whose stream was cut short, stops where it was cut.
  std::optional<std::string> cut_off;
  // The output limit is tested first, so an answer to which both conditions apply is marked only
  // as stopped at the limit. With neither, `cut_off` stays empty. The logged character count is
  // that of the raw answer, which can differ from the length of the prepared text sent below.
  if (llm::stopped_at_output_limit(answer.finish_reason)) {
    cut_off = std::string(app::answer_cut_at_output_limit);
    infra::log_args("WARN", "[chat] The answer of request {} stopped at the output limit (finish_reason={}, {} chars)",
                    turn.request_id, answer.finish_reason.value_or(""), infra::utf8_char_count(answer.text));
  } else if (answer.stream_cut_short) {
    cut_off = std::string(app::answer_cut_stream_closed);
    infra::log_args("WARN", "[chat] The answer of request {} was cut short: its stream ended without a finish reason "
                    "({} chars)", turn.request_id, infra::utf8_char_count(answer.text));
  }
  // The prepared text is sent, not `answer.text`, so a client that showed the streamed text may
  // receive a different final version here.
  emit_done(turn, final_response->text, std::move(cut_off));
  infra::log_text("INFO", "[chat] Done event emitted");
  // Measured once, so the log and the telemetry carry the same duration. The feature hooks and the
  // diagnostic below aren't included in it.
  const std::uint64_t dur_ms = turn.elapsed_ms();
  // `tool_calls` is 0 because the answering step made none; it isn't the total of the turn.
  infra::log_event("INFO", "chat.done",
                   turn.event_fields(Json{{"step", step}, {"tool_calls", 0}, {"dur_ms", dur_ms}, {"status", "completed"}}));
  track_chat_completed_with_model(turn.session_id, turn.service, turn.requested_model_id, step, dur_ms);
  // Runs only once the done event is out, and before the diagnostic and the last store, so what
  // the hooks change in the turn or its session can still be included in both.
  run_after_turn(turn, step);

  // The input struct holds references and views, some possibly to temporaries, so it must not
  // outlive this expression. That is enough because the builder copies what it needs into the
  // record. `policy` also refers to the live session, so its values are those at this moment.
  const auto record = build_full_turn_diagnostic_record({.request_id = turn.request_id,
                                                         .step = step,
                                                         .strategy = turn.setup.task_strategy,
                                                         .policy = policy,
                                                         .runtime_signals = turn.setup.runtime_signals,
                                                         .retrieval = turn.setup.retrieval_policy,
                                                         .active_problem_tag = turn.setup.active_problem_tag,
                                                         .continuity = turn_diag_continuity(turn.setup.continuity),
                                                         .memory_overlay = turn.setup.memory_overlay,
                                                         .prompt_signals = turn.setup.prompt_mode_signals,
                                                         .prompt_mode = turn.trace.prompt_mode,
                                                         .context_pressure = turn.trace.context_pressure,
                                                         .tool_sequence = turn.trace.tool_sequence,
                                                         .semantic_sequence = turn.trace.semantic_sequence,
                                                         .guard_hits = turn.trace.runtime_markers,
                                                         .outcome = "completed"});
  // A failed append is only logged: the answer is already delivered, and the session must still be
  // stored.
  if (auto appended = context_packs::append_turn_diagnostics_jsonl(turn.session, record); !appended)
    infra::log_args("INFO", "[turn_diagnostics] Failed to append turn diagnostics: {}", appended.error());
  turn.store_session();
  return {};
}

}  // namespace ostrel::chat
