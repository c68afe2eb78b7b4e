#include "main/instance_launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "main/application.hpp"
#include "main/deep_links.hpp"

namespace ostrel::main {

std::unique_ptr<shell::InstanceListener> claim_instance_or_hand_over(const LaunchOptions& options) {
  auto without_single_instance = [](const std::string& reason) {
    std::fprintf(stderr, "ostrel: running without the single-instance check: %s\n", reason.c_str());
    infra::log_args("WARN", "[single-instance] unavailable: {}", reason);
    return nullptr;
  };
  auto root = infra::user_data_root_dir();
  if (!root) return without_single_instance(root.error());
  auto dir = shell::single_instance_dir(*root);
  if (!dir) return without_single_instance(dir.error());

  std::error_code ec;
  shell::LaunchRequest launch{options.other_arguments, std::filesystem::current_path(ec).string()};
  auto claim = shell::claim_single_instance(*dir, launch);
  if (!claim) return without_single_instance(claim.error());
  if (std::holds_alternative<shell::HandedOver>(*claim)) {
    std::puts("Ostrel is already running; the launch was handed to it.");
    std::fflush(stdout);
    std::quick_exit(0);
  }
  if (auto* unanswered = std::get_if<shell::Unanswered>(&*claim)) {
    std::fprintf(stderr, "ostrel: another instance is running but did not take the launch: %s\n",
                 unanswered->reason.c_str());
    std::fflush(stderr);
    std::quick_exit(1);
  }
  return std::move(std::get<std::unique_ptr<shell::InstanceListener>>(*claim));
}

void start_deep_links(Application& application, const LaunchOptions& options) {
  shell::AppHandle& app = application.app;
  // The start-up hook has put the core's listener in place, so a link that
  // started the application waits for the interface like any other.
  if (auto links = own_scheme_links(options.other_arguments); !links.empty()) {
    app.events.emit(deep_link_event, infra::IpcJson(links));
  }
  if (!application.instance) return;
  application.instance->serve([&application](shell::LaunchRequest launch) {
    on_second_instance(application.app, launch.arguments, launch.working_dir, application.process_scheduled_run_args);
  });
}

}  // namespace ostrel::main
