#pragma once
// The environment and program of every child the exec tool starts. Children
// start from the host command environment (the user's variables without the
// application's own secrets, with a search path that also covers the usual
// system folders and ~/.local/bin), then the run's screened overrides.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "infra/process/process.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"

namespace ostrel::tools {

// Captured once per process, on first use.
const std::map<std::string, std::string>& host_command_env();

// `path` followed by the well-known tool folders it lacks (duplicates and empty
// entries dropped, order kept).
std::string merge_host_search_path(std::string_view path, const std::optional<std::filesystem::path>& home);

// A bare name searched in `search_path` (relative entries taken from
// `working_dir`); "~/" expanded; other paths returned as they are. None when
// nothing executable is found.
std::optional<std::string> resolve_command_for_env(std::string_view command,
                                                   const std::optional<std::string>& search_path,
                                                   const std::optional<std::filesystem::path>& working_dir);

// The program an exec run starts: the command found on the override "PATH" (or
// the host's), else the command text unchanged. Never fails.
std::string resolve_exec_command_path(std::string_view command, const std::filesystem::path& working_dir,
                                      const ExecEnvSpec& env);

// Gives the child the host command environment plus the spec's overrides.
void apply_exec_command_env(infra::ProcessSpec& child, const ExecEnvSpec& env);

}  // namespace ostrel::tools
