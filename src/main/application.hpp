#pragma once
// The assembled core: the menu, the managed states, the URI schemes, the
// plug-ins, the start-up hook, the command table, the serial main executor,
// the windows and the bridge.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/concurrency/interval.hpp"
#include "infra/concurrency/shutdown.hpp"
#include "infra/concurrency/task_runner.hpp"
#include "main/deep_links.hpp"
#include "main/deferred_tasks.hpp"
#include "main/launch_options.hpp"
#include "main/startup_env.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_front_end.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/main_executor.hpp"
#include "shell/single_instance.hpp"
#include "shell/uri_schemes.hpp"
#include "shell/window_registry.hpp"

namespace ostrel::main {

struct Application {
  shell::AppHandle app;
  shell::CommandTable commands;
  // Generous: asynchronous commands may wait minutes on a user or a network.
  infra::TaskRunner async_tasks{"asynchronous commands", 256};
  infra::WorkerRegistry::Registration async_tasks_registration =
      infra::background_workers().add("asynchronous commands", async_tasks);
  shell::MainExecutor main_executor;
  std::unique_ptr<shell::Bridge> bridge;
  shell::UriSchemes uri_schemes;
  // The shell's plug-ins in registration order.
  std::vector<std::string> plugins;
  // Installed with its capture; run once when the event loop is ready.
  std::function<std::expected<void, std::string>(Application&)> startup_hook;
  StartupSeams seams;
  std::unique_ptr<infra::Interval> scheduler_timer;
  infra::WorkerRegistry::Registration scheduler_timer_registration;
  // The exec tool's background processes end with the program.
  infra::WorkerRegistry::Registration exec_processes_registration;
  // Accepts later launches; null when the application runs without the check.
  std::unique_ptr<shell::InstanceListener> instance;
  // The scheduler's handling of each later launch's argument list (empty until
  // the scheduler exists); set before the start-up hook ends.
  ScheduledRunArgsHandler process_scheduled_run_args;
  // This launch's own arguments after the program name (scheduled-run
  // arguments among them), read by the start-up hook.
  std::vector<std::string> launch_arguments;
  // The windows and event loop of a desktop run; null when headless.
  std::unique_ptr<shell::DesktopFrontEnd> front_end;
  // Set when the exit is requested: background workers are waited for until then.
  infra::Deadline exit_deadline = infra::no_deadline;
};

// Assembles the application in its fixed order: the menu and its handler, the
// managed states of the subsystems, the plug-ins, the start-up
// hook with `capture`, ChatManager and PendingDeepLinkUrls, the command table; then the main window
// (its token from OSTREL_BRIDGE_TOKEN when set, else a random one).
// A state type or command name registered twice or a menu that cannot be built is an error.
std::expected<void, std::string> assemble(Application& application, const StartupHookCapture& capture);

// Makes the desktop front end, or null to run headless.
using FrontEndFactory = std::function<std::unique_ptr<shell::DesktopFrontEnd>()>;

// Runs the application: the start-up hook, the ready event, then the bridge
// (its address printed) until SIGINT, SIGTERM or, with a desktop front end,
// the main window's close button. `make_front_end` is called once this launch
// is the only instance and the termination signals are blocked (toolkits start
// threads of their own); without a front end the application runs headless and
// the main window is a record only. Never returns normally: the process ends
// with the exit code.
[[noreturn]] void run_application(const LaunchOptions& options, const StartupHookCapture& capture,
                                  const FrontEndFactory& make_front_end);

}  // namespace ostrel::main
