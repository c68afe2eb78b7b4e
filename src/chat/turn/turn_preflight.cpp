#include "chat/turn/turn_preflight.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "app/chat_events.hpp"
#include "context_packs/turn_context_index.hpp"
#include "chat/attachments/attachment_handles.hpp"
#include "chat/preflight/core_path_handles.hpp"
#include "chat/preflight/tool_selection.hpp"
#include "chat/preflight/user_messages.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "tools/digests/normalisers/result_summary.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "chat/skills/explicit_skill_preload.hpp"
#include "chat/skills/repair_package_follow_up.hpp"
#include "chat/tool_calls/tool_call_phase.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "chat/tool_calls/session_sync.hpp"
#include "llm/result_warnings.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

using infra::Json;

// The execution context and the tools the turn offers: the registry's, as the
// execution context and the features' offer hooks narrow them.
std::expected<void, std::string> settle_tools(ChatTurn& turn) {
  auto manager = ToolManager::create(turn.app);
  if (!manager) return std::unexpected("Failed to initialize ToolManager: " + manager.error());
  auto context = verified_execution_context_for_request(turn.app, turn.manager, turn.request_id, turn.request);
  if (!context) return std::unexpected(context.error());
  turn.execution_context = *context;
  auto registry = std::make_shared<const ToolRegistry>(manager->build_registry(turn.app.tool_handlers));
  auto offered = filter_tool_definitions_for_execution_context(registry->definitions,
                                                               turn.execution_context.is_verified_scheduled_run());
  if (auto narrowed = run_offer_tools(turn, offered); !narrowed) return narrowed;
  turn.tools = std::move(offered);
  std::ranges::stable_sort(turn.tools, {}, &llm::ToolDefinition::name);
  std::set<std::string> enabled;
  for (const auto& tool : turn.tools) enabled.insert(tool.name);
  turn.tool_context =
      std::make_shared<const ToolTurnContext>(ToolTurnContext{.tools = std::move(registry), .enabled = std::move(enabled)});
  return {};
}

// Path handles of the session and the request's attachments (steps 24 to 27).
std::expected<void, std::string> register_turn_handles(ChatTurn& turn) {
  runtime::clear_expiring_path_handles(turn.session);
  run_start_turn(turn);
  register_core_path_handles(turn.app, turn.session);
  register_upload_handles_for_user_messages(turn.session, turn.messages);
  register_folder_mounts_for_latest_user_message(turn.session, turn.messages);
  if (!turn.session.image_assets.empty())
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
      return std::unexpected(
          fmt::format("Failed to persist image runtime state for {}: {}", turn.session_id, persisted.error()));

  const std::optional<app::ChatFlowContext>& flow_context = turn.request.flow_context;
  log_missing_repair_flow_context_after_submit(turn.request_id, turn.session_id, turn.messages,
                                               turn.request.flow_expectation, flow_context);
  register_package_handle_for_repair_flow(turn.session, turn.messages, flow_context);
  const auto* flow = flow_context ? std::get_if<app::SkillFlowContext>(&flow_context->context) : nullptr;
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
  // The preload runs before the first step, so the turn's guards are still
  // empty; it may call the skills tool, in the reply language.
  auto preload = std::make_shared<ToolTurnContext>(*turn.tool_context);
  preload->enabled.insert("skills");
  preload->preferred_ui_language = turn.reply_language;
  const std::shared_ptr<const ToolTurnContext> preload_tools = std::move(preload);
  for (std::uint32_t index = 0; index < requests.size(); ++index) {
    const ExplicitSkillPreloadRequest& request = requests[index];
    if (turn.session.skills.is_loaded(request.name)) continue;
    if (auto running = fail_if_cancelled(turn.token); !running) return std::unexpected(running.error());
    const llm::ToolUseRequest call = explicit_skill_preload_tool_use(request, index);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = execute_tool_call_phase(turn, preload_tools, call, 0);
    if (!outcome) return std::unexpected(outcome.error());
    Json& result = outcome->result;
    tools::annotate_result_summary(outcome->tool_use.name, outcome->tool_use.input, result);
    const std::string status = envelope_status_from_result(result, outcome->is_error);
    if (auto saved = sync_session_state_after_tool_call(turn.manager, turn.session_id, turn.session); !saved)
      llm::append_result_warning(result, saved.error());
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
    // Before the turn setup loads the index: the file's own load-modify-write.
    if (auto appended = context_packs::append_turn_context_record(turn.session, std::move(continuity)); !appended)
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

}  // namespace ostrel::chat
