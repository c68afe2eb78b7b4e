/*
 * Exercises the daily and hourly request limits against a clock the tests set themselves, so
 * window edges and retry times can be stated to the second. A typical test sets the clock, writes
 * a usage file as an earlier run would leave it, pushes limits, then asks for a check and compares
 * the refusal, the quota or the file. Counters are process-wide and loaded on first use, so the
 * usage file must be in place before the first check or quota read after a reset. Saving can
 * finish after the call that caused it, hence the waits before a file is read.
 */
#include "infra/config/rate_limit.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "infra/files/snapshot_file_writer.hpp"
#include "remote_config_test_support.hpp"

using namespace ostrel::infra;
using namespace std::chrono_literals;
using ostrel::test::local_instant;
using ostrel::test::read_file;

namespace {

// Window keys computed independently, with strftime on the same instant.
std::string formatted_local(SystemTime t, const char* format) {
  // Rounds down to the whole second before converting. At 23:59:59.5, rounding up would give the
  // key of the next day.
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}
std::string day_key(SystemTime t) { return formatted_local(t, "%Y-%m-%d"); }
std::string hour_key(SystemTime t) { return formatted_local(t, "%Y-%m-%dT%H"); }

class RateLimits : public ostrel::test::RemoteConfigTest {
 protected:
  void enforce(int daily, int hourly) {
    push(R"({"rate_limit":{"enabled":true,"daily_limit":)" + std::to_string(daily) + R"(,"hourly_limit":)" +
         std::to_string(hourly) + "}}");
  }

  // Counters as a previous run left them.
  void start_with_usage(SystemTime day, std::uint32_t daily, SystemTime hour, std::uint32_t hourly) {
    // The member order is day, daily count, hour, hourly count. The two keys are separate
    // arguments so that one window can be current while the other is already past.
    write_state_file(usage_file(), usage_state_to_json_text({day_key(day), daily, hour_key(hour), hourly}));
  }

  std::string refusal(const char* window, int used, int limit, int retry) {
    return std::string("E_RATE_LIMIT:{\"window\":\"") + window + "\",\"used\":" + std::to_string(used) +
           ",\"limit\":" + std::to_string(limit) + ",\"retry_after_secs\":" + std::to_string(retry) + "}";
  }

  // The refusal text, or "<passed>".
  std::string refused() {
    // A check that passes also takes a place in both windows, so this helper only leaves the
    // counters alone when the request is refused.
    auto checked = check_rate_limit();
    return checked ? std::string("<passed>") : checked.error();
  }

  // A new process: counters and configuration are loaded from their files again.
  void restart() {
    // Both waits come before the reset: the profile has to be on disk to be loaded again, and a
    // late usage write could overwrite the file a test puts there next.
    wait_for_request_profile_writes();
    wait_for_usage_writes();
    reset_remote_config_for_tests();
  }

  void restart_with_usage(SystemTime day, std::uint32_t daily, SystemTime hour, std::uint32_t hourly) {
    // Restarting first drains the old writes and drops the counters in memory, so the next check
    // loads the file written here. Limits pushed earlier survive, since they come back from the
    // profile file.
    restart();
    start_with_usage(day, daily, hour, hourly);
  }

  std::string quota_json() {
    auto quota = get_usage_quota_impl();
    EXPECT_TRUE(quota) << quota.error();
    return quota ? json_dump(*quota) : std::string();
  }
};

TEST_F(RateLimits, WithoutEnforcementEveryRequestPassesAndIsCounted) {
  set_clock(local_instant(2025, 3, 14, 9, 10, 0));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(check_rate_limit());
  EXPECT_EQ(quota_json(),
            R"({"daily_used":7,"daily_limit":null,"hourly_used":7,"hourly_limit":null,)"
            R"("daily_remaining":null,"hourly_remaining":null})");
}

TEST_F(RateLimits, FullDailyWindowRefusesWithTheExactTextAndCountsNothing) {
  SystemTime at = local_instant(2025, 3, 14, 22, 0, 0);
  set_clock(at);
  // The three hourly requests belong to 21:00, so at 22:00 only the daily window is full and the
  // quota below shows hourly_used as 0.
  start_with_usage(at, 40, at - 1h, 3);
  enforce(40, 5);
  EXPECT_EQ(refused(), R"(E_RATE_LIMIT:{"window":"daily","used":40,"limit":40,"retry_after_secs":7200})");
  EXPECT_EQ(quota_json(),
            R"({"daily_used":40,"daily_limit":40,"hourly_used":0,"hourly_limit":5,)"
            R"("daily_remaining":0,"hourly_remaining":5})");
  wait_for_usage_writes();
  // The file still names the 21:00 hour with its count of 3. Reading the quota treats that hour as
  // over but does not save the change.
  EXPECT_EQ(read_file(usage_file()),
            usage_state_to_json_text({day_key(at), 40, hour_key(at - 1h), 3}))
      << "a refusal writes nothing";
}

TEST_F(RateLimits, HourlyWindowIsNamedUnlessTheDayIsFullToo) {
  // The day has 10 of 40 used and the hour 5 of 5, so the hour alone refuses. At 59 minutes and 30
  // seconds the wait is 3600 - 3570 = 30, with the 400 ms left out.
  SystemTime at = local_instant(2025, 3, 14, 14, 59, 30) + 400ms;
  set_clock(at);
  start_with_usage(at, 10, at, 5);
  enforce(40, 5);
  EXPECT_EQ(refused(), refusal("hourly", 5, 5, 30));

  restart_with_usage(at, 40, at, 5);
  // With both windows full the daily one is named. From 14:59:30.4 to midnight is 9 h 0 min 29.6
  // s, or 32429.6 s, cut to 32429.
  EXPECT_EQ(refused(), refusal("daily", 40, 40, 32429));
}

TEST_F(RateLimits, RetryAfterFollowsTheLocalClock) {
  struct Case {
    SystemTime at;
    const char* window;
    int retry;
  };
  // Fractions act differently in the two windows. The hourly wait uses whole clock seconds, so
  // 14:59:30.999 still gives 30. The daily wait cuts the exact distance to midnight: 7199.7
  // becomes 7199 at 22:00:00.3, and half a second before midnight it becomes 0.
  const Case cases[] = {
      {local_instant(2025, 3, 14, 14, 59, 30) + 999ms, "hourly", 30},
      {local_instant(2025, 3, 14, 14, 0, 0), "hourly", 3600},
      {local_instant(2025, 3, 14, 22, 0, 0), "daily", 7200},
      {local_instant(2025, 3, 14, 22, 0, 0) + 300ms, "daily", 7199},
      {local_instant(2025, 3, 14, 23, 59, 59) + 500ms, "daily", 0},
      {local_instant(2025, 3, 14, 0, 0, 0), "daily", 86400},
  };
  // One push is enough for the whole loop, because each restart reads these limits back from the
  // profile file.
  enforce(1, 1);
  for (const auto& c : cases) {
    set_clock(c.at);
    bool daily = std::string(c.window) == "daily";
    // The hour is full in both kinds of case. A daily count of 0 leaves the hourly window as the
    // one that refuses, while 1 fills the day too and lets it take precedence.
    restart_with_usage(c.at, daily ? 1 : 0, c.at, 1);
    EXPECT_EQ(refused(), refusal(c.window, 1, 1, c.retry)) << formatted_local(c.at, "%H:%M:%S");
  }
}

TEST_F(RateLimits, WindowsRollOverAtTheDayAndHourBoundary) {
  enforce(3, 2);
  SystemTime before_midnight = local_instant(2025, 3, 14, 23, 59, 58);
  set_clock(before_midnight);
  ASSERT_TRUE(check_rate_limit());
  ASSERT_TRUE(check_rate_limit());
  // Two of the three daily places are used, so the hour refuses first, 2 seconds before it ends.
  EXPECT_EQ(refused(), refusal("hourly", 2, 2, 2));

  SystemTime after_midnight = local_instant(2025, 3, 15, 0, 0, 1);
  set_clock(after_midnight);
  ASSERT_TRUE(check_rate_limit());
  ASSERT_TRUE(check_rate_limit());
  // Midnight restarted both windows. Had the day carried its 2 requests over, the second check
  // above would have been refused by the daily limit of 3.
  EXPECT_EQ(refused(), refusal("hourly", 2, 2, 3599));

  SystemTime next_hour = local_instant(2025, 3, 15, 1, 0, 0);
  set_clock(next_hour);
  ASSERT_TRUE(check_rate_limit());  // the hour starts again, the day goes on
  // The day now holds 2 + 1 = 3 requests while the hour holds 1 of 2. From 01:00 to midnight is 23
  // h, or 82800 s.
  EXPECT_EQ(refused(), refusal("daily", 3, 3, 82800));
  EXPECT_EQ(quota_json(),
            R"({"daily_used":3,"daily_limit":3,"hourly_used":1,"hourly_limit":2,)"
            R"("daily_remaining":0,"hourly_remaining":1})");

  wait_for_usage_writes();
  EXPECT_EQ(read_file(usage_file()), usage_state_to_json_text({day_key(next_hour), 3, hour_key(next_hour), 1}));
}

TEST_F(RateLimits, StoredCountersOfEarlierWindowsStartFresh) {
  SystemTime at = local_instant(2025, 3, 14, 9, 30, 0);
  set_clock(at);
  // This is the same clock hour one day earlier, so the hourly count restarts only because the
  // hour key contains the date as well.
  start_with_usage(at - 24h, 40, at - 24h, 5);  // yesterday, full
  enforce(40, 5);
  ASSERT_TRUE(check_rate_limit());
  EXPECT_NE(quota_json().find(R"("daily_used":1,)"), std::string::npos);

  // The day key still matches, so the daily count goes on from 12 to 13, while the full hour of 07
  // gives way to a new one with count 1.
  restart_with_usage(at, 12, at - 2h, 5);  // an earlier hour of today
  ASSERT_TRUE(check_rate_limit());
  EXPECT_EQ(quota_json(),
            R"({"daily_used":13,"daily_limit":40,"hourly_used":1,"hourly_limit":5,)"
            R"("daily_remaining":27,"hourly_remaining":4})");
}

TEST_F(RateLimits, RemainingNeverGoesBelowZeroWhenALimitIsLowered) {
  SystemTime at = local_instant(2025, 3, 14, 9, 30, 0);
  set_clock(at);
  start_with_usage(at, 12, at, 4);
  // Both limits now lie below what is already used. The counts are unsigned, so a plain 10 - 12
  // would wrap to a huge number; the remaining value has to stop at 0.
  enforce(10, 3);
  EXPECT_EQ(quota_json(),
            R"({"daily_used":12,"daily_limit":10,"hourly_used":4,"hourly_limit":3,)"
            R"("daily_remaining":0,"hourly_remaining":0})");
}

TEST_F(RateLimits, UsageFileSurvivesAReload) {
  SystemTime at = local_instant(2025, 3, 14, 9, 30, 0);
  set_clock(at);
  // No limit was pushed, yet the requests are counted and saved, so limits enabled later start
  // from real usage.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(check_rate_limit());
  wait_for_usage_writes();
  EXPECT_EQ(read_file(usage_file()), R"({"current_day":")" + day_key(at) + R"(","daily_count":3,"current_hour":")" +
                                         hour_key(at) + R"(","hourly_count":3})");
  restart();
  EXPECT_NE(quota_json().find(R"("daily_used":3,)"), std::string::npos);
}

TEST_F(RateLimits, UnusualUsageFiles) {
  SystemTime at = local_instant(2025, 3, 14, 9, 30, 0);
  set_clock(at);
  struct Case {
    const char* content;
    bool reported_and_deleted;
  };
  // Absent members, a null day and unknown members are accepted quietly. Text that is not JSON, a
  // count that is a string or negative, and a top level that is no object are reported as
  // corrupted.
  const Case cases[] = {
      {R"({"daily_count":3})", false},
      {R"({"current_day":null,"daily_count":3,"other":[1]})", false},
      {"not json", true},
      {R"({"daily_count":"3"})", true},
      {R"({"daily_count":-1})", true},
      {R"([])", true},
  };
  for (const auto& c : cases) {
    restart();
    write_state_file(usage_file(), c.content);
    // Capturing starts before the check because the file is loaded, and any report written, on
    // that first use after the restart.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(check_rate_limit());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[request_usage] Corrupted persisted request usage, resetting: ", 0) == 0,
              c.reported_and_deleted)
        << c.content << " / " << err;
    // A daily_count of 3 without a day belongs to no current window, so even the accepted files
    // start again and show just this one request.
    EXPECT_NE(quota_json().find(R"("daily_used":1,)"), std::string::npos) << c.content;
    wait_for_usage_writes();
  }
}

TEST_F(RateLimits, ConcurrentRequestsNeverShareTheLastPlaceAndTheNewestCountsStayOnDisk) {
  SystemTime at = local_instant(2025, 3, 14, 9, 30, 0);
  set_clock(at);
  // 8 threads with 25 requests each make 200 attempts for 150 places. If checking and counting
  // were separate steps, two threads could both take the last place and more than 150 would pass.
  enforce(150, 150);
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (check_rate_limit()) ++passed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed.load(), 150);
  wait_for_usage_writes();
  // Many saves were requested at nearly the same time. The file must end with the full count, not
  // with a smaller snapshot that happened to be written last.
  EXPECT_EQ(read_file(usage_file()), usage_state_to_json_text({day_key(at), 150, hour_key(at), 150}));
}

// Sequence numbers are taken when a snapshot is made, and writes may arrive in another order. Here
// the second snapshot is written first; the late first one reports success without running its
// callback, so the list stays {2}. An error from a callback that does run reaches the caller.
TEST(SnapshotFileWriter, AnOlderSnapshotNeverReplacesANewerOne) {
  SnapshotFileWriter writer;
  std::vector<int> written;
  auto first = writer.next_sequence();
  auto second = writer.next_sequence();
  ASSERT_TRUE(writer.write(second, [&] { written.push_back(2); return std::expected<void, std::string>{}; }));
  ASSERT_TRUE(writer.write(first, [&] { written.push_back(1); return std::expected<void, std::string>{}; }));
  auto failed = writer.write(writer.next_sequence(), [] { return std::expected<void, std::string>(std::unexpected("disk full")); });
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_EQ(written, std::vector<int>{2});
}

}  // namespace
