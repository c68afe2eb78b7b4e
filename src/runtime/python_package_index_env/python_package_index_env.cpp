#include "runtime/python_package_index_env/python_package_index_env.hpp"

#include <stdlib.h>

#include <array>
#include <functional>

#include "infra/config/environment.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace {

// The eight targets, in the order of the alias table.
constexpr std::array<std::string_view, 8> forwarded_targets = {
    "UV_DEFAULT_INDEX", "UV_INDEX_URL",        "PIP_INDEX_URL",     "UV_INDEX",
    "UV_EXTRA_INDEX_URL", "PIP_EXTRA_INDEX_URL", "UV_INDEX_STRATEGY", "UV_PYTHON_INSTALL_MIRROR"};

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

using Reader = std::function<std::optional<std::string>(std::string_view)>;

std::optional<std::string> cleaned(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const std::string text = infra::utf8_sanitize(*raw);
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::pair<std::string, std::string>> resolve_with(const Reader& read) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& alias : aliases) {
    auto value = cleaned(read(alias.name));
    if (!value) continue;
    for (auto target : alias.targets)
      if (!target.empty() && !cleaned(read(target))) pairs.emplace_back(std::string(target), *value);
  }
  return pairs;
}

std::optional<std::string> live_environment(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> env_value(std::string_view name) { return cleaned(infra::environment_value(name)); }

std::vector<std::pair<std::string, std::string>> resolved_alias_target_values() {
  return resolve_with([](std::string_view name) { return infra::environment_value(name); });
}

std::size_t initialize_python_package_index_env_aliases() {
  const auto pairs = resolve_with(live_environment);
  for (const auto& [name, value] : pairs) ::setenv(name.c_str(), value.c_str(), 1);
  return pairs.size();
}

void apply_package_index_env(infra::ProcessSpec& command) {
  for (auto name : forwarded_targets)
    if (auto value = env_value(name)) command.environment[std::string(name)] = *value;
  for (auto& [name, value] : resolved_alias_target_values()) command.environment[name] = value;
}

std::string without_url_credentials(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (auto scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", from)) {
    const std::size_t authority = scheme + 3;
    std::size_t end = text.find_first_of("/?# \t\n,", authority);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    out.append(text.substr(from, authority - from));
    from = at != std::string_view::npos && at >= authority && at < end ? at + 1 : authority;
  }
  out.append(text.substr(from));
  return out;
}

void remove_package_index_credentials(std::map<std::string, std::string>& environment, bool source_builds) {
  for (auto& [name, value] : environment) {
    const bool pip = name.starts_with("PIP_");
    const bool uv = name.starts_with("UV_") && name.find("INDEX") != std::string::npos;
    if (pip || (source_builds && (uv || name == "UV_FIND_LINKS"))) value = without_url_credentials(value);
  }
  if (!source_builds) return;
  std::erase_if(environment, [](const auto& entry) {
    const std::string& name = entry.first;
    return name.starts_with("UV_INDEX_") && (name.ends_with("_USERNAME") || name.ends_with("_PASSWORD"));
  });
  environment["UV_KEYRING_PROVIDER"] = "disabled";
}

}  // namespace ostrel::runtime
