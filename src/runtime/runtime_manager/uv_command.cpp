#include "runtime/runtime_manager/uv_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/process/child_environment.hpp"
#include "runtime/python_package_index_env/python_package_index_env.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

struct Recording {
  std::mutex mutex;
  int recorders = 0;
  std::vector<std::vector<std::string>> commands;
};

Recording& recording() {
  static Recording instance;
  return instance;
}

thread_local bool source_builds_approved = false;

fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

// The subcommands that resolve or install packages, and so may build one.
bool may_build(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[0] != "pip") return false;
  return arguments[1] == "compile" || arguments[1] == "sync" || arguments[1] == "install";
}

// The folders under the per-user temporary folder that the arguments name
// (the caller's staging folder: its inputs, its outputs, a throwaway cache).
std::vector<fs::path> staging_folders(const std::vector<std::string>& arguments, const fs::path& cache_root) {
  std::vector<fs::path> folders;
  auto base = infra::user_temp_dir();
  if (!base) return folders;
  const fs::path root = canonical_or_normal(*base);
  std::vector<fs::path> named{cache_root};
  for (const auto& argument : arguments)
    if (!argument.empty() && argument.front() == '/') named.emplace_back(argument);
  for (const auto& path : named) {
    const fs::path normal = canonical_or_normal(path.lexically_normal());
    if (!infra::path_starts_with(normal, root) || normal == root) continue;
    const fs::path first = root / *normal.lexically_relative(root).begin();
    if (std::find(folders.begin(), folders.end(), first) == folders.end()) folders.push_back(first);
  }
  return folders;
}

// The walls of a uv child (see the header); the private temporary folder is
// added when it runs.
infra::ProcessConfinement uv_walls(const fs::path& uv, const std::vector<std::string>& arguments,
                                   const fs::path& working_dir, const fs::path& cache_root,
                                   const fs::path& install_dir) {
  infra::ProcessConfinement walls{.network = true};
  if (!working_dir.empty()) walls.readable.push_back(canonical_or_normal(working_dir));
  walls.runnable.push_back(canonical_or_normal(uv.parent_path()));
  if (auto root = infra::runtime_root_dir()) {
    walls.runnable.push_back(canonical_or_normal(*root));
    // What uv makes and fills: environments, interpreters, caches; never the
    // runtime's own programs or the workspaces' records.
    for (std::string_view folder : {"cache", "python", "system-python", "shared-envs", "isolated"})
      walls.writable.push_back(canonical_or_normal(*root / folder));
  }
  if (auto resources = infra::resource_dir()) walls.runnable.push_back(canonical_or_normal(*resources));
  walls.runnable.push_back(canonical_or_normal(runtime_bootstrap_python_dir()));
  for (const fs::path* folder : {&cache_root, &install_dir})
    if (!folder->empty()) walls.writable.push_back(canonical_or_normal(*folder));
  for (auto& folder : staging_folders(arguments, cache_root)) walls.writable.push_back(std::move(folder));
  // The interpreter a command names runs (uv asks it about itself): its
  // environment and the installation it links to.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--python" || arguments[i + 1].empty() || arguments[i + 1].front() != '/') continue;
    const fs::path interpreter(arguments[i + 1]);
    walls.runnable.push_back(interpreter.parent_path().parent_path());
    walls.runnable.push_back(canonical_or_normal(interpreter).parent_path().parent_path());
  }
  return walls;
}

}  // namespace

ApprovedSourceBuilds::ApprovedSourceBuilds() : previous_(source_builds_approved) { source_builds_approved = true; }
ApprovedSourceBuilds::~ApprovedSourceBuilds() { source_builds_approved = previous_; }

std::expected<infra::ProcessSpec, std::string> uv_command(const fs::path& uv, std::vector<std::string> arguments,
                                                          const fs::path& working_dir, const fs::path& cache_root,
                                                          const fs::path& install_dir) {
  const bool builds = source_builds_approved;
  if (!builds && may_build(arguments)) arguments.insert(arguments.begin() + 2, "--no-build");
  infra::ProcessSpec command{.program = uv.string(),
                             .arguments = std::move(arguments),
                             .working_dir = working_dir,
                             .environment = infra::python_child_environment()};
  auto applied = install_dir.empty() ? apply_uv_env_to_command(command, cache_root)
                                     : apply_uv_env_to_command_with_install_dir(command, cache_root, install_dir);
  if (!applied) return std::unexpected(applied.error());
  // The runtime's uv reads no configuration file of the user's or the
  // system's (another index, builds turned back on).
  command.environment["UV_NO_CONFIG"] = "1";
  // A build backend inherits uv's environment: what it runs sees no index
  // password. uv itself needs them only where no package code runs.
  remove_package_index_credentials(command.environment, builds);
  command.confinement = uv_walls(uv, command.arguments, working_dir, cache_root, install_dir);
  return command;
}

std::expected<infra::ProcessResult, std::string> run_uv_command(const infra::ProcessSpec& command) {
  {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    if (r.recorders > 0) r.commands.push_back(command.arguments);
  }
  if (!command.confinement) return infra::run_process(command);
  auto base = infra::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  auto temp = infra::ensure_private_dir(*base / ("uv-run-" + infra::uuid_v4()));
  if (!temp) return std::unexpected(temp.error());
  infra::ProcessSpec walled = command;
  walled.confinement->writable.push_back(*temp);
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) walled.environment[name] = temp->string();
  auto ran = infra::run_process(walled);
  std::error_code ec;
  fs::remove_all(*temp, ec);
  return ran;
}

std::optional<std::string> source_build_refusal(std::string_view uv_stderr) {
  // uv names the package between backquotes in either form.
  for (std::string_view sign : {"Wheels are required for `", "Building source distributions for `"}) {
    const auto at = uv_stderr.find(sign);
    if (at == std::string_view::npos) continue;
    const auto start = at + sign.size();
    const auto end = uv_stderr.find('`', start);
    if (end == std::string_view::npos || end == start) continue;
    return fmt::format("{}: package '{}' has no wheel for this machine, only its source; building it from source "
                       "runs the package's own code. Ask the user to approve building '{}' from source, or choose "
                       "a package that ships wheels.",
                       source_build_refused_code, uv_stderr.substr(start, end - start),
                       uv_stderr.substr(start, end - start));
  }
  return std::nullopt;
}

std::optional<std::string> package_needing_source_build(std::string_view error) {
  const auto at = error.find(source_build_refused_code);
  if (at == std::string_view::npos) return std::nullopt;
  constexpr std::string_view sign = ": package '";
  const auto start = error.find(sign, at);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = error.find('\'', start + sign.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(error.substr(start + sign.size(), end - start - sign.size()));
}

UvCommandRecorder::UvCommandRecorder() {
  std::lock_guard lock(recording().mutex);
  ++recording().recorders;
}

UvCommandRecorder::~UvCommandRecorder() {
  std::lock_guard lock(recording().mutex);
  if (--recording().recorders == 0) recording().commands.clear();
}

std::vector<std::vector<std::string>> UvCommandRecorder::take() {
  std::lock_guard lock(recording().mutex);
  return std::exchange(recording().commands, {});
}

std::vector<std::string> UvCommandRecorder::take_subcommands() {
  std::vector<std::string> names;
  for (const auto& arguments : take()) {
    if (arguments.empty()) continue;
    const bool two_words = (arguments[0] == "pip" || arguments[0] == "python" || arguments[0] == "tool") &&
                           arguments.size() > 1;
    names.push_back(two_words ? arguments[0] + " " + arguments[1] : arguments[0]);
  }
  return names;
}

}  // namespace ostrel::runtime
