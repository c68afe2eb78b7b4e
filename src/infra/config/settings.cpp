/*
 * Settings are read in layers: raw text, then trimmed text, then a number, where unusable input
 * ends as nullopt or the caller's default.
 */
#include "infra/config/settings.hpp"

#include <limits>

#include "infra/config/environment.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {

std::optional<std::string> env_var(std::string_view name) {
  if (auto overridden = remote_env_override(name)) return overridden;
  auto value = environment_value(name);
  // An override has already returned, so this check covers environment text alone: a value that
  // sanitizing would change is dropped, not repaired.
  if (!value || utf8_sanitize(*value) != *value) return std::nullopt;
  return value;
}

std::optional<std::string> non_empty_env_var(std::string_view name) {
  auto value = env_var(name);
  if (!value) return std::nullopt;
  std::string trimmed(trim_whitespace(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::size_t max_concurrent_tasks(std::size_t default_value) {
  auto text = non_empty_env_var("AGENT_MAX_CONCURRENT_TASKS");
  if (!text) return default_value;
  // The limit is the maximum of size_t, so the cast below loses nothing.
  auto value = parse_unsigned_decimal(*text, std::numeric_limits<std::size_t>::max());
  if (!value || *value == 0) return default_value;
  return static_cast<std::size_t>(*value);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  // One sign is dropped: "+5" gives 5, "+" alone is then empty, and "++5" fails at its second
  // plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace ostrel::infra
