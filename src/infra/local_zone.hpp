#pragma once
// The local time zone with its rules (the zone `TZ` names, a POSIX rule text
// such as "CST-8" included, else the system's own zone), read afresh at each
// call as the C library does. An unreadable zone counts as UTC.
#include <chrono>

namespace ostrel::infra {

// The zone's offset from UTC in force at `instant`.
std::chrono::seconds local_utc_offset(std::chrono::sys_seconds instant);

// What a local wall-clock time (seconds since the local epoch) maps to.
struct LocalTimeLookup {
  enum class Kind { unique, ambiguous, nonexistent };
  Kind kind = Kind::unique;
  std::chrono::sys_seconds first{};   // unique, or the earlier of two
  std::chrono::sys_seconds second{};  // the later one when ambiguous
};

LocalTimeLookup lookup_local_time(std::chrono::seconds local_since_epoch);

}  // namespace ostrel::infra
