#pragma once
// The local time zone with its rules (the zone `TZ` names, a POSIX rule text
// such as "CST-8" included, else the system's own zone), read afresh at each
// call as the C library does. An unreadable zone counts as UTC.
#include <chrono>
#include <memory>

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

// The zone read once, for one pass over many instants: the period found last
// (its offset and the instants it covers) answers again while the instants
// stay inside it, so a pass over sessions of a few months asks the zone rules
// a few times instead of once per session.
class LocalOffsets {
 public:
  LocalOffsets();
  ~LocalOffsets();
  LocalOffsets(const LocalOffsets&) = delete;
  LocalOffsets& operator=(const LocalOffsets&) = delete;

  std::chrono::seconds at(std::chrono::sys_seconds instant);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel::infra
