#include "runtime/runtime_manager/uv_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>

#include "infra/concurrency/call_stop.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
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

// The packages the thread's current operation may build, none outside a scope.
thread_local const std::vector<std::string>* approved_builds = nullptr;

constexpr auto resolution_time_limit = std::chrono::minutes(5);

bool is_package_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || !std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

bool is_resolution(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[0] == "pip" && arguments[1] == "compile";
}

// The index a resolution asks, as the user would recognise it, without a
// password: uv's own default where none is set.
std::string index_named_in(const std::map<std::string, std::string>& environment) {
  for (const char* name : {"UV_DEFAULT_INDEX", "UV_INDEX_URL", "UV_INDEX"}) {
    if (auto it = environment.find(name); it != environment.end() && !it->second.empty())
      return without_url_credentials(it->second);
  }
  return "https://pypi.org/simple";
}

fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

// The subcommands that resolve or install packages, and so may build one.
bool may_build(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[0] != "pip") return false;
  return arguments[1] == "compile" || arguments[1] == "sync" || arguments[1] == "install";
}

// The subcommands that read only what is installed and never ask an index.
bool stays_offline(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[0] == "pip" && arguments[1] == "check";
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
  infra::ProcessConfinement walls{.network = !stays_offline(arguments)};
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

std::chrono::milliseconds uv_resolution_time_limit() { return infra::slow_constant(resolution_time_limit); }

ApprovedSourceBuilds::ApprovedSourceBuilds(std::vector<std::string> packages)
    : packages_(std::move(packages)), previous_(approved_builds) {
  std::erase_if(packages_, [](const std::string& name) { return !is_package_name(name); });
  approved_builds = &packages_;
}
ApprovedSourceBuilds::~ApprovedSourceBuilds() { approved_builds = previous_; }

std::expected<infra::ProcessSpec, std::string> uv_command(const fs::path& uv, std::vector<std::string> arguments,
                                                          const fs::path& working_dir, const fs::path& cache_root,
                                                          const fs::path& install_dir) {
  const std::vector<std::string> approved = approved_builds ? *approved_builds : std::vector<std::string>{};
  const bool builds = !approved.empty() && may_build(arguments);
  if (may_build(arguments)) {
    // Wheels only, but for the approved packages: uv lets a package it is
    // told to take from source be built while every other build stays off.
    std::vector<std::string> build_options{"--only-binary", ":all:"};
    for (const auto& name : approved) build_options.insert(build_options.end(), {"--no-binary", name});
    arguments.insert(arguments.begin() + 2, build_options.begin(), build_options.end());
  }
  const bool resolution = is_resolution(arguments);
  // A build uv runs prints what the package's own code writes: the end of a
  // long error output is kept, where uv and the build say what failed.
  infra::ProcessSpec command{.program = uv.string(),
                             .arguments = std::move(arguments),
                             .working_dir = working_dir,
                             .environment = infra::python_child_environment(),
                             .output_tail_bytes = 1u << 20};
  auto applied = install_dir.empty() ? apply_uv_env_to_command(command, cache_root)
                                     : apply_uv_env_to_command_with_install_dir(command, cache_root, install_dir);
  if (!applied) return std::unexpected(applied.error());
  // The runtime's uv reads no configuration file of the user's or the
  // system's (another index, builds turned back on).
  command.environment["UV_NO_CONFIG"] = "1";
  // A build backend inherits uv's environment: what it runs sees no index
  // password. uv itself needs them only where no package code runs, and not
  // at all for a command that asks no index.
  const bool offline = stays_offline(command.arguments);
  remove_package_index_credentials(command.environment, builds || offline);
  if (offline) {
    // uv loads a certificate store it is pointed at (the system's, or the
    // files of SSL_CERT_DIR) as it starts, about as long as an interpreter's
    // start; a command that reaches no index needs none and is kept offline.
    for (const char* name : {"UV_SYSTEM_CERTS", "SSL_CERT_DIR", "SSL_CERT_FILE"}) command.environment.erase(name);
    command.environment["UV_OFFLINE"] = "1";
  }
  command.confinement = uv_walls(uv, command.arguments, working_dir, cache_root, install_dir);
  command.die_with_parent = true;
  if (resolution) command.timeout = uv_resolution_time_limit();
  return command;
}

namespace {

// A child stopped with its call, or at its time bound, fails the step with
// the reason rather than with what uv printed as it was killed.
std::expected<infra::ProcessResult, std::string> ended(std::expected<infra::ProcessResult, std::string> ran,
                                                       const infra::ProcessSpec& command) {
  if (!ran) return ran;
  if (ran->cancelled) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  if (ran->timed_out && is_resolution(command.arguments)) {
    const auto limit = std::chrono::ceil<std::chrono::seconds>(command.timeout.value_or(uv_resolution_time_limit()));
    const std::string index = index_named_in(command.environment);
    infra::log_args("WARN", "[runtime] A resolution against {} was stopped at its bound of {} s", index,
                    limit.count());
    return std::unexpected(fmt::format(
        "{}: resolving the packages against the package index {} did not finish within {} seconds, so the plan "
        "was stopped. The index may be slow or unreachable: try again later, or set OSTREL_PIP_INDEX_URL to "
        "another index.",
        resolution_timed_out_code, index, limit.count()));
  }
  return ran;
}

}  // namespace

std::expected<infra::ProcessResult, std::string> run_uv_command(const infra::ProcessSpec& command) {
  {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    if (r.recorders > 0) r.commands.push_back(command.arguments);
  }
  const std::stop_token stop = infra::current_call_stop();
  if (stop.stop_requested()) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  if (!command.confinement) return ended(infra::run_process(command, stop), command);
  auto base = infra::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  auto temp = infra::ensure_private_dir(*base / ("uv-run-" + infra::uuid_v4()));
  if (!temp) return std::unexpected(temp.error());
  infra::ProcessSpec walled = command;
  walled.confinement->writable.push_back(*temp);
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) walled.environment[name] = temp->string();
  auto ran = infra::run_process(walled, stop);
  std::error_code ec;
  fs::remove_all(*temp, ec);
  return ended(std::move(ran), command);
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
  const std::string_view name = error.substr(start + sign.size(), end - start - sign.size());
  if (!is_package_name(name)) return std::nullopt;
  return std::string(name);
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
