#pragma once
// One uv command of the managed runtime: a uv program with its arguments, run
// in a folder with the environment the runtime builds for it (the child
// environment without the user's Python, pip and uv settings, then the uv
// variables of `apply_uv_env_to_command`). Every uv child of the runtime is
// built and run here.
//
// A uv child runs inside walls of its own: it reads the system's trees, the
// runtime, the bundled resources and its working folder, writes only the
// runtime's environment and cache folders, the caller's staging folder named
// in its arguments and a private temporary folder, and keeps the network.
// Building a package from source runs that package's own code, so source
// builds are off (wheels only) unless the user approved them for the thread's
// current operation; a build the user approved runs inside the same walls and
// without the index credentials.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/process/process.hpp"

namespace ostrel::runtime {

// The command, its uv variables pointed at `cache_root` (and at
// `install_dir` for the managed Python installs when it is given), its walls
// and its build setting.
std::expected<infra::ProcessSpec, std::string> uv_command(const std::filesystem::path& uv,
                                                          std::vector<std::string> arguments,
                                                          const std::filesystem::path& working_dir,
                                                          const std::filesystem::path& cache_root,
                                                          const std::filesystem::path& install_dir = {});

// Runs it to completion in a private temporary folder of its own (removed
// after); fails only when it cannot be started or the folder cannot be made.
std::expected<infra::ProcessResult, std::string> run_uv_command(const infra::ProcessSpec& command);

// While a value lives, the uv children this thread starts may build packages
// from source: only after the user said yes to the build.
class ApprovedSourceBuilds {
 public:
  ApprovedSourceBuilds();
  ~ApprovedSourceBuilds();
  ApprovedSourceBuilds(const ApprovedSourceBuilds&) = delete;
  ApprovedSourceBuilds& operator=(const ApprovedSourceBuilds&) = delete;

 private:
  bool previous_;
};

// The error code of a package that has no wheel and would have to be built.
inline constexpr std::string_view source_build_refused_code = "RUNTIME_SOURCE_BUILD_REQUIRES_APPROVAL";

// When a failed uv child's error output says it stopped at a package that
// only builds from source: the error text naming that package.
std::optional<std::string> source_build_refusal(std::string_view uv_stderr);

// The package an error of `source_build_refusal` names.
std::optional<std::string> package_needing_source_build(std::string_view error);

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
