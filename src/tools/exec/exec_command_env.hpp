#pragma once
// The environment and program of every child the exec tool starts. Children
// start from the user's variables without the application's own secrets, with
// the PATH of the host command environment (runtime/host_command_env), then
// the run's screened overrides.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "infra/process/process.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"

namespace ostrel::tools {

// The child environment with the host command environment's PATH; built once.
const std::map<std::string, std::string>& host_command_env();

// The program an exec run starts: the command found on the override "PATH" (or
// the host's), else the command text unchanged. Never fails.
std::string resolve_exec_command_path(std::string_view command, const std::filesystem::path& working_dir,
                                      const ExecEnvSpec& env);

// Gives the child the host command environment (for a confined child, one
// started without the user's word, only the variables a program needs) plus the
// spec's overrides; the child's confinement is set before.
void apply_exec_command_env(infra::ProcessSpec& child, const ExecEnvSpec& env);

}  // namespace ostrel::tools
