// UTC time stamps do not follow the local zone; RFC 3339 read and written at
// any offset with the fractional digits a time needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "infra/clock.hpp"

namespace ostrel::infra {
namespace {

TEST(Clock, Rfc3339SecondsAreUtcWhateverTheLocalZone) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string previous = saved ? saved : "";
  // Tokyo is nine hours ahead, so a stamp that followed the local zone would read
  // 2027-01-01T08:59:58.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  using namespace std::chrono;
  const SystemTime t = sys_days{year{2026} / 12 / 31} + hours{23} + minutes{59} + seconds{58} + milliseconds{999};
  // The 999 ms are cut off; rounding up would carry into the next year.
  EXPECT_EQ(rfc3339_utc_seconds(t), "2026-12-31T23:59:58Z");
  EXPECT_EQ(rfc3339_utc_seconds(SystemTime{}), "1970-01-01T00:00:00Z");
  // The pointer is tested, not the text, so a TZ that was set but empty is not confused with one
  // that was unset.
  if (saved) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(Clock, Rfc3339RoundTripsAtItsOwnOffset) {
  // A lower-case t or a blank is accepted but written as T, and Z becomes +00:00. Fractions are
  // written with three, six or nine digits, so .5 becomes .500.
  for (const auto& [given, written] : std::vector<std::pair<std::string, std::string>>{
           {"2025-06-01T09:00:00Z", "2025-06-01T09:00:00+00:00"},
           {"2025-06-01t09:00:00.5+05:30", "2025-06-01T09:00:00.500+05:30"},
           {"2025-06-01 09:00:00.000001-02:00", "2025-06-01T09:00:00.000001-02:00"},
           {"2025-06-01T09:00:00.123456789Z", "2025-06-01T09:00:00.123456789+00:00"},
       }) {
    auto parsed = parse_rfc3339(given);
    ASSERT_TRUE(parsed) << given << ": " << parsed.error();
    EXPECT_EQ(format_rfc3339(parsed->instant, parsed->offset_minutes), written) << given;
  }
  // Without an offset argument the instant is written in UTC: 09:00 at +08:00 is 01:00.
  EXPECT_EQ(format_rfc3339(parse_rfc3339("2025-06-01T09:00:00+08:00")->instant), "2025-06-01T01:00:00+00:00");
  for (const auto& [given, error] : std::vector<std::pair<std::string, std::string>>{
           {"2025-06-01T09:00:00", "premature end of input"},
           {"2025-06-01T09:00:00.Z", "input contains invalid characters"},
           {"2025-06-01T09:00:00+24:00", "input is out of range"},
           {"2025-06-01T09:00:00Zx", "trailing input"}}) {
    auto parsed = parse_rfc3339(given);
    // Input accepted by mistake yields "parsed", which matches none of the expected errors.
    EXPECT_EQ(parsed ? "parsed" : parsed.error(), error) << given;
  }
}

}  // namespace
}  // namespace ostrel::infra
