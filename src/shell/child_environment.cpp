/*
 * Copies this process's environment and drops OSTREL_BRIDGE_TOKEN, so a program started with the
 * map does not inherit it.
 */
#include "shell/child_environment.hpp"

#include "infra/environment.hpp"

namespace ostrel::shell {

std::map<std::string, std::string> desktop_program_environment() {
  auto environment = infra::environment_snapshot();
  environment.erase("OSTREL_BRIDGE_TOKEN");
  return environment;
}

}  // namespace ostrel::shell
