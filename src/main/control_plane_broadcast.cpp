/*
 * Gathers the managed states for the control-plane builder, builds a snapshot and emits it to the
 * windows. The states are looked up on each call, so one registered later is picked up by the next
 * broadcast.
 */
#include "main/control_plane_broadcast.hpp"

#include "chat/chat_manager.hpp"
#include "infra/log/log.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

chat::control_plane::ControlPlaneSources control_plane_sources(shell::AppHandle& app) {
  return {.app = chat::ChatApp{app.events, nullptr, nullptr, app.states.find<skills::SkillService>()},
          .exec_runtime = app.states.find<tools::ExecRuntimeState>(),
          .scheduler_runtime = app.states.find<chat::SchedulerRuntimeState>()};
}

void broadcast_control_plane_snapshot(shell::AppHandle& app) {
  auto manager = app.states.find<chat::ChatManager>();
  // A missing chat manager is turned into the same kind of error as a failed build, so both take
  // the one logging path below.
  auto snapshot =
      manager ? chat::control_plane::get_control_plane_snapshot_with_hub_policy(control_plane_sources(app), *manager,
                                                                               std::nullopt, false, false)
              : std::unexpected(std::string("Control plane state unavailable: ChatManager"));
  if (!snapshot) {
    infra::log_event("WARN", "control_plane.broadcast",
                     infra::Json{{"status", "snapshot_failed"}, {"error_code", snapshot.error()}});
    return;
  }
  // The emitter queues the frame for every window and reports no failure.
  app.events.emit("control-plane-updated", chat::control_plane::control_plane_snapshot_json(*snapshot));
}

std::function<void()> control_plane_broadcaster(shell::AppHandle& app) {
  // Holds the application by reference: the handle must outlive every copy of the returned
  // function.
  return [&app] { broadcast_control_plane_snapshot(app); };
}

}  // namespace ostrel::main
