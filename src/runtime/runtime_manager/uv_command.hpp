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
// in its arguments and a private temporary folder, and keeps the network;
// a command that reads only what is installed (`pip check`) runs offline,
// without the network, a certificate store or any index password.
// Building a package from source runs that package's own code, so source
// builds are off (wheels only) but for the packages the user approved by name
// for the thread's current operation; an approved build runs inside the same
// walls and without the index credentials.
//
// A uv child ends with the call the thread runs (`infra::current_call_stop`:
// a stopped turn, the program's exit) and dies with the program; its whole
// process group is killed. A resolution (`pip compile`, the heart of every
// plan) has a time bound, `uv_resolution_time_limit`, past which it is
// stopped with an error that names the bound and the index.
#include <chrono>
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

// How long one resolution may take before it is stopped.
std::chrono::milliseconds uv_resolution_time_limit();

// The error code of a resolution stopped at its time bound.
inline constexpr std::string_view resolution_timed_out_code = "RUNTIME_PLAN_TIMED_OUT";

// While a value lives, the uv children this thread starts may build these
// packages from source, and no other: only after the user said yes to
// building each of them by name. The names are checked package names.
class ApprovedSourceBuilds {
 public:
  explicit ApprovedSourceBuilds(std::vector<std::string> packages);
  ~ApprovedSourceBuilds();
  ApprovedSourceBuilds(const ApprovedSourceBuilds&) = delete;
  ApprovedSourceBuilds& operator=(const ApprovedSourceBuilds&) = delete;

 private:
  std::vector<std::string> packages_;
  const std::vector<std::string>* previous_;
};

// The error code of a package that has no wheel and would have to be built.
inline constexpr std::string_view source_build_refused_code = "RUNTIME_SOURCE_BUILD_REQUIRES_APPROVAL";

// When a failed uv child's error output says it stopped at a package that
// only builds from source: the error text naming that package.
std::optional<std::string> source_build_refusal(std::string_view uv_stderr);

// The package an error of `source_build_refusal` names, when it is a plain
// package name (letters, digits, ".", "_" and "-", starting with a letter or
// digit): nothing else is ever asked about or handed to uv.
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
