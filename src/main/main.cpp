#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "infra/product.hpp"
#include "main/application.hpp"
#include "main/launch_options.hpp"
#include "main/startup_env.hpp"

#if OSTREL_WITH_WEBVIEW
#include "shell/gtk/gtk_front_end.hpp"
#endif

namespace {

// The desktop window when this build has one and a display answers; else the
// application runs headless and says why.
std::unique_ptr<ostrel::shell::DesktopFrontEnd> desktop_front_end() {
#if OSTREL_WITH_WEBVIEW
  if (auto front_end = ostrel::shell::GtkFrontEnd::create()) return front_end;
  std::fputs("ostrel: no display could be opened; starting headless\n", stderr);
#else
  std::fputs("ostrel: this build has no desktop window; starting headless\n", stderr);
#endif
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  auto started_at = std::chrono::steady_clock::now();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = ostrel::main::parse_launch_options(arguments);
  if (!options) {
    std::fprintf(stderr, "ostrel: %s\nusage: ostrel [--headless] [--port N]\n", options.error().c_str());
    return 2;
  }
  if (options->version) {
    std::printf("ostrel %s\n", std::string(ostrel::infra::kProductVersion).c_str());
    return 0;
  }
  ostrel::main::log_app_start();
  // Both .env files are applied before any thread starts, then the environment
  // is read once for the rest of the run.
  auto env_files = ostrel::main::apply_env_files();
  ostrel::infra::capture_process_environment();
  ostrel::infra::reload_log_settings_from_environment();
  ostrel::main::run_application(*options, {started_at, env_files.load_packaged_env, env_files.packaged},
                                options->headless ? ostrel::main::FrontEndFactory{} : desktop_front_end);
}
