#pragma once
// The control-plane snapshot's two roads from the application: the states the
// builder reads, gathered from the managed states, and the broadcast of
// "control-plane-updated" to every window. The broadcast runs on its caller's
// task and is awaited there.
#include <functional>

#include "chat/control_plane/control_plane_builder.hpp"
#include "shell/app_handle.hpp"

namespace ostrel::main {

// The skill service, exec and scheduler states as registered now (a missing
// one stays null and fails the build with its type's name).
chat::control_plane::ControlPlaneSources control_plane_sources(shell::AppHandle& app);

// Builds with no session from local state only (the cached hub catalogue,
// however old) and sends the snapshot. A build failure is logged as the WARN
// event "control_plane.broadcast" {status "snapshot_failed", error_code the
// builder's text} and sends nothing; never retried, never reported upwards.
void broadcast_control_plane_snapshot(shell::AppHandle& app);

// What chat code calls to broadcast (`ChatApp::broadcast_control_plane`).
std::function<void()> control_plane_broadcaster(shell::AppHandle& app);

}  // namespace ostrel::main
