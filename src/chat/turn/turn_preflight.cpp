/*
 * Fills in a turn's tools and the session's path handles and writes mission changes to the log and
 * the stored session, passing everything through the ChatTurn it is given. The first two functions
 * stop at their first failing step and return its error; what earlier steps wrote to the turn
 * stays. The mission function returns nothing, so a failed save there ends in the log and the turn
 * goes on.
 */
#include "chat/turn/turn_preflight.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "chat/attachments/attachment_handles.hpp"
#include "chat/preflight/core_path_handles.hpp"
#include "chat/preflight/tool_selection.hpp"
#include "chat/preflight/user_messages.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/skills/repair_package_follow_up.hpp"
#include "chat/turn/turn_feature_points.hpp"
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
  // Set before the filter and the offer hooks run, since the filter below reads it and the hooks
  // receive the whole turn. It stays set even when a hook then refuses.
  turn.execution_context = *context;
  auto registry = std::make_shared<const ToolRegistry>(manager->build_registry(turn.app.tool_handlers));
  // The filter gives a separate list, so the hooks can drop entries from it while the registry
  // keeps its full set of definitions for the tool context.
  auto offered = filter_tool_definitions_for_execution_context(registry->definitions,
                                                               turn.execution_context.is_verified_scheduled_run());
  // Hooks work on the local list; when one fails, turn.tools and turn.tool_context still hold what
  // they held before the call.
  if (auto narrowed = run_offer_tools(turn, offered); !narrowed) return narrowed;
  turn.tools = std::move(offered);
  // Sorting comes after the hooks, so the order does not depend on where a hook added a tool.
  // Being stable, it keeps two definitions of the same name in the order the hooks left them.
  std::ranges::stable_sort(turn.tools, {}, &llm::ToolDefinition::name);
  std::set<std::string> enabled;
  for (const auto& tool : turn.tools) enabled.insert(tool.name);
  // Holds the whole registry next to the names offered this turn, so a tool that exists but was
  // narrowed away can be told from one that does not exist. Both parts are const behind the shared
  // pointer and cannot change during the turn.
  turn.tool_context =
      std::make_shared<const ToolTurnContext>(ToolTurnContext{.tools = std::move(registry), .enabled = std::move(enabled)});
  return {};
}

// Path handles of the session and the request's attachments (steps 24 to 27).
std::expected<void, std::string> register_turn_handles(ChatTurn& turn) {
  // Must come first: run later, it could remove handles that the steps below have just registered.
  runtime::clear_expiring_path_handles(turn.session);
  run_start_turn(turn);
  register_core_path_handles(turn.app, turn.session);
  register_upload_handles_for_user_messages(turn.session, turn.messages);
  register_folder_mounts_for_latest_user_message(turn.session, turn.messages);
  // Saves the session only when it holds image assets; a failed save ends the preflight with an
  // error, unlike the failed mission save in log_mission_change.
  if (!turn.session.image_assets.empty())
    if (auto persisted = runtime::persist_session_runtime_state(turn.session); !persisted)
      return std::unexpected(
          fmt::format("Failed to persist image runtime state for {}: {}", turn.session_id, persisted.error()));

  const std::optional<app::ChatFlowContext>& flow_context = turn.request.flow_context;
  log_missing_repair_flow_context_after_submit(turn.request_id, turn.session_id, turn.messages,
                                               turn.request.flow_expectation, flow_context);
  register_package_handle_for_repair_flow(turn.session, turn.messages, flow_context);
  // Null when the request has no flow context or one of another kind; otherwise it points into
  // turn.request and owns nothing.
  const auto* flow = flow_context ? std::get_if<app::SkillFlowContext>(&flow_context->context) : nullptr;
  // Checked after the registration above, so a missing "@package" means that step found nothing to
  // register. This is logged and the turn continues.
  if (flow && flow->mode == app::SkillFlowContextMode::repair_package &&
      !turn.session.path_handles.contains("@package")) {
    // A path of blanks counts as absent, so "  " is logged as false.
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

void log_mission_change(ChatTurn& turn) {
  if (!(turn.setup.mission_initialized || turn.setup.mission_updated) || !turn.session.mission) return;
  const runtime::SessionMission& mission = *turn.session.mission;
  Json fields = turn.event_fields(Json{{"source", mission.source}, {"revision", mission.revision}});
  // When both flags are set, the creation is logged and the update is not.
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
