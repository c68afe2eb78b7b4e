#pragma once
// Readers of the numeric and boolean LLM settings. Each reads through the
// remote-configuration override first, then the captured environment, at
// every call (nothing is cached). Limits fail with the exact invalid-value
// text; the stream intervals never fail and fall back to their defaults with
// an "api.stream_config" warning.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

// A setting name with an optional alias read when the name is absent or blank.
struct SettingNames {
  std::string_view name;
  std::optional<std::string_view> alias;
};

// Decimal with an optional leading "+", at most 4294967295; fails with
// "Invalid {label} value in {name}: {value}" naming the setting that was used.
std::expected<std::uint32_t, std::string> parse_u32_env(SettingNames names, std::uint32_t default_value,
                                                        std::string_view label);

// "1", "true", "yes", "on" / "0", "false", "no", "off" in any letter case.
std::expected<bool, std::string> parse_bool_env(std::string_view name, bool default_value, std::string_view label);

// A valid value clamped to min..max; an invalid one gives the default,
// unclamped, with a warning.
std::uint64_t parse_clamped_u64_env(SettingNames names, std::uint64_t default_value, std::uint64_t min,
                                    std::uint64_t max, std::string_view label);

// LLM_STREAM_PROGRESS_HEARTBEAT_INTERVAL_SECS: default 15, kept within 5..60.
std::chrono::seconds stream_progress_heartbeat_interval();

// The idle time-outs of a streamed step before its first chunk (default 90,
// 30..600) and between later chunks (default 1200, 60..3600).
std::chrono::seconds initial_stream_chunk_timeout();
std::chrono::seconds followup_stream_chunk_timeout();

}  // namespace ostrel::llm
