#include "runtime/runtime_manager/uv_command.hpp"

#include <mutex>

#include "infra/process/child_environment.hpp"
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

}  // namespace

std::expected<infra::ProcessSpec, std::string> uv_command(const fs::path& uv, std::vector<std::string> arguments,
                                                          const fs::path& working_dir, const fs::path& cache_root,
                                                          const fs::path& install_dir) {
  infra::ProcessSpec command{.program = uv.string(),
                             .arguments = std::move(arguments),
                             .working_dir = working_dir,
                             .environment = infra::python_child_environment()};
  auto applied = install_dir.empty() ? apply_uv_env_to_command(command, cache_root)
                                     : apply_uv_env_to_command_with_install_dir(command, cache_root, install_dir);
  if (!applied) return std::unexpected(applied.error());
  return command;
}

std::expected<infra::ProcessResult, std::string> run_uv_command(const infra::ProcessSpec& command) {
  {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    if (r.recorders > 0) r.commands.push_back(command.arguments);
  }
  return infra::run_process(command);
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
