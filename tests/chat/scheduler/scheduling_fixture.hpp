#pragma once
// What the scheduling tests share: a fixed wall clock and a local time zone
// eight hours east of UTC (no daylight saving), so local and UTC times differ
// and every expected time is known in advance.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "infra/clock.hpp"

namespace ostrel::chat::test_support {

// 2030-01-01T00:00:00Z, 08:00 local.
inline const infra::SystemTime fixed_now = std::chrono::sys_days(std::chrono::year(2030) / 1 / 1);

class ScopedSchedulingClock {
 public:
  ScopedSchedulingClock() {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    infra::set_clock_for_tests([] { return fixed_now; });
  }
  ~ScopedSchedulingClock() {
    infra::set_clock_for_tests({});
    if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedSchedulingClock(const ScopedSchedulingClock&) = delete;
  ScopedSchedulingClock& operator=(const ScopedSchedulingClock&) = delete;

 private:
  std::optional<std::string> saved_tz_;
};

}  // namespace ostrel::chat::test_support
