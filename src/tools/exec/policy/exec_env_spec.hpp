#pragma once
// Environment overrides an exec run may pass to its child: screened against a
// fixed allowlist (names compared without regard to ASCII letter case, kept in
// the case the model wrote) and fingerprinted for the approval decision.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tools {

struct ExecEnvSpec {
  std::vector<std::string> keys;          // trimmed names, sorted, unique
  std::vector<std::string> fingerprints;  // "NAME=" + short_sha256_hex(value), sorted
  std::map<std::string, std::string> vars;  // trimmed name -> value as given

  bool operator==(const ExecEnvSpec&) const = default;
};

// Whether an (already trimmed) variable name passes the exec env allowlist.
bool is_exec_env_name_allowed(std::string_view name);

// Fails with "EXEC_ENV_INVALID: ..." for a blank name and
// "EXEC_ENV_NOT_ALLOWED: '<name>' is not in the exec env allowlist" otherwise.
std::expected<ExecEnvSpec, std::string> normalize_exec_env(
    const std::optional<std::map<std::string, std::string>>& env);

}  // namespace ostrel::tools
