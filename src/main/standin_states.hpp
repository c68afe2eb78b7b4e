#pragma once
// Application-managed states whose subsystems are not part of this build yet.
// Each is registered once, empty, so commands and callbacks that name the type
// find the one shared instance; its subsystem replaces the stand-in.
#include "tools/exec/managed_process.hpp"

namespace ostrel::main {

// The live background processes of all sessions.
using tools::ExecRuntimeState;

// Scheduled-run triggers not yet taken by the interface, and recent trigger keys.
struct SchedulerRuntimeState {};
// The single active sign-in attempt.
struct OAuthLoopbackState {};
// The client for remote previews and the open preview sessions.
struct DocumentPreviewState {};

}  // namespace ostrel::main
