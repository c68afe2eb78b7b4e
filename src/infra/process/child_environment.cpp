#include "infra/process/child_environment.hpp"

#include "infra/config/environment.hpp"

namespace ostrel::infra {

std::map<std::string, std::string> desktop_program_environment() {
  auto environment = infra::environment_snapshot();
  environment.erase("OSTREL_BRIDGE_TOKEN");
  return environment;
}

}  // namespace ostrel::infra
