#include "chat/turn/process_chat.hpp"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "app/chat_events.hpp"
#include "chat/mcp_visibility/mcp_visibility_plan.hpp"
#include "chat/preflight/core_path_handles.hpp"
#include "chat/preflight/tool_selection.hpp"
#include "chat/preflight/turn_texts.hpp"
#include "chat/preflight/user_messages.hpp"
#include "chat/seams/documents.hpp"
#include "chat/seams/final_response.hpp"
#include "chat/seams/mcp_planning.hpp"
#include "chat/seams/tool_catalogue.hpp"
#include "chat/seams/tool_result_digest.hpp"
#include "chat/seams/tool_result_store.hpp"
#include "chat/skill_flow/explicit_skill_preload.hpp"
#include "chat/skill_flow/repair_package_follow_up.hpp"
#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/tool_calls/tool_call_phase.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_results/session_sync.hpp"
#include "chat/turn/agent_step.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/turn_diagnostics.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_config_log.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

void emit_done(ChatTurn& turn, const std::string& content) {
  turn.app.events.emit(app::chat_done_event,
                       infra::write_json(app::DoneEvent{.request_id = turn.request_id, .content = content}));
}

// The end of a turn that answers with its own text: "chat:done", the done
// event and telemetry, the session stored.
void end_with_answer(ChatTurn& turn, const std::string& answer, std::uint32_t step, std::uint32_t tool_calls,
                     std::string_view status) {
  emit_done(turn, answer);
  const std::uint64_t dur_ms = turn.elapsed_ms();
  infra::log_event("INFO", "chat.done",
                   turn.event_fields(Json{{"step", step}, {"tool_calls", tool_calls}, {"dur_ms", dur_ms}, {"status", status}}));
  track_chat_completed_with_model(turn.session_id, turn.service, turn.requested_model_id, step, dur_ms);
  turn.store_session();
}

std::expected<void, std::string> check_cancelled(const ChatTurn& turn) { return fail_if_cancelled(turn.token); }

// Tools, MCP servers and the visibility plan (preflight steps 9 to 19).
std::expected<void, std::string> settle_tools(ChatTurn& turn) {
  auto manager = ToolManager::create(turn.app);
  if (!manager) return std::unexpected("Failed to initialize ToolManager: " + manager.error());
  auto context = verified_execution_context_for_request(turn.app, turn.manager, turn.request_id, turn.request);
  if (!context) return std::unexpected(context.error());
  turn.execution_context = *context;
  auto filtered = filter_tool_definitions_for_execution_context(
      manager->get_tool_definitions(), turn.execution_context.is_verified_scheduled_run());

  std::vector<McpServerInfo> servers;
  if (auto mcp = McpServerManager::create()) {
    if (auto listed = mcp->list_servers()) servers = std::move(*listed);
    turn.mcp_manager = std::move(*mcp);
  }
  const std::string query = mcp_visibility_query_from_messages(turn.messages);
  if (auto running = check_cancelled(turn); !running) return running;
  const auto plan = build_mcp_visibility_plan(servers, filtered, query, turn.service, turn.token);
  if (auto running = check_cancelled(turn); !running) return running;

  for (auto& tool : filtered)
    if (!looks_like_mcp_tool_alias(tool.name) || plan.visible_tool_aliases.contains(tool.name))
      turn.tools.push_back(std::move(tool));
  std::ranges::stable_sort(turn.tools, {}, &llm::ToolDefinition::name);
  for (const auto& tool : turn.tools) turn.allowed_tools.insert(tool.name);
  for (auto& server : servers)
    if (plan.visible_servers.contains(server.name)) turn.mcp_servers.push_back(std::move(server));

  const bool fallback = plan.fallback_reason.has_value();
  infra::log_args("INFO",
                  "[mcp-visibility] request={} active_servers={} always_visible_servers={} semantic_candidates={} "
                  "semantic_visible_servers={} visible_servers={} visible_tools={} fallback={}",
                  turn.request_id, plan.active_server_count, plan.always_visible_server_count,
                  plan.semantic_candidate_count, plan.semantic_visible_server_count, plan.visible_server_count,
                  plan.visible_tool_count, fallback);
  infra::log_event("INFO", "mcp.visibility",
                   Json{{"request_id", turn.request_id},
                        {"active_servers", plan.active_server_count},
                        {"always_visible_servers", plan.always_visible_server_count},
                        {"semantic_candidate_servers", plan.semantic_candidate_count},
                        {"semantic_visible_servers", plan.semantic_visible_server_count},
                        {"visible_servers", plan.visible_server_count},
                        {"visible_tools", plan.visible_tool_count},
                        {"fallback", fallback}});

  std::map<std::string, runtime::ResolvedMcpToolCall> resolved;
  if (turn.mcp_manager)
    if (auto snapshot = turn.mcp_manager->snapshot_enabled_resolved_tool_calls()) resolved = std::move(*snapshot);
  turn.session.resolved_mcp_tool_calls = std::move(resolved);
  turn.session.resolved_mcp_tool_calls_request_id = turn.request_id;
  return {};
}

// Path handles of the session and the request's attachments (steps 24 to 27).
std::expected<void, std::string> register_turn_handles(ChatTurn& turn) {
  runtime::clear_expiring_path_handles(turn.session);
  if (auto skills = SkillManager::create()) {
    turn.skill_manager = std::move(*skills);
    turn.skills = &*turn.skill_manager;
    prune_system_skills_from_session(*turn.skills, turn.session);
  }
  register_core_path_handles(turn.app, turn.session);
  register_upload_handles_for_user_messages(turn.session, turn.messages);
  register_folder_mounts_for_latest_user_message(turn.session, turn.messages);
  if (!turn.session.image_assets.empty())
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
      return std::unexpected(
          fmt::format("Failed to persist image runtime state for {}: {}", turn.session_id, persisted.error()));

  log_missing_repair_flow_context_after_submit(turn.request_id, turn.session_id, turn.messages, turn.flow_expectation,
                                               turn.flow_context);
  register_package_handle_for_repair_flow(turn.session, turn.messages, turn.flow_context);
  const auto* flow = turn.flow_context ? std::get_if<app::SkillFlowContext>(&turn.flow_context->context) : nullptr;
  if (flow && flow->mode == app::SkillFlowContextMode::repair_package &&
      !turn.session.path_handles.contains("@package")) {
    auto present = [](const std::optional<std::string>& path) {
      return path && !infra::trim_whitespace(*path).empty();
    };
    const UserAttachmentCounts counts = count_user_attachments_for_repair_logging(turn.messages);
    infra::log_event("WARN", "skill.package.repair.package_handle_registration_failed",
                     turn.event_fields(Json{{"source", flow->source.value_or("unknown")},
                                        {"has_package_path", present(flow->package_path)},
                                        {"has_original_package_path", present(flow->original_package_path)},
                                        {"has_repaired_package_path", present(flow->repaired_package_path)},
                                        {"attachment_count", counts.attachments},
                                        {"package_attachment_count", counts.skill_package_like}}));
  }
  return {};
}

// Loads each skill the user named with "@skill:" through the skills tool
// before the first step; gives the blocked answer when a load failed.
std::expected<std::optional<std::string>, std::string> preload_explicit_skills_for_turn(ChatTurn& turn) {
  const auto requests = explicit_skill_preload_requests(turn.messages);
  if (requests.empty()) return std::nullopt;
  const DocumentScope documents = resolve_document_scope(turn.messages);
  (void)documents;  // the skills tool reads no document scope yet
  ToolLoopFailures loop_guard;
  McpDiscoveryState discovery_guard;
  std::set<std::string> allowed = turn.allowed_tools;
  allowed.insert("skills");
  for (std::uint32_t index = 0; index < requests.size(); ++index) {
    const ExplicitSkillPreloadRequest& request = requests[index];
    if (turn.session.skills.is_loaded(request.name)) continue;
    if (auto running = check_cancelled(turn); !running) return std::unexpected(running.error());
    const llm::ToolUseRequest call = explicit_skill_preload_tool_use(request, index);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = execute_tool_call_phase({.app = turn.app,
                                            .manager = turn.manager,
                                            .session_id = turn.session_id,
                                            .session = turn.session,
                                            .tool_use = call,
                                            .enabled_tools = allowed,
                                            .loop_guard = loop_guard,
                                            .discovery_guard = discovery_guard,
                                            .stop = turn.token,
                                            .step = 0,
                                            .messages = turn.conversation,
                                            .request_id = turn.request_id,
                                            .tools = turn.tools,
                                            .mcp_servers = turn.mcp_manager ? &*turn.mcp_manager : nullptr,
                                            .turn = {.preferred_ui_language = turn.reply_language,
                                                     .chat_model = turn.service.chat.model,
                                                     .requested_model = turn.requested_model_id}});
    if (!outcome) return std::unexpected(outcome.error());
    Json& result = outcome->result;
    annotate_result_summary(outcome->tool_use.name, outcome->tool_use.input, result);
    const std::string status = envelope_status_from_result(result, outcome->is_error);
    sync_session_state_after_tool_call(turn.manager, turn.session_id, turn.session);
    auto [progress, continuity] = finalize_tool_completion_common({.session = turn.session,
                                                                   .session_id = turn.session_id,
                                                                   .request_id = turn.request_id,
                                                                   .step = 0,
                                                                   .call = outcome->tool_use,
                                                                   .resolved_mcp_call = outcome->resolved_mcp_call,
                                                                   .result = result,
                                                                   .envelope_status = status,
                                                                   .error_status = status == "error",
                                                                   .started = started,
                                                                   .llm = &turn.service,
                                                                   .requested_model = turn.requested_model_id});
    turn.app.events.emit(app::chat_progress_event, infra::write_json(app::ProgressEvent{
                                                       .request_id = turn.request_id, .progress = std::move(progress)}));
    if (auto appended = append_turn_context_record(turn.session, std::move(continuity)); !appended)
      infra::log_args("INFO", "[progress] Failed to append explicit skill preload record: {}", appended.error());
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
      infra::log_args("INFO", "[session-runtime] Failed to persist explicit skill preload for {}: {}",
                      turn.session_id, persisted.error());
    if (status == "error") return explicit_skill_preload_blocked_final_text(request.name, result, turn.reply_language);
  }
  return std::nullopt;
}

void log_mission_change(ChatTurn& turn) {
  if (!(turn.setup.mission_initialized || turn.setup.mission_updated) || !turn.session.mission) return;
  const runtime::SessionMission& mission = *turn.session.mission;
  Json fields = turn.event_fields(Json{{"source", mission.source}, {"revision", mission.revision}});
  if (turn.setup.mission_initialized) {
    infra::log_event("INFO", "session.mission.init", std::move(fields));
  } else {
    fields["progress_revision"] = mission.progress_revision;
    infra::log_event("INFO", "session.mission.update", std::move(fields));
  }
  if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted) {
    infra::log_args("INFO", "[session-runtime] Failed to persist session mission for {}: {}", turn.session_id,
                    persisted.error());
    infra::log_event("WARN", "session.mission.persist_failed",
                     turn.event_fields(Json{{"reason", infra::truncate_value(persisted.error(), 160)}}));
  }
}

// The end of a turn whose last step answered without tool calls.
std::expected<void, std::string> finish_turn(ChatTurn& turn, std::uint32_t step, const llm::StreamResult& answer) {
  infra::log_args("INFO", "[chat] Final response, {} chars (streamed_immediately={})",
                  infra::utf8_char_count(answer.text), turn.answer_streamed);
  const auto summaries =
      summarize_current_request_tool_results_from_messages(turn.conversation, turn.request_id);
  const runtime::ContextPolicy& policy = turn.session.context_policy;
  auto final_response = prepare_final_response_text_with_provenance_and_diagnostics(
      {.request_id = turn.request_id,
       .session_id = turn.session_id,
       .step = step,
       .answer = answer,
       .tool_result_summaries = summaries,
       .output_paths = turn.output_paths,
       .evidence_cards = turn.evidence_cards,
       .evidence_mode = policy.evidence_mode,
       .search_metrics_visibility = policy.search_metrics_visibility,
       .reply_language = turn.reply_language,
       .session = turn.session,
       .cited_count_evidence = turn.cited_count_evidence});
  if (!final_response) return std::unexpected(final_response.error());
  if (!final_response->contract_warnings.empty())
    infra::log_event("INFO", "citation.contract_warnings",
                     turn.event_fields(Json{{"count", final_response->contract_warnings.size()}}));
  if (auto persisted = persist_evidence_cards(turn.session, turn.request_id, step, final_response->source_cards);
      !persisted)
    infra::log_args("INFO", "[citation] Failed to persist request-scoped source index for {}: {}", turn.request_id,
                    persisted.error());
  if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
    infra::log_args("INFO", "[session-runtime] Failed to persist final runtime state for {}: {}", turn.session_id,
                    persisted.error());

  const AfterTurnUpdate update{.manager = turn.manager,
                               .session_id = turn.session_id,
                               .request_id = turn.request_id,
                               .memory_turn_context = turn.setup.memory_turn_context,
                               .final_content = final_response->content,
                               .service = turn.service,
                               .reply_language = turn.reply_language,
                               .session = turn.session,
                               .user_text = turn.setup.user_text,
                               .tool_result_summaries = summaries,
                               .evidence_cards = turn.evidence_cards,
                               .messages = turn.conversation};
  spawn_memory_update_after_completion(update);
  spawn_mission_progress_update_after_completion(update);
  spawn_evicted_span_summary_after_completion(update);

  emit_done(turn, final_response->content);
  infra::log_text("INFO", "[chat] Done event emitted");
  const std::uint64_t dur_ms = turn.elapsed_ms();
  infra::log_event("INFO", "chat.done",
                   turn.event_fields(Json{{"step", step}, {"tool_calls", 0}, {"dur_ms", dur_ms}, {"status", "completed"}}));
  track_chat_completed_with_model(turn.session_id, turn.service, turn.requested_model_id, step, dur_ms);
  track_active_skill_used_with_model(turn.session_id, turn.service, turn.requested_model_id, turn.skills,
                                     turn.session);

  const auto record = build_full_turn_diagnostic_record({.request_id = turn.request_id,
                                                         .step = step,
                                                         .strategy = turn.setup.task_strategy,
                                                         .policy = policy,
                                                         .runtime_signals = turn.setup.runtime_signals,
                                                         .retrieval = turn.setup.retrieval_policy,
                                                         .active_problem_tag = turn.setup.active_problem_tag,
                                                         .continuity = turn.setup.continuity,
                                                         .memory_overlay = turn.setup.memory_overlay,
                                                         .prompt_signals = turn.setup.prompt_signals,
                                                         .prompt_mode = turn.prompt_mode,
                                                         .context_pressure = turn.context_pressure,
                                                         .tool_sequence = turn.tool_sequence,
                                                         .semantic_sequence = turn.semantic_sequence,
                                                         .guard_hits = turn.runtime_markers,
                                                         .outcome = "completed"});
  if (auto appended = append_turn_diagnostics_jsonl(turn.session, record); !appended)
    infra::log_args("INFO", "[turn_diagnostics] Failed to append turn diagnostics: {}", appended.error());
  turn.store_session();
  return {};
}

}  // namespace

std::uint64_t ChatTurn::elapsed_ms() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

Json ChatTurn::event_fields(Json fields) const {
  fields["request_id"] = request_id;
  fields["session_id_hash"] = session_id_hash;
  return fields;
}

void ChatTurn::store_session() { runtime::update_session_state(*manager.sessions, session_id, session); }

std::expected<void, std::string> process_chat(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                              const std::stop_token& token, const app::ChatRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<infra::RemoteChatModelSelection> selection;
  if (request.model_id) {
    selection = infra::remote_chat_model_selection_by_id(*request.model_id);
    if (!selection)
      return std::unexpected(fmt::format("Remote chat model `{}` is not available in current remote config",
                                         trimmed(*request.model_id)));
  }
  auto service = llm::from_env_with_remote_chat_model_selection(selection);
  if (!service) return std::unexpected(service.error());
  if (auto allowed = infra::check_rate_limit(); !allowed) return std::unexpected(allowed.error());

  ChatTurn turn{.app = app, .manager = manager, .request_id = std::string(request_id), .token = token,
                .request = request, .started = started, .service = std::move(*service)};
  if (request.model_id && !trimmed(*request.model_id).empty()) turn.requested_model_id = trimmed(*request.model_id);
  turn.step_limit = request.max_steps.value_or(turn.service.max_steps);
  turn.flow_context = request.flow_context;
  turn.flow_expectation = request.flow_expectation;
  turn.messages = request.messages;
  infra::log_args("INFO", "[chat] {}", llm::runtime_log_snapshot(turn.service));

  turn.session_id = request.session_id.value_or(turn.request_id);
  turn.session_id_hash = infra::hash_identifier(turn.session_id);
  infra::log_event("INFO", "chat.start",
                   turn.event_fields(Json{{"step", 0}, {"tool_calls", 0}, {"status", "started"}}));
  track_chat_started_with_model(turn.session_id, turn.service, turn.requested_model_id);

  turn.session = runtime::get_session_state(*manager.sessions, turn.session_id);
  turn.dump_folder = turn.session.session_dir / "payload_dumps";
  if (auto settled = settle_tools(turn); !settled) return settled;

  if (auto preferences = runtime::load_user_preferences()) {
    turn.preference_language = runtime::normalize_ui_language_pref(preferences->ui_language);
    if (preferences->user_name && !trimmed(*preferences->user_name).empty())
      turn.preference_user_name = trimmed(*preferences->user_name);
  }
  turn.reply_language = resolve_effective_chat_language(request.ui_language, turn.preference_language);
  infra::log_args("INFO", "[chat] Reply language resolved from UI language: {}", turn.reply_language);
  const auto image_only_count = latest_turn_image_only_upload_count(turn.messages);
  if (auto running = check_cancelled(turn); !running) return running;

  if (auto registered = register_turn_handles(turn); !registered) return registered;

  if (image_only_count) {
    infra::log_text("INFO", "[chat] Image-only upload turn detected; skipping image tools and asking for intent");
    end_with_answer(turn,
                    build_image_only_upload_response(turn.reply_language, turn.preference_user_name,
                                                                   *image_only_count),
                    0, 0, "completed");
    return {};
  }
  auto scheduled = maybe_create_scheduler_task_from_intent_router({.preference_language = turn.preference_language,
                                                                   .request_id = turn.request_id,
                                                                   .session_id = turn.session_id,
                                                                   .messages = turn.messages,
                                                                   .reply_language = turn.reply_language,
                                                                   .app = app,
                                                                   .manager = manager,
                                                                   .service = turn.service,
                                                                   .token = token});
  if (!scheduled) return std::unexpected(scheduled.error());
  if (*scheduled) {
    end_with_answer(turn, **scheduled, 0, 0, "completed");
    return {};
  }
  auto blocked = preload_explicit_skills_for_turn(turn);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) {
    end_with_answer(turn, **blocked, 0, 1, "explicit_skill_preload_failed");
    return {};
  }

  turn.setup = prepare_chat_turn_setup({.mcp_servers = turn.mcp_servers,
                                        .session = turn.session,
                                        .messages = turn.messages,
                                        .session_id = turn.session_id,
                                        .request_id = turn.request_id,
                                        .tools = turn.tools,
                                        .service = turn.service,
                                        .reply_language = turn.reply_language,
                                        .skills = turn.skills});
  if (turn.execution_context.is_verified_scheduled_run()) {
    append_system_prompt_addendum(turn.setup.system_prompt_full, unattended_scheduled_run_addendum);
    append_system_prompt_addendum(turn.setup.system_prompt_minimal, unattended_scheduled_run_addendum);
  }
  log_mission_change(turn);
  turn.store_session();
  turn.conversation = turn.setup.messages;
  turn.store_session();

  for (std::uint32_t step = 1; step <= turn.step_limit && step != 0; ++step) {
    auto outcome = run_agent_step(turn, step);
    if (!outcome) return std::unexpected(outcome.error());
    if (auto* answer = std::get_if<FinalAnswer>(&*outcome)) return finish_turn(turn, step, answer->result);
    if (auto* rejected = std::get_if<ApprovalRejected>(&*outcome)) {
      end_with_answer(turn, build_approval_rejected_final_response(turn.reply_language, rejected->payload),
                      step, 1, "approval_rejected");
      return {};
    }
  }
  return std::unexpected(std::string("Reached max steps without completion"));
}

}  // namespace ostrel::chat
