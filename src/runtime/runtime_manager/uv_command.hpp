#pragma once
// One uv command of the managed runtime: a uv program with its arguments, run
// in a folder with the environment the runtime builds for it (the child
// environment without the user's Python, pip and uv settings, then the uv
// variables of `apply_uv_env_to_command`). Every uv child of the runtime is
// built and run here.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/process/process.hpp"

namespace ostrel::runtime {

// The command, its uv variables pointed at `cache_root` (and at
// `install_dir` for the managed Python installs when it is given).
std::expected<infra::ProcessSpec, std::string> uv_command(const std::filesystem::path& uv,
                                                          std::vector<std::string> arguments,
                                                          const std::filesystem::path& working_dir,
                                                          const std::filesystem::path& cache_root,
                                                          const std::filesystem::path& install_dir = {});

// Runs it to completion; fails only when it cannot be started.
std::expected<infra::ProcessResult, std::string> run_uv_command(const infra::ProcessSpec& command);

// The arguments of every uv command this process runs while the recorder
// lives (for tests; the commands still run).
class UvCommandRecorder {
 public:
  UvCommandRecorder();
  ~UvCommandRecorder();
  UvCommandRecorder(const UvCommandRecorder&) = delete;
  UvCommandRecorder& operator=(const UvCommandRecorder&) = delete;
  // The commands so far, each as its subcommand ("venv", "pip compile",
  // "pip sync", "pip check", "python install", "tool run"), then forgotten.
  std::vector<std::string> take_subcommands();
  // The full argument lists so far, then forgotten.
  std::vector<std::vector<std::string>> take();
};

}  // namespace ostrel::runtime
