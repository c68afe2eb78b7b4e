#pragma once
// The `.env` files of a start: the development file beside the source tree
// (when OSTREL_DEV_SOURCE_DIR names the source folder), otherwise the packaged
// file in the resource folder. Both are applied by the process entry before
// any thread starts and before the environment map is captured.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel::main {

// Names the application's source folder when it runs from its source tree.
inline constexpr std::string_view dev_source_dir_variable = "OSTREL_DEV_SOURCE_DIR";

// The first line of the process's log: "app.start" with the version, the kind
// of build and the platform.
void log_app_start();

// The variable's value trimmed of white space; nullopt when unset or blank.
std::optional<std::filesystem::path> development_source_dir();

enum class PackagedEnvOutcome { not_tried, loaded, missing };

struct EnvFilesOutcome {
  // False in development: the packaged file is then never read.
  bool load_packaged_env = true;
  PackagedEnvOutcome packaged = PackagedEnvOutcome::not_tried;
};

// In development applies "<source folder>/../.env" and logs its outcome
// ("env_loaded:dev" or "env_missing:dev"); otherwise applies "<resource
// folder>/.env" and records the outcome for the start-up hook to log.
EnvFilesOutcome apply_env_files();

// What the start-up hook is created with.
struct StartupHookCapture {
  std::chrono::steady_clock::time_point started_at;
  bool load_packaged_env = true;
  PackagedEnvOutcome packaged_env = PackagedEnvOutcome::not_tried;
  // Package-index variables the `OSTREL_` aliases set before the capture.
  std::size_t env_alias_count = 0;
};

}  // namespace ostrel::main
