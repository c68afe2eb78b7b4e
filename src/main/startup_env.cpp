#include "main/startup_env.hpp"

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "infra/product.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "main/env_file.hpp"

namespace ostrel::main {
namespace fs = std::filesystem;

void log_app_start() {
#ifdef NDEBUG
  constexpr std::string_view build = "release";
#else
  constexpr std::string_view build = "debug";
#endif
  infra::log_event("INFO", "app.start",
                   infra::Json{{"app_version", infra::kProductVersion}, {"build", build}, {"os", "linux"},
                               {"status", "starting"}});
}

std::optional<fs::path> development_source_dir() {
  auto value = infra::environment_value(dev_source_dir_variable);
  if (!value) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(std::string(trimmed));
}

EnvFilesOutcome apply_env_files() {
  EnvFilesOutcome outcome;
  if (auto source_dir = development_source_dir()) {
    outcome.load_packaged_env = false;
    bool loaded = try_load_env_file(*source_dir / ".." / ".env", "dev");
    infra::log_event(loaded ? "INFO" : "WARN", "resource.init",
                     infra::Json{{"service", "env"}, {"status", loaded ? "env_loaded:dev" : "env_missing:dev"}});
    return outcome;
  }
  auto resources = infra::resource_dir();
  bool loaded = resources && try_load_env_file(*resources / ".env", "bundled");
  outcome.packaged = loaded ? PackagedEnvOutcome::loaded : PackagedEnvOutcome::missing;
  return outcome;
}

}  // namespace ostrel::main
