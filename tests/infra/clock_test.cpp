// UTC time stamps do not follow the local zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "infra/clock.hpp"

namespace ostrel::infra {
namespace {

TEST(Clock, Rfc3339SecondsAreUtcWhateverTheLocalZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  using namespace std::chrono;
  const SystemTime t = sys_days{year{2026} / 12 / 31} + hours{23} + minutes{59} + seconds{58} + milliseconds{999};
  EXPECT_EQ(rfc3339_utc_seconds(t), "2026-12-31T23:59:58Z");
  EXPECT_EQ(rfc3339_utc_seconds(SystemTime{}), "1970-01-01T00:00:00Z");
  if (saved) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace ostrel::infra
