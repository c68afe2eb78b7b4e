#include "main/application.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <algorithm>
#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "chat/builtin_turn_features.hpp"
#include "chat/chat_manager.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_launch_args.hpp"
#include "chat/scheduler/scheduler_os_sync.hpp"
#include "chat/scheduler/scheduler_timer.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/shutdown.hpp"
#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_client.hpp"
#include "main/app_menu.hpp"
#include "main/commands/command_table.hpp"
#include "main/deep_links.hpp"
#include "main/instance_launch.hpp"
#include "main/main_window.hpp"
#include "main/run_events.hpp"
#include "main/service_hooks.hpp"
#include "main/startup_hook.hpp"
#include "main/update/update_settings.hpp"
#include "main/update/update_state.hpp"
#include "mcp/mcp_servers/mcp_builtin_servers.hpp"
#include "runtime/file_uploads.hpp"
#include "runtime/oauth_loopback/oauth_loopback_state.hpp"
#include "shell/command_lanes.hpp"
#include "shell/document_preview/document_preview_scheme.hpp"
#include "shell/linux_desktop_shell.hpp"
#include "shell/program_restart.hpp"
#include "tools/exec/background_process.hpp"

namespace ostrel::main {
namespace {

template <class State>
std::expected<void, std::string> manage(shell::AppHandle& app, std::string_view type_name) {
  if (!app.states.manage(std::make_shared<State>())) {
    return std::unexpected("state for type '" + std::string(type_name) + "' is already managed");
  }
  return {};
}

// The whole exit, the last telemetry flush included, ends within this limit.
constexpr std::chrono::seconds kExitLimit{5};

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "ostrel: %s\n", message.c_str());
  std::fflush(stderr);
  std::quick_exit(1);
}

// SIGINT and SIGTERM are blocked in the threads the core starts and answered
// by one thread that waits on a pipe. A handler writes to that pipe, so the
// request arrives whichever thread the kernel picks: toolkit libraries start
// threads of their own with their own signal masks.
sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

int termination_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] auto written = ::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

void install_termination_handler() {
  if (::pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The reading end blocks; only the handler's end must never block.
  ::fcntl(termination_pipe[0], F_SETFL, 0);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Waits for SIGINT or SIGTERM, then calls `on_signal` once. A stop request
// wakes the wait the way a signal does and ends it without a call.
void watch_termination_signals(std::function<void()> on_signal) {
  auto started = infra::BackgroundThread::start(
      "termination signal watcher", [on_signal = std::move(on_signal)](std::stop_token stop) {
        sigset_t signals = termination_signals();
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        std::stop_callback wake(stop, [] { on_termination_signal(0); });
        char byte = 0;
        while (::read(termination_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (!stop.stop_requested()) on_signal();
      });
  if (!started) fatal("cannot watch for termination signals: " + started.error());
}

// Asks every registered worker to stop and waits for them until `deadline`
// at most (the exit limit from now when no exit was requested); the process
// ends right after, whatever is still running.
void stop_background_workers(infra::Deadline deadline) {
  if (deadline == infra::no_deadline) deadline = infra::deadline_after(infra::slow_constant(kExitLimit));
  auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         deadline - infra::SteadyClock::now()));
  auto outcome = infra::background_workers().shutdown(left);
  if (!outcome.all_finished) {
    infra::log_args("INFO", "[shutdown] still running at exit: {}", fmt::join(outcome.unfinished, ", "));
  }
}

// Runs on the main thread for SIGINT, SIGTERM and the main window's close
// button alike; a second request while the first is handled changes nothing.
void request_exit(Application& application) {
  static bool exiting = false;
  if (std::exchange(exiting, true)) return;
  application.exit_deadline = infra::deadline_after(infra::slow_constant(kExitLimit));
  handle_runtime_event(application.app, RunEvent::exit_requested);
  if (application.front_end) {
    application.front_end->quit();
  } else {
    application.main_executor.stop();
  }
}

// The timer's tick and the hand-over of a later launch's arguments both fire
// scheduled tasks through the one dispatch.
void connect_scheduler(Application& application) {
  shell::AppHandle& app = application.app;
  auto runtime = app.states.find<chat::SchedulerRuntimeState>();
  application.seams.scheduler_tick = [&app, runtime](std::stop_token) {
    chat::ChatApp chat_app{app.events};
    return chat::scheduler_tick(chat_app, *runtime);
  };
  application.process_scheduled_run_args = [&app, runtime](const std::vector<std::string>& arguments)
      -> std::expected<void, std::string> {
    chat::ChatApp chat_app{app.events};
    auto processed = chat::process_trigger_args(chat_app, *runtime, arguments);
    if (!processed) return std::unexpected(processed.error());
    return {};
  };
}

}  // namespace

std::expected<void, std::string> assemble(Application& application, const StartupHookCapture& capture) {
  shell::AppHandle& app = application.app;
  connect_service_layers();
  connect_memory_state_events(app.events);
  connect_write_failure_events(app.events);

  auto menu = build_app_menu(app);
  if (!menu) return std::unexpected("failed to build the application menu: " + menu.error());
  app.menu.set_menu(std::move(*menu));
  app.menu.set_event_handler([&app](std::string_view item_id) { handle_app_menu_event(app, item_id); });

  using tools::ExecRuntimeState;
  for (auto registered : {manage<ExecRuntimeState>(app, "ExecRuntimeState"),
                          manage<chat::SchedulerRuntimeState>(app, "SchedulerRuntimeState"),
                          manage<AppUpdateRuntimeState>(app, "AppUpdateRuntimeState"),
                          manage<runtime::OAuthLoopbackState>(app, "OAuthLoopbackState")}) {
    if (!registered) return registered;
  }
  connect_exec_processes(app.states.find<ExecRuntimeState>());
  application.exec_processes_registration = infra::background_workers().add(
      "exec background processes",
      [processes = app.states.find<ExecRuntimeState>()] { tools::begin_stopping_all_processes(*processes); },
      [processes = app.states.find<ExecRuntimeState>()](infra::Deadline deadline) {
        return tools::stop_exec_processes_for_exit(*processes, deadline);
      });
  // The turns `start_chat` starts build their tool registries from these.
  app.states.manage(
      std::make_shared<chat::ToolHandlers>(chat::builtin_tool_handlers(app.states.find<ExecRuntimeState>())));
  // And the features that hook into every turn, in the order their hooks run.
  app.states.manage(std::make_shared<chat::TurnFeatures>(chat::builtin_turn_features()));
  connect_scheduler(application);
  // The deferred start-up task brings the built-in and the enabled MCP servers up to date.
  application.seams.mcp_bootstrap = [](std::stop_token stop) { return mcp::run_mcp_startup_bootstrap(stop); };

  // Read now: an installed update renames a new file over the program.
  shell::running_program_path();
  app.states.find<AppUpdateRuntimeState>()->host.updater_config = updater_config_for_current_region;

  application.plugins = {"dialog", "process", "updater", "single-instance", "deep-link", "os", "global-shortcut"};

  application.startup_hook = [capture](Application& running) { return run_startup_hook(running, capture); };

  if (auto registered = manage<chat::ChatManager>(app, "ChatManager"); !registered) return registered;
  if (auto registered = manage<PendingDeepLinkUrls>(app, "PendingDeepLinkUrls"); !registered) return registered;
  if (auto registered = manage<runtime::FileUploadState>(app, "FileUploadState"); !registered) return registered;
  // The preview sessions come before their scheme: every window can load it.
  if (auto registered = manage<shell::DocumentPreviewState>(app, "DocumentPreviewState"); !registered) {
    return registered;
  }
  application.uri_schemes.register_scheme(
      std::string(shell::document_preview_scheme),
      [previews = app.states.find<shell::DocumentPreviewState>()](const shell::UriSchemeRequest& request) {
        return shell::handle_document_preview_protocol(*previews, request);
      });

  try {
    application.commands = build_command_table();
  } catch (const std::logic_error& e) {
    return std::unexpected(std::string("failed to build the command table: ") + e.what());
  }
  app.states.manage(std::make_shared<shell::CommandLanes>(application.main_executor));

  std::string token = infra::environment_value("OSTREL_BRIDGE_TOKEN").value_or("");
  application.app.windows.add_window(std::string(main_window_label), token);
  auto window_host = std::make_shared<shell::HeadlessWindowHost>(application.main_executor);
  // Every page of a headless run holds the main window's token, and no page is
  // a window: closing one would end the run under every page. SIGINT and
  // SIGTERM end it; a front end's window replaces this record.
  window_host->add_unclosable_window(std::string(main_window_label), std::string(kHeadlessCloseRefusal));
  app.window_host = std::move(window_host);
  return {};
}

namespace {

// With a front end, its window replaces the headless record and its picker
// joins the desktop services.
void start_front_end(Application& application) {
  auto& front_end = *application.front_end;
  front_end.serve_uri_schemes(application.uri_schemes);
  application.app.window_host = front_end.start(application.main_executor, main_window_label,
                                                [&application] { request_exit(application); },
                                                application.app.events);
  auto desktop = std::make_shared<shell::LinuxDesktopShell>();
  desktop->set_native_picker(front_end.native_picker());
  application.app.desktop = std::move(desktop);
}

}  // namespace

void run_application(const LaunchOptions& options, const StartupHookCapture& capture,
                     const FrontEndFactory& make_front_end) {
  sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
  install_termination_handler();
  // A later launch hands its arguments over and ends here, before any bridge.
  auto instance = claim_instance_or_hand_over(options);

  // Never destroyed: background threads may still use it while the process ends.
  auto* application = new Application();
  application->instance = std::move(instance);
  if (make_front_end) application->front_end = make_front_end();
  if (auto assembled = assemble(*application, capture); !assembled) fatal(assembled.error());
  application->app.states.find<AppUpdateRuntimeState>()->host.restart = [application, arguments = options.arguments] {
    // The new process must become the single instance, not hand over to this one.
    if (application->instance) application->instance->stop();
    return shell::restart_program(shell::running_program_path(), arguments);
  };
  if (application->front_end) {
    start_front_end(*application);
  } else {
    application->main_executor.bind_to_current_thread();
  }

  application->launch_arguments = options.other_arguments;
  // The event loop is ready: the start-up hook runs first, then the ready event.
  // The bridge serves nothing before both are done.
  if (auto setup = application->startup_hook(*application); !setup) fatal("Failed to setup app: " + setup.error());
  start_deep_links(*application, options);
  handle_runtime_event(application->app, RunEvent::ready);

  application->bridge = std::make_unique<shell::Bridge>(shell::BridgeServices{
      application->app, application->commands, application->async_tasks, application->main_executor,
      application->app.windows, &application->uri_schemes});
  auto port = application->bridge->start(options.port);
  if (!port) fatal(port.error());
  application->app.windows.set_page_base(application->bridge->base_url());
  // Logged before the address is printed, so whoever reads the address finds
  // the line already in the log.
  infra::log_args("INFO", "[bridge] listening on 127.0.0.1:{}", *port);
  std::printf("Ostrel bridge listening on %s\n", application->bridge->base_url().c_str());
  std::fflush(stdout);
  {
    auto token = application->app.windows.token_for_window(std::string(main_window_label)).value_or("");
    const std::string page = shell::window_page_address(application->bridge->base_url(), token, main_window_label);
    if (application->front_end) {
      application->front_end->open_interface(main_window_label, page);
    } else {
      std::fputs(headless_page_hint(page, application->bridge->base_url(), isatty(STDOUT_FILENO) == 1).c_str(), stdout);
      std::fflush(stdout);
    }
  }
  // What idle does not need waits until the address is out.
  start_deferred_startup_work(*application);

  watch_termination_signals(
      [application] { application->main_executor.post([application] { request_exit(*application); }); });

  if (application->front_end) {
    application->front_end->run();
  } else {
    application->main_executor.run();
  }
  if (application->instance) application->instance->stop();
  application->bridge->stop();
  stop_background_workers(application->exit_deadline);
  std::fflush(stdout);
  std::quick_exit(0);
}

}  // namespace ostrel::main
