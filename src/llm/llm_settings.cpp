/*
 * Turns text settings into typed values in two steps: a shared reader finds the first non-blank
 * text and remembers which name supplied it, then a parser converts it. The parsers differ in how
 * they treat bad text: two hand the caller an error, while the clamping one logs a warning and
 * carries on with its default. The three interval functions at the end are that clamping parser
 * with fixed names, defaults and bounds.
 */
#include "llm/llm_settings.hpp"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "infra/config/settings.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

// The name travels with the value so that an error can name the alias when the alias supplied the
// text. It is a view, so the caller's characters must outlive it.
struct RawSetting {
  std::string_view name;
  std::string value;  // trimmed, never blank
};

std::optional<RawSetting> read_trimmed(std::string_view name) {
  auto value = infra::env_var(name);
  if (!value) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(*value));
  if (trimmed.empty()) return std::nullopt;
  return RawSetting{name, std::move(trimmed)};
}

// The alias is tried only when the primary name is unset or blank. A primary holding bad text
// still wins: with "abc" there and "60" in the alias, parsing fails and the 60 is never looked at.
std::optional<RawSetting> read_first(SettingNames names) {
  if (auto primary = read_trimmed(names.name)) return primary;
  if (names.alias) return read_trimmed(*names.alias);
  return std::nullopt;
}

std::string invalid_value_error(std::string_view label, std::string_view name, std::string_view value) {
  return fmt::format("Invalid {} value in {}: {}", label, name, value);
}

void warn_invalid_stream_setting(std::string_view label, const std::string& error, std::uint64_t default_value) {
  infra::log_event("WARN", "api.stream_config",
                   {{"label", label},
                    {"status", "invalid_env_fallback"},
                    {"reason", infra::truncate_value(error, 160)},
                    {"default", default_value}});
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_u32_env(SettingNames names, std::uint32_t default_value,
                                                        std::string_view label) {
  auto raw = read_first(names);
  if (!raw) return default_value;
  auto value = infra::parse_unsigned_decimal(raw->value, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::unexpected(invalid_value_error(label, raw->name, raw->value));
  // The parser's upper limit is the 32-bit maximum, so this narrowing loses nothing.
  return static_cast<std::uint32_t>(*value);
}

std::expected<bool, std::string> parse_bool_env(std::string_view name, bool default_value, std::string_view label) {
  auto raw = read_trimmed(name);
  if (!raw) return default_value;
  const std::string word = infra::ascii_lowercase(raw->value);
  for (std::string_view yes : {"1", "true", "yes", "on"}) {
    if (word == yes) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off"}) {
    if (word == no) return false;
  }
  return std::unexpected(invalid_value_error(label, name, raw->value));
}

std::uint64_t parse_clamped_u64_env(SettingNames names, std::uint64_t default_value, std::uint64_t min,
                                    std::uint64_t max, std::string_view label) {
  auto raw = read_first(names);
  if (!raw) return default_value;
  // A number above the 32-bit maximum counts as invalid here, so it gives the default and not
  // `max`.
  auto value = infra::parse_unsigned_decimal(raw->value, std::numeric_limits<std::uint32_t>::max());
  if (!value) {
    warn_invalid_stream_setting(label, invalid_value_error(label, raw->name, raw->value), default_value);
    return default_value;
  }
  // With bounds 5 and 60, a setting of 2 becomes 5 and 100 becomes 60, without a warning.
  // std::clamp needs `min` to be no greater than `max`.
  return std::clamp(*value, min, max);
}

std::chrono::seconds stream_progress_heartbeat_interval() {
  return std::chrono::seconds(parse_clamped_u64_env({"LLM_STREAM_PROGRESS_HEARTBEAT_INTERVAL_SECS", std::nullopt},
                                                    15, 5, 60, "stream progress heartbeat interval seconds"));
}

std::chrono::seconds initial_stream_chunk_timeout() {
  return std::chrono::seconds(parse_clamped_u64_env(
      {"LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS", "INITIAL_STREAM_CHUNK_TIMEOUT_SECS"}, 90, 30, 600,
      "initial stream chunk timeout seconds"));
}

std::chrono::seconds followup_stream_chunk_timeout() {
  return std::chrono::seconds(parse_clamped_u64_env(
      {"LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS"}, 1200, 60, 3600,
      "followup stream chunk timeout seconds"));
}

}  // namespace ostrel::llm
