#pragma once
// The application log: one text file in the user-data root ("app.log", or
// "support.log" under the support profile), rotated by local day and by size
// into `logs/`, archives purged after a retention period. Every line is
// filtered by the active profile and redacted before it is written; the logger
// never reports a failure and writes nowhere but its file. Any thread may log.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "infra/text/json.hpp"

namespace ostrel::infra {

enum class LogProfile { release, support, debug };

// Trims white space, lower-cases ASCII letters, then accepts exactly
// "release", "support" or "debug".
std::optional<LogProfile> parse_log_profile(std::string_view text);
std::string_view log_profile_name(LogProfile p);

// The active profile (a runtime profile whose time is up falls back to release).
LogProfile current_log_profile();

// Replaces the active profile; with a ttl of at least one minute it falls back
// to release once that many minutes have passed, otherwise it stays until set again.
std::expected<void, std::string> set_runtime_log_profile(LogProfile p, std::optional<std::uint64_t> ttl_minutes);

// A structured event: `fields` is a JSON object of named values (anything else
// counts as no fields). Outside debug only known events and fields are written.
void log_event(std::string_view level, std::string_view event, Json fields);

// A free-text line, by convention starting with its area in brackets ("[session] ...").
void log_text(std::string_view level, std::string_view text);

// Whether a free-text line at `level` is written under the active profile
// (the release profile writes only WARN and ERROR lines). Work done only for
// such a line is skipped when it is not.
bool log_text_written(std::string_view level);

// Formats only when the line is written.
template <typename... Args>
void log_args(std::string_view level, fmt::format_string<Args...> f, Args&&... args) {
  if (!log_text_written(level)) return;
  log_text(level, fmt::format(f, std::forward<Args>(args)...));
}

// 16 lower-case hexadecimal digits: the first 8 bytes of the SHA-256 of the text.
// Identifiers are logged this way, never in clear.
std::string hash_identifier(std::string_view text);

// The first `max_chars` characters; "...[truncated]" is appended when the text was longer.
// The user's remembered credentials are redacted first, so a cut never leaves part of one.
std::string truncate_value(std::string_view text, std::size_t max_chars);

// Reads the OSTREL_LOG_* settings (profile, file size, retention) from the
// environment map again. Start-up calls it once the .env file is applied: the
// first line is logged before, under the settings of the process environment.
void reload_log_settings_from_environment();

// IPC command bodies.
std::expected<Json, std::string> get_log_profile_impl();
std::expected<Json, std::string> set_log_profile_impl(std::string_view profile, std::optional<std::uint64_t> ttl_minutes);
std::expected<Json, std::string> log_client_warn_event_impl(std::string_view event_name, const Json& fields);

// Test hook: forgets the lazily created state, so the next call reads the
// OSTREL_LOG_* settings afresh.
void reset_log_state_for_tests();

}  // namespace ostrel::infra
