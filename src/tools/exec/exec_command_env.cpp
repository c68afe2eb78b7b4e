#include "tools/exec/exec_command_env.hpp"

#include "infra/process/child_environment.hpp"

#include "runtime/host_command_env/host_command_env.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

const std::map<std::string, std::string>& host_command_env() { return runtime::host_command_environment(); }

std::string resolve_exec_command_path(std::string_view command, const fs::path& working_dir,
                                      const ExecEnvSpec& env) {
  std::optional<std::string> search_path;
  if (auto found = env.vars.find("PATH"); found != env.vars.end()) {
    search_path = found->second;
  } else if (auto host = host_command_env().find("PATH"); host != host_command_env().end()) {
    search_path = host->second;
  }
  auto found = runtime::resolve_command_for_env(command, search_path, working_dir);
  return found ? found->string() : std::string(command);
}

void apply_exec_command_env(infra::ProcessSpec& child, const ExecEnvSpec& env) {
  for (const auto& [name, value] : host_command_env()) child.environment[name] = value;
  // A confined run is one without the user's word: only what a program needs of the user's.
  if (child.confinement) infra::keep_unasked_run_variables(child.environment);
  for (const auto& [name, value] : env.vars) child.environment[name] = value;
}

}  // namespace ostrel::tools
