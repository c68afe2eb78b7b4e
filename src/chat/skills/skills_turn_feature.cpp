/*
 * Ties skills into a chat turn through a set of hooks that share one `SkillsTurnState`. The start
 * of the turn tries to create the skill manager, and hooks that need it cope with its absence. Two
 * values pass from hook to hook: the directive set before a step is read when that step's messages
 * are layered, and the trace set before a tool call is consumed once its result is there.
 * Everything else is written to the turn's session, conversation, trace or logs.
 */
#include "chat/skills/skills_turn_feature.hpp"

#include <algorithm>
#include <utility>

#include "chat/skills/repair_package_follow_up.hpp"
#include "chat/skills/skill_phase_progress.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/step_messages/step_messages.hpp"
#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/turn/chat_turn.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "skills/context_epoch.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Skill readiness before the step: the loads go into the conversation; the
// directive is kept for this step's messages. It asks for skills calls, so it
// is sent only when the turn offers that tool.
std::expected<void, std::string> prepare_readiness(ChatTurn& turn, SkillsTurnState& state, std::uint32_t step) {
  // Cleared before the first early return, so a directive from the previous step cannot be sent
  // again when this step has none.
  state.directive.reset();
  // Without a manager the step simply goes on; missing skills are not an error of the turn.
  if (!state.manager) return {};
  std::vector<llm::AnthropicMessage> loads;
  // The fingerprints live in the turn state and not in this step, so the call can recognise
  // pending sets it handled in earlier steps.
  auto prepared = skills::prepare_skill_readiness_before_step(*state.manager, turn.session, turn.conversation.messages(),
                                                              loads, state.readiness_fingerprints);
  // Appended before the error check, so messages already collected in `loads` reach the
  // conversation even when the preparation then fails.
  turn.conversation.append(std::move(loads));
  // Three outcomes: an error ends the step's preparation, an empty optional means there is nothing
  // to do, and a value may carry an automatic load, a recovery prompt or both.
  if (!prepared) return std::unexpected(prepared.error());
  if (!*prepared) return {};
  const skills::SkillResourceReadinessPreparation& readiness = **prepared;
  if (const auto& loaded = readiness.auto_load) {
    // The session is stored first and persisted second. If persisting fails, the turn continues
    // with the stored session and the failure is only logged.
    turn.store_session();
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted) {
      infra::log_args("INFO", "[session-runtime] Failed to persist auto-loaded skill resources for {}: {}",
                      turn.session_id, persisted.error());
      infra::log_event("WARN", "skill.readiness_auto_load.persist_failed",
                       turn.event_fields(Json{{"reason", infra::truncate_value(persisted.error(), 160)}}));
    }
    turn.trace.runtime_markers.push_back("skill_readiness_auto_loaded");
    // Counts receipts by a test. The failed count runs over all kinds and so overlaps the others:
    // two good references and one failed asset give 3 resources, 2 references, 1 asset and 1
    // failed.
    auto count = [&](auto predicate) { return std::ranges::count_if(loaded->receipts, predicate); };
    const auto of_kind = [](std::string_view kind) { return [kind](const auto& r) { return r.kind == kind; }; };
    infra::log_event("INFO", "skill.readiness_auto_loaded",
                     turn.event_fields(Json{{"kind", "resource"},
                                            {"skill", loaded->skill_name},
                                            {"resource_count", loaded->receipts.size()},
                                            {"reference_count", count(of_kind("reference"))},
                                            {"asset_count", count(of_kind("asset"))},
                                            {"failed_count", count([](const auto& r) { return !r.success; })},
                                            {"step", step}}));
  }
  // Checked apart from the automatic load, so one step can load resources and still ask for
  // recovery.
  if (!readiness.recovery) return {};
  const std::string& skill = readiness.recovery->skill_name;
  // Leaving here keeps the loads made above; only the prompt is dropped, and neither the marker
  // nor the event below claims that it was sent.
  if (std::ranges::none_of(turn.tools, [](const llm::ToolDefinition& t) { return t.name == "skills"; })) {
    infra::log_args("INFO", "[skills] Readiness prompt for {} not sent: the turn offers no skills tool (step {})",
                    skill, step);
    return {};
  }
  turn.trace.runtime_markers.push_back("skill_readiness_pre_step");
  infra::log_event("INFO", "skill.readiness_pre_step",
                   turn.event_fields(Json{{"kind", "resource"}, {"skill", skill}, {"step", step}}));
  // Only kept here; `add_step_layers` puts it into the messages.
  state.directive = readiness.recovery->prompt;
  return {};
}

// The directive as the step's last context message, then the context epoch
// the step's projection may have begun.
void add_step_layers(ChatTurn& turn, SkillsTurnState& state, std::uint32_t step, PreparedStepMessages& prepared) {
  // The directive is copied, not consumed. It stays in the state until `prepare_readiness` clears
  // it for the next step.
  if (state.directive)
    add_step_context_message(prepared,
                             {"user", {llm::ContextPayloadBlock{"skill_resource_directive_v1", *state.directive}}});
  const context_packs::StepMessageBuildMetrics& metrics = prepared.metrics;
  // Passes on what the projection left out: dropped messages, broken tool pairs and compacted
  // characters. The returned id serves only the log line, and none means there is no epoch to
  // report.
  if (auto epoch = skills::record_context_checkpoint_after_projection(
          turn.session, turn.request_id, step,
          {.omitted_messages = metrics.dropped_non_scaffold_message_count,
           .lost_tool_pair_count = metrics.lost_tool_pair_count,
           .compacted_chars = prepared.transcript_compacted_chars},
          prepared.payload_fit_applied))
    infra::log_args("INFO", "[context] request={} step={} recorded_context_epoch_id={} source=step_projection",
                    turn.request_id, step, *epoch);
}

// Counterpart of the projection checkpoint for context compacted on the provider's side. It can
// run only after the model call, because the compaction summary arrives with the stream result.
void record_provider_compaction(ChatTurn& turn, SkillsTurnState&, std::uint32_t step, const llm::StreamResult& result) {
  const llm::ContextCompactionSummary& compaction = result.context_compaction;
  if (auto epoch = skills::record_context_checkpoint_after_provider_compaction(
          turn.session, turn.request_id, step, compaction.autocompact_triggered, compaction.autocompact_status))
    infra::log_args("INFO", "[context] request={} step={} recorded_context_epoch_id={} source=provider_autocompact",
                    turn.request_id, step, *epoch);
}

}  // namespace

TurnFeature skills_turn_feature() {
  return turn_feature<SkillsTurnState>({
      .name = "skills",
      .start_turn =
          [](ChatTurn& turn, SkillsTurnState& state) {
            // The turn keeps its own copy, since the repair follow-up changes it after tool calls
            // while the request stays as it came.
            state.flow_context = turn.request.flow_context;
            // When creation fails the manager stays empty and the turn starts anyway: setup and
            // the closing telemetry then pass a null pointer, and readiness is skipped.
            if (auto skills = skills::SkillManager::create()) {
              state.manager = std::move(*skills);
              prune_system_skills_from_session(*state.manager, turn.session);
            }
          },
      .setup = [](ChatTurn&, SkillsTurnState& state,
                  TurnSetupInput& input) { input.skills = state.manager ? &*state.manager : nullptr; },
      .before_step = prepare_readiness,
      .step_layers = add_step_layers,
      .after_model_call = record_provider_compaction,
      .before_tool_call =
          [](ChatTurn& turn, SkillsTurnState& state, PlannedToolCall& planned) {
            auto interception = intercept_skill_mutation_tool_use(turn.app, turn.session, turn.conversation.messages(),
                                                                  turn.request_id, planned.step, planned.call);
            // From here on the turn carries the call the interception returned, so the tool runs
            // with that input and not necessarily with what the model sent.
            planned.call = std::move(interception.tool_use);
            // Overwritten on every call, so a trace left by an earlier call cannot be matched with
            // this one's result.
            state.mutation_trace = std::move(interception.trace);
          },
      .after_tool_result =
          [](ChatTurn& turn, SkillsTurnState& state, FinishedToolCall& done) {
            // The tool handler worked on its own copy of the session, so the turn's copy is behind
            // until this runs. It comes before the outcome is recorded because it replaces the
            // whole skill part of `turn.session` and would wipe anything written there first.
            if (done.call.name == "skills") adopt_published_skill_session_state(turn.manager, turn.session_id, turn.session);
            // Taking the trace out and leaving none behind means one interception is recorded at
            // most once.
            if (auto trace = std::exchange(state.mutation_trace, std::nullopt))
              record_skill_mutation_intercept_outcome(turn.session, turn.request_id, done.step, *trace, done.result,
                                                      done.is_error);
          },
      .after_tool_completion =
          [](ChatTurn& turn, SkillsTurnState& state, FinishedToolCall& done) {
            refresh_skill_authoring_assist_after_skill_mutation(turn.session, done.call, done.result, done.is_error);
            // Updates `state.flow_context` in place, so later tool calls of this turn continue
            // from the stage reached here.
            sync_repair_package_follow_up_state(turn.session, state.flow_context, done.call, done.result,
                                                done.is_error);
          },
      .after_turn =
          [](ChatTurn& turn, SkillsTurnState& state, std::uint32_t) {
            track_active_skill_used_with_model(turn.session_id, turn.service, turn.requested_model_id,
                                               state.manager ? &*state.manager : nullptr, turn.session);
          },
  });
}

}  // namespace ostrel::chat
