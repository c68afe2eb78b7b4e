#include "main/application.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "infra/environment.hpp"
#include "infra/http_client.hpp"
#include "infra/log.hpp"
#include "main/command_table.hpp"
#include "main/service_hooks.hpp"
#include "runtime/chat_manager.hpp"

namespace ostrel::main {

void assemble(Application& application) {
  connect_service_layers();
  application.app.states.manage(std::make_shared<runtime::ChatManager>());
  application.commands = build_command_table();
  std::string token = infra::environment_value("OSTREL_BRIDGE_TOKEN").value_or("");
  application.windows.add_window("main", token);
}

namespace {

// SIGINT and SIGTERM are blocked in every thread and taken by one waiting
// thread, which hands the exit request to the main executor.
sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void run_headless(const LaunchOptions& options) {
  sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
  infra::http_global_init();

  // Never destroyed: background threads may still use it while the process ends.
  auto* application = new Application();
  assemble(*application);
  application->main_executor.bind_to_current_thread();
  application->bridge = std::make_unique<shell::Bridge>(shell::BridgeServices{
      application->app, application->commands, application->async_tasks, application->main_executor,
      application->windows});
  auto port = application->bridge->start(options.port);
  if (!port) {
    std::fprintf(stderr, "ostrel: %s\n", port.error().c_str());
    std::fflush(stderr);
    std::quick_exit(1);
  }
  std::printf("Ostrel bridge listening on %s\n", application->bridge->base_url().c_str());
  std::fflush(stdout);
  infra::log_args("INFO", "[bridge] listening on 127.0.0.1:{}", *port);

  std::thread([application, signals] {
    int received = 0;
    sigwait(&signals, &received);
    application->main_executor.post([application] { application->main_executor.stop(); });
  }).detach();

  application->main_executor.run();
  application->bridge->stop();
  application->async_tasks.request_stop();
  std::fflush(stdout);
  std::quick_exit(0);
}

}  // namespace ostrel::main
