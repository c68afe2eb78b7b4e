#pragma once
// The one seam through which the wall clock is read, so tests can inject time.
// Time-outs and intervals use std::chrono::steady_clock directly.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now();

// Milliseconds since the UNIX epoch; 0 when the clock is before the epoch.
std::uint64_t now_unix_millis();
std::uint64_t unix_millis(SystemTime t);

// "2026-12-18T03:04:05Z": whole seconds in UTC, whatever the local zone.
std::string rfc3339_utc_seconds(SystemTime t);

// RFC 3339 at the given offset from UTC (minutes east): "+00:00" for UTC and
// the fractional digits the time needs (none, 3, 6 or 9).
std::string format_rfc3339(SystemTime t, int offset_minutes = 0);

struct Rfc3339Time {
  SystemTime instant;
  int offset_minutes = 0;  // the offset the text was written with
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", "T" in either case or a
// space. The error says what is wrong: "premature end of input", "input
// contains invalid characters", "input is out of range" or "trailing input".
std::expected<Rfc3339Time, std::string> parse_rfc3339(std::string_view text);

// Replaces the wall clock; an empty function restores the real one.
void set_clock_for_tests(std::function<SystemTime()> clock);

}  // namespace ostrel::infra
