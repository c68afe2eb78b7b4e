#pragma once
// Starting a background process and stopping every process of a session.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infra/process/process.hpp"
#include "tools/exec/managed_process.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"

namespace ostrel::tools {

// What the record of a new background process keeps of its run.
struct ManagedExecProcessStart {
  std::string session_id;
  std::string command;  // trimmed, before its program path is resolved
  std::vector<std::string> args;
  std::string cwd_ref;
  std::string cwd;
  std::vector<ExecPublishedPathHandle> published_handles;
  std::vector<std::string> env_keys;
  std::shared_ptr<CapturedExecOutput> stdout_capture;
  std::shared_ptr<CapturedExecOutput> stderr_capture;
};

// Spawns `spec` with stdin piped and the output going to `output`, gives it a
// new process id, puts it in the table and records it in the registry.
// "EXEC_SPAWN_FAILED: failed to start '{command}': {reason}" when it cannot
// start. When the registry cannot record it, the child is stopped and taken
// out of the table again and the registry's error is returned, so no process
// runs that nobody was told about.
std::expected<ManagedExecProcessPtr, std::string> start_managed_process(ExecRuntimeState& state,
                                                                        ManagedExecProcessStart start,
                                                                        infra::ProcessSpec spec,
                                                                        infra::ChildOutputHandlers output);

// A prepared and approved background run.
struct ExecBackgroundRun {
  std::string session_id;
  std::string request_id;
  std::string tool_call_id;
  std::string command;  // trimmed
  std::vector<std::string> args;
  std::string cwd_ref;
  std::filesystem::path cwd_path;
  std::vector<ExecPublishedPathHandle> output_handles;
  ExecEnvSpec env;
  // A run approved without the user: its walls, and the private temporary
  // folder, kept while the process lives.
  std::optional<infra::ProcessConfinement> confinement;
  std::shared_ptr<const void> keep_alive;
};

// Creates the run's empty stdout and stderr files under `session_dir`, starts
// the program (resolved on the run's search path, with the host command
// environment and the run's overrides) with both streams going to their file
// and capture, and records it as `start_managed_process` does. Failures of the
// stream files end the start before anything is spawned.
std::expected<ManagedExecProcessPtr, std::string> start_background_command(ExecRuntimeState& state,
                                                                           const std::filesystem::path& session_dir,
                                                                           const ExecBackgroundRun& run);

// Stops each of the session's processes (the first failure ends it with its
// text, nothing removed or forgotten), then takes them out of the table and
// forgets the session's registry records. The larger of the two counts.
std::expected<std::size_t, std::string> stop_exec_processes_for_session(ExecRuntimeState& state,
                                                                        const std::string& session_id);

// The second half of the exit (after `begin_stopping_all_processes`): waits
// for the killed groups until `deadline` and records every live process in
// the registry as it ended, so the next start finds none still "running".
// True when all ended and were recorded.
bool stop_exec_processes_for_exit(ExecRuntimeState& state, infra::Deadline deadline);

}  // namespace ostrel::tools
