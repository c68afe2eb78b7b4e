#pragma once
// Times as the files tool shows them, and the module's wall-clock reading.
#include <chrono>
#include <cstdint>
#include <string>

namespace ostrel::tools {

// Seconds since the Unix epoch (a time before it counts as 0; a caller drops
// the fraction) in UTC as
// "%Y-%m-%d %H:%M:%S", no zone suffix; a time after 31 December 262143 is
// written as the decimal number of seconds instead. Never fails.
std::string format_time(std::chrono::sys_seconds time);

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t now_millis();

}  // namespace ostrel::tools
