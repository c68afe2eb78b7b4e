/*
 * Screens a caller's environment overrides name by name and builds one ExecEnvSpec from them. The
 * first bad name ends the work with an error, so a spec is handed back whole or not at all, and
 * absent overrides give an empty one. Keys and fingerprints are derived from the finished map.
 */
#include "tools/exec/policy/exec_env_spec.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_short_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::array<std::string_view, 24> kExactNames = {
    "CI",        "PWD",        "TMP",         "HOME",        "HOST",        "LANG",
    "PATH",      "PORT",       "TEMP",        "TERM",        "DEBUG",       "SHELL",
    "TMPDIR",    "WINDIR",     "APPDATA",     "COMSPEC",     "NO_PROXY",    "COLORTERM",
    "HTTP_PROXY", "SYSTEMROOT", "HTTPS_PROXY", "PROGRAMDATA", "USERPROFILE", "LOCALAPPDATA"};

// The array size must equal the number of entries: a spare slot would be an empty prefix, which
// every name begins with.
constexpr std::array<std::string_view, 13> kPrefixes = {
    "AWS_", "CARGO_", "CONDA_", "OSTREL_", "JAVA_", "NODE_", "NPM_CONFIG_",
    "PIP_", "PYENV_", "PYTHON", "RUST_",  "UV_",   "VIRTUAL_ENV"};

}  // namespace

bool is_exec_env_name_allowed(std::string_view name) {
  std::string upper = infra::ascii_uppercase(name);
  if (std::ranges::find(kExactNames, upper) != kExactNames.end()) return true;
  return std::ranges::any_of(kPrefixes, [&](std::string_view prefix) { return upper.starts_with(prefix); });
}

std::expected<ExecEnvSpec, std::string> normalize_exec_env(
    const std::optional<std::map<std::string, std::string>>& env) {
  ExecEnvSpec spec;
  if (!env) return spec;
  for (const auto& [raw_name, value] : *env) {
    std::string name(infra::trim_whitespace(raw_name));
    if (name.empty()) {
      return std::unexpected(std::string("EXEC_ENV_INVALID: environment variable names must be non-empty"));
    }
    if (!is_exec_env_name_allowed(name)) {
      return std::unexpected(fmt::format("EXEC_ENV_NOT_ALLOWED: '{}' is not in the exec env allowlist", name));
    }
    spec.vars.insert_or_assign(name, value);
  }
  for (const auto& [name, value] : spec.vars) {
    spec.keys.push_back(name);
    // Sorted apart from the keys below, because "=" changes the order: UV_X comes before UV_X1,
    // but "UV_X1=" comes before "UV_X=", as '1' is below '='.
    spec.fingerprints.push_back(fmt::format("{}={}", name, short_sha256_hex(value, 16)));
  }
  // The map already holds each name once, in byte order.
  std::ranges::sort(spec.fingerprints);
  return spec;
}

}  // namespace ostrel::tools
