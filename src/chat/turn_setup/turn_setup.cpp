/*
 * Fills one setup object from top to bottom, with later steps reading fields that earlier ones
 * wrote. The request messages become a history, from which the mission, the problem tag and the
 * skill estimate are taken. The retrieval policy, the tag and the context index then yield the
 * continuity facts and runtime signals, which decide whether long-term memory is recalled. The
 * prompts and the flags for choosing between them come last. The session is held by reference and
 * its mission is changed in place, so that change outlives the returned setup.
 */
#include "chat/turn_setup/turn_setup.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "chat/preflight/user_messages.hpp"
#include "context_packs/turn_analysis/complex_planning.hpp"
#include "context_packs/turn_analysis/context_budget_plan.hpp"
#include "context_packs/turn_analysis/runtime_budget_policy.hpp"
#include "documents/document_scope.hpp"
#include "chat/turn_setup/mission_tracking.hpp"
#include "chat/capability/capability_snapshot.hpp"
#include "skills/registry_snapshot.hpp"
#include "chat/managed_runtime/workspace_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "chat/turn_setup/memory_recall.hpp"
#include "chat/turn_setup/mission_routing.hpp"
#include "chat/turn_setup/turn_budgets.hpp"
#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/log/log_state.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

// Takes the scope by value so that its strings and lists can be moved out. The caller passes a
// temporary, so nothing reads the emptied scope afterwards.
context_packs::RetrievalPolicyState retrieval_policy_from(documents::document_scope::SingleTurnScopeResolution scope) {
  return {.task_kind = std::move(scope.task_kind),
          .patent_numbers = std::move(scope.keys.patent_numbers),
          .paper_ids = std::move(scope.keys.paper_ids),
          .urls = std::move(scope.keys.urls),
          .patent_paper_intent = scope.patent_paper_intent,
          .public_web_intent = scope.public_web_intent,
          .explicit_web_search_intent = scope.explicit_web_search,
          .follow_up_reference_intent = scope.follow_up_reference_intent,
          .explicit_expand = scope.explicit_expand,
          .patent_stats_intent = scope.patent_stats_intent,
          .key_resolver_warnings = std::move(scope.keys.key_resolver_warnings)};
}

// Logs the number of keys of each kind, not the keys themselves. A second line follows only when
// the key resolver left warnings.
void log_retrieval_policy(std::string_view request_id, const context_packs::RetrievalPolicyState& policy) {
  const std::size_t total = policy.patent_numbers.size() + policy.paper_ids.size() + policy.urls.size();
  infra::log_args("INFO",
                  "[routing] request={} mode=DISCOVERY task_kind={} keys(total={}, patent_numbers={}, paper_ids={}, "
                  "urls={}) explicit_expand={} patent_stats_intent={} patent_paper_intent={} public_web_intent={} "
                  "follow_up_reference_intent={} explicit_web_search={}",
                  request_id, policy.task_kind, total, policy.patent_numbers.size(), policy.paper_ids.size(),
                  policy.urls.size(), policy.explicit_expand, policy.patent_stats_intent, policy.patent_paper_intent,
                  policy.public_web_intent, policy.follow_up_reference_intent, policy.explicit_web_search_intent);
  if (!policy.key_resolver_warnings.empty())
    infra::log_args("INFO", "[routing] request={} key_resolver_warnings={}", request_id,
                    fmt::join(policy.key_resolver_warnings, " | "));
}

// Searches from the newest entry back. A user entry without a text block is passed over in favour
// of an older one, and assistant entries after the last user message do not matter.
std::optional<std::string> latest_user_text_of(const std::vector<llm::AnthropicMessage>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role != "user") continue;
    if (const std::string* text = first_text_block(*it)) return *text;
  }
  return std::nullopt;
}

// A routing context found in the messages takes precedence: its signals are kept, the confidence
// is fixed at 0.0 and the resolver is not run. Only without one does the resolver decide.
context_packs::TurnTaskStrategy task_strategy_for(const std::vector<app::ChatMessageInput>& messages) {
  if (auto routing = context_packs::build_turn_task_routing_context(messages))
    return {.structural_signals = routing->signals, .confidence = 0.0};
  return context_packs::resolve_turn_task_strategy(messages);
}

}  // namespace

// Some facts change their name on the way: the continuity records flag is written as tool history,
// and the continuity summaries flag as key paths.
context_packs::TurnDiagContinuity turn_diag_continuity(const context_packs::TurnContinuityFacts& facts) {
  return {.user_turn_count = facts.user_turn_count,
          .has_skill_context = facts.has_loaded_skills,
          .has_problem_focus = facts.has_specific_problem_tag,
          .has_tool_history = facts.has_continuity_records,
          .has_key_paths = facts.has_continuity_summaries};
}

ChatTurnSetup prepare_chat_turn_setup(const TurnSetupInput& input) {
  ChatTurnSetup setup;
  runtime::SessionState& session = input.session;

  // Settled first because the runtime signals and the complex planning flag further down both read
  // this policy.
  setup.retrieval_policy = retrieval_policy_from(
      documents::document_scope::resolve_document_scope(input.sent_messages ? *input.sent_messages : input.messages));
  log_retrieval_policy(input.request_id, setup.retrieval_policy);

  std::uint64_t user_turn_count = 0;
  for (const auto& message : input.messages) {
    // A message of only whitespace enters neither the history nor the user count. The others keep
    // their content untrimmed, since the trimmed text serves only this test. User messages "a", "
    // " and "b" give two entries and a count of 2.
    if (infra::trim_whitespace(message.content).empty()) continue;
    setup.history.push_back({message.role, {llm::TextBlock{message.content}}});
    if (message.role == "user") ++user_turn_count;
  }

  // A mission is created only when the session has none. If no entry yields an objective, the
  // session stays without one and a later call can try again.
  if (!session.mission) {
    if (auto mission = initial_mission_from_messages(setup.history, infra::now_unix_millis())) {
      session.mission = std::move(*mission);
      setup.mission_initialized = true;
    }
  }
  setup.latest_user_text = latest_user_text_of(setup.history);
  // A mission created just above is not routed in the same turn, as it already comes from this
  // history. Routing also needs an existing mission and a user text; without either, the updated
  // flag stays false.
  if (!setup.mission_initialized && session.mission && setup.latest_user_text) {
    setup.mission_updated = route_session_mission({.session = session,
                                                   .service = input.service,
                                                   .session_id = input.session_id,
                                                   .request_id = input.request_id,
                                                   .latest_user_text = *setup.latest_user_text,
                                                   .history = setup.history});
  }

  // The focus text is worked out once and used twice: for the problem tag here and as the memory
  // query further down.
  const std::optional<std::string> focus_text = focus_user_text(setup.history);
  setup.active_problem_tag = resolve_active_problem_tag(focus_text);
  setup.turn_context_index = context_packs::hold_turn_context_index(session);
  // A reference into `setup`, not a copy, so the facts and signals below read the very index that
  // the turn receives. It is valid only while `setup.turn_context_index` is not replaced.
  const std::optional<context_packs::TurnContextIndex>& context_index = setup.turn_context_index.index;
  setup.task_strategy = task_strategy_for(input.messages);

  // The same window serves the plan, the overlay limit, the recall and the working-context test,
  // which keeps their limits consistent with each other.
  const std::uint64_t context_window = turn_context_window(input.service);
  const skills::RegistryBudgetEstimate registry_estimate =
      skills::estimate_registry_budget_for_request(session, true, setup.history, input.request_id);
  // The plan must be complete before the policy is derived from it. Its message count covers user
  // messages with content, not assistant entries.
  setup.context_budget_plan = {.context_window = context_window,
                               .user_message_count = user_turn_count,
                               .loaded_skill_count = session.skills.loaded_skills.size(),
                               .registry_tokens = registry_estimate.registry_tokens,
                               .skill_doc_tokens = registry_estimate.skill_doc_tokens,
                               .resource_tokens = registry_estimate.resource_tokens};
  // Starts from the session's policy and applies the plan. The result is what the log line below
  // reports, and its `retrieval_topk` sets the recall's `top_k`.
  setup.context_policy = context_packs::apply_to_context_policy(setup.context_budget_plan, session.context_policy);
  infra::log_args("INFO",
                  "[routing] request={} decision_source={} confidence={:.2f} structural_signals={} "
                  "effective_phase_graph={} effective_evidence_mode={}",
                  input.request_id, "session_default", setup.task_strategy.confidence,
                  fmt::join(setup.task_strategy.structural_signals, "|"), fmt::join(setup.context_policy.phase_graph, ">"),
                  setup.context_policy.evidence_mode);

  const std::optional<std::string> scope_hint = memory::build_memory_scope_hint(session, setup.active_problem_tag);

  const std::string_view tag = infra::trim_whitespace(setup.active_problem_tag);
  // A blank tag and the tag "general" both count as no specific problem. A missing index gives
  // false for records and summaries, just as an index with empty lists does.
  setup.continuity = {.user_turn_count = user_turn_count,
                      .has_loaded_skills = !session.skills.loaded_skills.empty(),
                      .has_specific_problem_tag = !tag.empty() && tag != "general",
                      .has_continuity_records = context_index && !context_index->records.empty(),
                      .has_continuity_summaries = context_index && !context_index->key_refs.empty()};
  // Needs the policy, the continuity facts, the tag and the index, so it cannot move above them.
  // The recall decision and the flags for verification risk and deep-read pressure depend on its
  // result.
  setup.runtime_signals = context_packs::derive_turn_runtime_signals(input.messages, setup.latest_user_text, setup.retrieval_policy,
                                                      setup.continuity, setup.active_problem_tag, context_index);
  // Both conditions must hold: reuse is ready and deep-read pressure is above low. Ready artifacts
  // under low pressure give false.
  const bool artifact_reuse_priority =
      setup.runtime_signals.artifact_reuse_ready && setup.runtime_signals.deep_read_pressure != context_packs::SignalLevel::low;
  infra::log_args("INFO", "[routing] request={} runtime_signals={} artifact_reuse_priority={}", input.request_id,
                  setup.runtime_signals.log_summary(), artifact_reuse_priority);

  // Computed outside the branch because the memory-heavy flag at the end needs the same limit as
  // the recall.
  const std::uint64_t overlay_char_limit = context_packs::runtime_memory_overlay_char_limit(context_window);

  // The query is the focus text, else the latest user text, else an empty string. When recall is
  // skipped, the overlay and the trace stay empty, which also makes the memory-heavy flag false.
  if (should_recall_long_term_memory(setup.runtime_signals, setup.continuity, artifact_reuse_priority)) {
    TurnMemoryRecall recall = recall_long_term_memory_for_turn(
        {.service = input.service,
         .query_text = focus_text.value_or(setup.latest_user_text.value_or("")),
         .scope_hint = scope_hint,
         .top_k = setup.context_policy.retrieval_topk,
         .context_window = context_window,
         .user_turn_count = user_turn_count,
         .overlay_char_limit = overlay_char_limit});
    setup.memory_overlay = std::move(recall.overlay);
    setup.memory_trace = std::move(recall.trace);
  } else {
    log_long_term_memory_recall_skipped(setup.runtime_signals, artifact_reuse_priority);
  }

  // The session folder's managed runtime, asked once per turn; a failure is no status.
  std::optional<WorkspaceRuntimeStatus> runtime_status;
  // Without a session folder nothing is asked, and the prompt builder receives an empty status.
  if (!session.session_dir.empty()) {
    if (auto status = runtime::workspace_status(session.session_dir)) {
      runtime_status = WorkspaceRuntimeStatus{.bootstrap_ready = status->bootstrap_ready,
                                              .managed_python_installed = status->managed_python_installed,
                                              .workspace_env_ready = status->workspace_env_ready,
                                              .workspace_env_error = status->workspace_env_error};
    }
  }
  // The clock is read once so that date and weekday belong to the same moment; two readings around
  // midnight could pair one day's date with the next day's name.
  const infra::SystemTime now = infra::now();
  const std::string local_date = infra::format_local_time(now, "%Y-%m-%d");
  const std::string local_weekday = infra::format_local_time(now, "%A");
  PreparedRuntimePromptSnapshot snapshot = build_runtime_prompt_snapshot({.skills = input.skills,
                                                                          .session = session,
                                                                          .mcp_servers = input.mcp_servers
                                                                                             ? *input.mcp_servers
                                                                                             : std::vector<mcp::McpServerInfo>{},
                                                                          .workspace_status = runtime_status,
                                                                          .tools = input.tools,
                                                                          .remote_model_processing = true,
                                                                          .language = input.reply_language,
                                                                          .local_date = local_date,
                                                                          .local_weekday = local_weekday});
  // Only the two prompt texts are moved out of the snapshot. Its `working_contexts` must stay
  // intact, because the flags below still read them.
  setup.system_prompt = std::move(snapshot.full_system_prompt);
  setup.minimal_system_prompt = std::move(snapshot.minimal_system_prompt);

  // A first turn is recognised by the absence of an assistant entry, not by the user count: two
  // user messages with no reply yet are still a first turn.
  bool has_assistant_entry = false;
  for (const auto& entry : setup.history) has_assistant_entry = has_assistant_entry || entry.role == "assistant";
  // Early session means fewer than three user messages with content, so the third one ends it. The
  // memory and working-context flags are measured against the limit and window computed above,
  // which keeps them in line with what the recall was given.
  setup.prompt_mode_signals = {
      .first_turn = !has_assistant_entry,
      .early_session = user_turn_count < 3,
      .complex_planning = context_packs::prompt_complex_planning(setup.latest_user_text, setup.retrieval_policy.task_kind,
                                                  setup.retrieval_policy.explicit_expand,
                                                  setup.retrieval_policy.follow_up_reference_intent),
      .verification_risk_high = setup.runtime_signals.verification_risk == context_packs::SignalLevel::high,
      .deep_read_pressure_high = setup.runtime_signals.deep_read_pressure == context_packs::SignalLevel::high,
      .tool_heavy = false,
      .memory_heavy = memory_overlay_is_heavy(setup.memory_overlay, overlay_char_limit),
      .working_context_rich = working_context_is_rich(snapshot.snapshot.working_contexts, context_window),
      .context_pressure = ContextPressure::relaxed};
  return setup;
}

}  // namespace ostrel::chat
