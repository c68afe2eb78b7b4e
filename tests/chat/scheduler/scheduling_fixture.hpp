#pragma once
// What the scheduling tests share: a fixed wall clock and a local time zone
// eight hours east of UTC (no daylight saving), so local and UTC times differ
// and every expected time is known in advance.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// A time zone and a wall clock the test moves by hand (`set`), both restored after.
class ScopedZoneClock {
 public:
  ScopedZoneClock(const char* zone, infra::SystemTime start) : now_(std::make_shared<infra::SystemTime>(start)) {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
    infra::set_clock_for_tests([now = now_] { return *now; });
  }
  ~ScopedZoneClock() {
    infra::set_clock_for_tests({});
    if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedZoneClock(const ScopedZoneClock&) = delete;
  ScopedZoneClock& operator=(const ScopedZoneClock&) = delete;

  // Not while another thread reads the clock.
  void set(infra::SystemTime now) { *now_ = now; }
  void advance(std::chrono::milliseconds by) { *now_ += by; }
  infra::SystemTime now() const { return *now_; }

 private:
  std::shared_ptr<infra::SystemTime> now_;
  std::optional<std::string> saved_tz_;
};

// An RFC 3339 text as an instant (the test's own inputs: a bad one throws).
inline infra::SystemTime at(std::string_view text) { return infra::parse_rfc3339(text).value().instant; }

}  // namespace ostrel::chat::test_support
