#pragma once
// Settings readers. A setting is looked up in the remote override map first
// (only the eleven overridable names can be there), then in the captured
// process environment. Nothing is cached: an override pushed later takes
// effect at the next read. Numeric settings are read where they are used, and
// an invalid value gives the caller's default.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// The override text, else the environment value; none when unset or not valid UTF-8.
std::optional<std::string> env_var(std::string_view name);

// env_var trimmed of Unicode white space; none when nothing is left.
std::optional<std::string> non_empty_env_var(std::string_view name);

// AGENT_MAX_CONCURRENT_TASKS as a decimal integer; missing, malformed,
// overflowing or 0 gives `default_value`. No upper bound.
std::size_t max_concurrent_tasks(std::size_t default_value);

// Decimal digits with at most one leading "+", nothing else (no blanks, no
// sign "-"), at most `max`; none otherwise. 0 is accepted here.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace ostrel::infra
