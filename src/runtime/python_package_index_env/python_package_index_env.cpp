#include "runtime/python_package_index_env/python_package_index_env.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "infra/config/environment.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace {

struct Alias {
  std::string_view name;
  std::array<std::string_view, 3> targets;  // empty entries unused
};

constexpr std::array<Alias, 4> aliases = {{
    {"OSTREL_PIP_INDEX_URL", {"UV_DEFAULT_INDEX", "UV_INDEX_URL", "PIP_INDEX_URL"}},
    {"OSTREL_PIP_EXTRA_INDEX_URL", {"UV_INDEX", "UV_EXTRA_INDEX_URL", "PIP_EXTRA_INDEX_URL"}},
    {"OSTREL_PIP_INDEX_STRATEGY", {"UV_INDEX_STRATEGY", "", ""}},
    {"OSTREL_UV_PYTHON_INSTALL_MIRROR", {"UV_PYTHON_INSTALL_MIRROR", "", ""}},
}};

// Trimmed; a blank value counts as none.
std::optional<std::string> env_value(std::string_view name) {
  auto value = infra::environment_value(name);
  if (!value) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void apply_package_index_env(infra::ProcessSpec& command) {
  // uv's and pip's own variables, in the order they are set.
  constexpr std::array<std::string_view, 8> forwarded = {
      "UV_DEFAULT_INDEX", "UV_INDEX_URL",        "PIP_INDEX_URL",     "UV_INDEX",
      "UV_EXTRA_INDEX_URL", "PIP_EXTRA_INDEX_URL", "UV_INDEX_STRATEGY", "UV_PYTHON_INSTALL_MIRROR"};
  for (auto name : forwarded)
    if (auto value = env_value(name)) command.environment[std::string(name)] = *value;
  for (const auto& alias : aliases) {
    auto value = env_value(alias.name);
    if (!value) continue;
    for (auto target : alias.targets) {
      if (target.empty() || env_value(target)) continue;
      command.environment[std::string(target)] = *value;
    }
  }
}

}  // namespace ostrel::runtime
