#pragma once
// The assembled core: managed states, the command table, the serial main
// executor, the window tokens and the bridge.
#include <memory>

#include "infra/task_runner.hpp"
#include "main/launch_options.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/main_executor.hpp"
#include "shell/window_registry.hpp"

namespace ostrel::main {

struct Application {
  shell::AppHandle app;
  shell::CommandTable commands;
  // Generous: asynchronous commands may wait minutes on a user or a network.
  infra::TaskRunner async_tasks{"asynchronous commands", 256};
  shell::MainExecutor main_executor;
  shell::WindowRegistry windows;
  std::unique_ptr<shell::Bridge> bridge;
};

// Registers the managed states and the command table, and the main window
// (its token from OSTREL_BRIDGE_TOKEN when set, else a random one).
void assemble(Application& application);

// Runs headless: starts the bridge, prints its address, serves until SIGINT or
// SIGTERM. Never returns normally: the process ends with the exit code.
[[noreturn]] void run_headless(const LaunchOptions& options);

}  // namespace ostrel::main
