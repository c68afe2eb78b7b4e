#pragma once
// The start-up hook: prepares every subsystem once, on the main thread, after
// the application is assembled and before the ready event. Each step logs its
// outcome; a failed step does not stop the hook.
#include <expected>
#include <string>

#include "main/startup_env.hpp"

namespace ostrel::main {

struct Application;

// Runs the steps in order. Answers an error only when the application must
// not start.
std::expected<void, std::string> run_startup_hook(Application& application, const StartupHookCapture& capture);

// Once the bridge serves: the deferred start-up task (the runtime's uv copy,
// the MCP bootstrap, the first control-plane broadcast), never awaited.
void start_deferred_startup_work(Application& application);

// The user-data folder tree and what lives in it (the seeded MCP server list).
// Stops at the first failure and answers its message.
std::expected<void, std::string> ensure_resources();

}  // namespace ostrel::main
