#pragma once
// The one seam through which the wall clock is read, so tests can inject time.
// Time-outs and intervals use std::chrono::steady_clock directly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ostrel::infra {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now();

// Milliseconds since the UNIX epoch; 0 when the clock is before the epoch.
std::uint64_t now_unix_millis();
std::uint64_t unix_millis(SystemTime t);

// "2026-12-18T03:04:05Z": whole seconds in UTC, whatever the local zone.
std::string rfc3339_utc_seconds(SystemTime t);

// Replaces the wall clock; an empty function restores the real one.
void set_clock_for_tests(std::function<SystemTime()> clock);

}  // namespace ostrel::infra
