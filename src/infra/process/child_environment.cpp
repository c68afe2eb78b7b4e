#include "infra/process/child_environment.hpp"

#include <algorithm>
#include <array>

#include "infra/config/environment.hpp"

namespace ostrel::infra {

bool is_application_secret_variable(std::string_view name) {
  constexpr std::array<std::string_view, 3> kProviderKeys = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY",
                                                             "GEMINI_API_KEY"};
  if (name.starts_with("OSTREL_")) return true;
  if (std::ranges::find(kProviderKeys, name) != kProviderKeys.end()) return true;
  if (!name.starts_with("LLM_") && !name.starts_with("AGENT_")) return false;
  return name.ends_with("_KEY") || name.ends_with("_SECRET") || name.ends_with("_TOKEN") ||
         name.find("PASSWORD") != std::string_view::npos;
}

std::map<std::string, std::string> child_process_environment() {
  auto environment = environment_snapshot();
  std::erase_if(environment, [](const auto& entry) { return is_application_secret_variable(entry.first); });
  return environment;
}

}  // namespace ostrel::infra
