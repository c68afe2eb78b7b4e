#include "chat/skills/skill_package_install_action.hpp"

#include <algorithm>

#include "chat/approvals/approval_gate.hpp"
#include "chat/chat_manager.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/skills/skill_lifecycle.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "chat/skills/skill_mutation_phase_tracker.hpp"
#include "chat/skills/skill_mutation_policy.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/skills/skill_runtime_sync.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_package_install.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

Json refusal(const SkillInstallInputSource& source, std::string_view error, const std::string& message,
             const Json& preview) {
  Json result = source.install_ref_payload();
  result["success"] = false;
  result["action"] = "install";
  result["error"] = error;
  result["message"] = message;
  result["preview"] = preview;
  return result;
}

}  // namespace

std::expected<Json, std::string> install_skill_package_action(const SkillsToolCall& call,
                                                              const skills::SkillManager& skills,
                                                              SkillInstallInputSource source,
                                                              const std::optional<std::string>& target_name,
                                                              bool replace_existing) {
  if (auto ready = ensure_working_location_selected_for_mutation(call.manager, call.session_id, call.request_id,
                                                                 call.tool_call_id, "Install skill package");
      !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  if (!call.context) return std::unexpected(std::string("SKILL_APPROVAL_UNAVAILABLE: no approval gate for this call"));
  ChatApp& app = call.context->app;
  SkillMutationPhaseTracker tracker{
      .app = app,
      .request_id = std::string(call.request_id),
      .tool_call_id = std::string(call.tool_call_id),
      .action = "install",
      .source_mode = "package",
      .attempt_id = std::string(call.tool_call_id),
      .skill = target_name,
      .step = call.step,
      .attempt_seq = next_skill_operation_attempt_seq(call.session, call.request_id, call.tool_call_id)};

  tracker.emit("executing", "prepare_install", source.build_phase_args(target_name, std::nullopt));
  auto preview = preview_skill_install_source(skills, source, target_name);
  if (!preview) return std::unexpected(std::move(preview.error()));
  const Json preview_payload = skill_package_preview_payload(*preview);
  const Json target_args = source.build_phase_args(preview->effective_target_name, std::nullopt);

  const auto& conflicts = preview->conflicts;
  std::optional<std::pair<std::string, std::string>> refused;
  if (std::ranges::any_of(conflicts, [](const auto& c) { return c.blocking; })) {
    refused.emplace("SKILL_PACKAGE_INSTALL_BLOCKED", "Resolve blocking package conflicts before install.");
  } else if (!replace_existing &&
             std::ranges::any_of(conflicts, [](const auto& c) { return c.kind == "USER_SKILL_EXISTS"; })) {
    refused.emplace("SKILL_ALREADY_EXISTS",
                    "User skill '" + preview->effective_target_name +
                        "' already exists. Ask the user whether to replace it or choose a different target_name.");
  }
  if (refused) {
    tracker.emit("failed", "prepare_install", target_args,
                 skill_phase_failed_result(refused->first, refused->second, std::nullopt));
    return refusal(source, refused->first, refused->second, preview_payload);
  }
  tracker.emit("completed", "prepare_install", target_args, Json{{"status", "ready"}, {"preview", preview_payload}});

  const SkillMutationApproval approval = build_skill_package_install_approval(
      skills, *preview, replace_existing, source.path, source.is_package(), preview_payload);
  auto approved = authorize_skill_mutation(app, call.manager, call.request_id, call.tool_call_id, "install", approval);
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (!*approved) return approval_rejected_payload("install", approval.proposal);

  tracker.emit("executing", "installing", target_args);
  auto installed = source.is_package() ? skills.install_skill_package(source.path, target_name, replace_existing)
                                       : skills.install_skill_source_dir(source.path, target_name, replace_existing);
  if (!installed) {
    tracker.emit("failed", "installing", target_args,
                 skill_phase_failed_result("SKILL_PACKAGE_INSTALL_FAILED", "Failed to install skill package",
                                           installed.error()));
    return std::unexpected(std::move(installed.error()));
  }
  invalidate_skill_service_cache(app);
  const std::string& skill = installed->skill;
  const Json skill_args = source.build_phase_args(skill, skill);
  tracker.emit("completed", "installing", skill_args,
               Json{{"status", "installed"}, {"skill", skill}, {"replaced_existing", installed->replaced_existing}});

  tracker.emit("executing", "validating", skill_args);
  const auto validation_failed = [&](std::string_view message, const std::string& error) {
    tracker.emit("failed", "validating", skill_args,
                 skill_phase_failed_result("SKILL_INSTALL_VALIDATION_FAILED", message, error));
    return std::unexpected("SKILL_INSTALL_VALIDATION_FAILED: " + error);
  };
  if (auto loaded = skills.load_skill(skill); !loaded)
    return validation_failed("Installed skill failed post-install validation", loaded.error());
  auto manifest = skills.load_skill_manifest_for_name(skill);
  if (!manifest) return validation_failed("Installed skill manifest failed post-install validation", manifest.error());
  tracker.emit("completed", "validating", skill_args,
               Json{{"status", "validated"}, {"skill", skill}, {"manifest_present", manifest->has_value()}});

  tracker.emit("executing", "runtime_sync", skill_args);
  Json runtime_sync = nullptr;
  auto synced = maybe_sync_skill_runtime_after_mutation({.app = app,
                                                         .manager = call.manager,
                                                         .session_id = call.session_id,
                                                         .request_id = call.request_id,
                                                         .tool_call_id = call.tool_call_id,
                                                         .action = "install",
                                                         .skill_name = skill,
                                                         .manifest = *manifest ? &**manifest : nullptr});
  if (!synced) {
    runtime_sync = skill_phase_failed_result("SKILL_RUNTIME_SYNC_FAILED", "Failed to sync skill runtime", synced.error());
    tracker.emit("failed", "runtime_sync", skill_args, runtime_sync);
  } else if (!*synced) {
    tracker.emit("completed", "runtime_sync", skill_args, Json{{"status", "not_required"}});
  } else {
    runtime_sync = std::move(**synced);
    tracker.emit("completed", "runtime_sync", skill_args, runtime_sync);
  }

  tracker.emit("executing", "session_refresh", skill_args);
  const std::uint32_t refreshed = refresh_skill_cache_across_sessions(call.manager, call.session_id, call.session, skill);
  if (!call.session_id.empty())
    runtime::update_session_state(*call.manager.sessions, std::string(call.session_id), call.session);
  const Json refresh = build_skill_session_refresh_result(refreshed, refreshed > 0);
  tracker.emit("completed", "session_refresh", skill_args, refresh);

  Json result = source.install_ref_payload();
  result["success"] = true;
  result["action"] = "install";
  result["skill"] = skill;
  result["source"] = installed->source;
  result["status"] = installed->status;
  result["path"] = installed->path;
  result["artifacts"] = Json::array({installed->path});
  result["replaced_existing"] = installed->replaced_existing;
  result["preview"] = skill_package_preview_payload(installed->preview);
  result["refreshed_sessions"] = refreshed;
  result["runtime_sync"] = std::move(runtime_sync);
  result["session_refresh"] = refresh;
  broadcast_control_plane_snapshot(app);
  return result;
}

}  // namespace ostrel::chat
