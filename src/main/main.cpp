#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/heap_memory.hpp"
#include "infra/log/log.hpp"
#include "infra/product.hpp"
#include "runtime/python_package_index_env/python_package_index_env.hpp"
#include "main/application.hpp"
#include "main/launch_options.hpp"
#include "main/startup_env.hpp"
#include "shell/window_module.hpp"

namespace {

// The desktop window when its module loads and a display answers; else the
// application runs headless and says why. The module is taken only from
// beside the executable, never from a search path or the working folder.
std::unique_ptr<ostrel::shell::DesktopFrontEnd> desktop_front_end() {
  auto folder = ostrel::infra::executable_dir();
  if (!folder) {
    std::fprintf(stderr, "ostrel: %s; starting headless\n", folder.error().c_str());
    return nullptr;
  }
  auto module = ostrel::shell::load_window_module(*folder / ostrel::shell::window_module_file_name);
  if (!module) {
    std::fprintf(stderr, "ostrel: the desktop window could not be loaded (%s); starting headless\n",
                 module.error().c_str());
    return nullptr;
  }
  if (auto* front_end = (*module)->create_front_end()) {
    return std::unique_ptr<ostrel::shell::DesktopFrontEnd>(front_end);
  }
  std::fputs("ostrel: no display could be opened; starting headless\n", stderr);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  auto started_at = std::chrono::steady_clock::now();
  ostrel::infra::fix_heap_thresholds();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = ostrel::main::parse_launch_options(arguments);
  if (!options) {
    std::fprintf(stderr, "ostrel: %s\n%s", options.error().c_str(), ostrel::main::usage_text().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(ostrel::main::usage_text().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("ostrel %s\n", std::string(ostrel::infra::kProductVersion).c_str());
    return 0;
  }
  ostrel::main::log_app_start();
  // Both .env files are applied before any thread starts, then the environment
  // is read once for the rest of the run.
  auto env_files = ostrel::main::apply_env_files();
  const std::size_t env_alias_count = ostrel::runtime::initialize_python_package_index_env_aliases();
  ostrel::infra::capture_process_environment();
  ostrel::infra::seal_process_secrets();
  ostrel::infra::reload_log_settings_from_environment();
  ostrel::main::run_application(*options, {started_at, env_files.load_packaged_env, env_files.packaged, env_alias_count},
                                options->headless ? ostrel::main::FrontEndFactory{} : desktop_front_end);
}
