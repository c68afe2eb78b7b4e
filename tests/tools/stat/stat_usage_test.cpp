// The `stat` tool's usage action against session folders on disk, with the
// clock and the time zone fixed: the input's reading, the current-session and
// range answers, every preset, and the error texts the model receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/clock.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/session_store_fixture.hpp"
#include "tools/stat/local_dates.hpp"
#include "tools/stat/stat_usage.hpp"
#include "tools/stat/usage_time_range.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Sets TZ for the test and puts the old value back.
struct ZoneForTest {
  explicit ZoneForTest(const char* zone) {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv runs.
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", zone, 1);
  }
  // An unset variable is removed again instead of being set to empty text, which the C library
  // treats differently.
  ~ZoneForTest() {
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
  }
  std::optional<std::string> saved;
};

// Sunday 2026-03-15, 12:00 in Berlin (UTC+1).
constexpr std::uint64_t now_ms = 1773572400000;

// Holds the environment that every expected number here depends on. The zone member is set before
// the constructor body fixes the clock, and it is restored after the destructor body has released
// the clock.
struct StatUsage : test::SessionStoreTest {
  ZoneForTest zone{"Europe/Berlin"};

  StatUsage() {
    infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(now_ms)); });
  }
  // Also drops the December clock that the preset test installs halfway through.
  ~StatUsage() override { infra::set_clock_for_tests({}); }

  // Stores a session without events and returns its folder for respond() and send(). The stored
  // times, 1 and 2 ms, lie far outside the tested ranges, so a session that is counted there owes
  // it to its event timestamps.
  fs::path session(const std::string& id) {
    fs::path folder = sessions / id;
    store(folder, runtime::StoredChatSession{.id = id, .title = "T", .created_at = 1, .updated_at = 2});
    return folder;
  }
  // Appends one completed response with the given token counts. The event's session_id is "s" in
  // every folder, so the expected counts per session rest on the folder. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  static void respond(const fs::path& folder, std::uint64_t at, std::uint64_t input, std::uint64_t output,
                      std::uint64_t cache_read = 0, std::uint64_t cache_creation = 0) {
    ASSERT_TRUE(llm::append_usage_event(
        folder, llm::ResponseCompletedEvent{.session_id = "s", .request_id = "r", .timestamp_ms = at,
                                            .provider = "anthropic", .model = "m", .provider_input_tokens = input,
                                            .provider_output_tokens = output,
                                            .provider_cache_read_input_tokens = cache_read,
                                            .provider_cache_creation_input_tokens = cache_creation}));
  }
  // Appends a request without a response, which gives a session that has an event but no token
  // counts.
  static void send(const fs::path& folder, std::uint64_t at) {
    ASSERT_TRUE(llm::append_usage_event(folder, llm::PayloadSentEvent{.session_id = "s", .request_id = "r",
                                                                      .timestamp_ms = at, .provider = "anthropic",
                                                                      .model = "m"}));
  }
  // Returns the error text. An unexpected success becomes "answered" plus the JSON, so the
  // comparison fails and shows what came back.
  static std::string failure(const Json& input) {
    auto answer = stat_usage_for_input("s1", input);
    return answer ? "answered " + answer->dump() : answer.error();
  }
};

// The two other sessions check that nothing from them leaks into the answer for s1, and they serve
// the cases that name a session.
TEST_F(StatUsage, TheCurrentSessionIsAnsweredFromItsSummary) {
  respond(session("s1"), now_ms, 100, 20, 50, 5);
  send(session("only_payloads"), now_ms);
  session("no_events");

  // The total adds both cache counts to input and output: 100 + 20 + 50 + 5 = 175. The input and
  // output figures leave the cache counts out.
  const Json observed = {{"provider_observed_sessions", 1},
                         {"provider_tokens",
                          {{"cache_creation_input", 5}, {"cache_read_input", 50}, {"input", 100}, {"observed", true},
                           {"output", 20}}},
                         {"sessions", 1},
                         {"token_estimate", false},
                         {"token_source", "provider_observed"},
                         {"tokens", {{"input", 100}, {"output", 20}, {"total", 175}}},
                         {"unobserved_sessions", 0},
                         {"usage_available", true},
                         {"usage_note", "Primary token counts use provider-observed usage."}};
  // A default summary gives the answer for no events at all. It is checked in full here because
  // later cases reuse it as their expected value.
  Json unobserved = usage_response_json({});
  EXPECT_EQ(unobserved, (Json{{"provider_observed_sessions", 0},
                              {"provider_tokens",
                               {{"cache_creation_input", 0}, {"cache_read_input", 0}, {"input", 0}, {"observed", false},
                                {"output", 0}}},
                              {"sessions", 0},
                              {"token_estimate", false},
                              {"token_source", "provider_unavailable"},
                              {"tokens", nullptr},
                              {"unobserved_sessions", 0},
                              {"usage_available", false},
                              {"usage_note", "Provider token usage was not observed for this scope."}}));
  // A session with only sent payloads counts as one unobserved session, while a session without
  // events leaves both counts at zero.
  Json payloads_only = unobserved;
  payloads_only["sessions"] = 1;
  payloads_only["unobserved_sessions"] = 1;

  // An action or scope of the wrong type is ignored and the default applies. A session_id is
  // trimmed first: blank text falls back to the current session, and " only_payloads " finds its
  // folder.
  struct Case {
    const char* name;
    Json input;
    Json answer;
  } cases[] = {
      {"{}", Json::object(), observed},
      {"action of another type", {{"action", 5}, {"scope", true}}, observed},
      {"blank session_id", {{"action", "usage"}, {"session_id", "   "}}, observed},
      {"named session", {{"session_id", " only_payloads "}}, payloads_only},
      {"session without events", {{"session_id", "no_events"}}, unobserved},
      {"session without a folder", {{"session_id", "nowhere"}}, unobserved},
  };
  for (const auto& c : cases) {
    auto answer = stat_usage_for_input("s1", c.input);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.name;
  }
  EXPECT_FALSE(fs::exists(sessions / "nowhere")) << "nothing is written for a session without a folder";

  // Strings, unlike values of other types, must match exactly, including case.
  EXPECT_EQ(failure({{"action", "Usage"}}), "stat action must be 'usage'");
  EXPECT_EQ(failure({{"scope", "Range"}}), "stat scope must be 'current_session' or 'range', got 'Range'");
}

TEST_F(StatUsage, EveryPresetIsARangeOfWholeLocalDays) {
  // Start is the first millisecond of the range and end is the midnight after its last day. For
  // 2026-03-29 the difference is 82800000 ms, or 23 hours, so adding a fixed 24 hours would miss
  // the end. With days = 7 today counts as one of the seven, which on a Sunday gives the same
  // bounds as this_week.
  struct Case {
    Json input;
    std::uint64_t start;
    std::uint64_t end;
  } cases[] = {
      {{{"preset", "today"}}, 1773529200000, 1773615600000},
      {{{"preset", "yesterday"}}, 1773442800000, 1773529200000},
      // A Sunday: from the Monday six days earlier to the next Monday.
      {{{"preset", "this_week"}}, 1773010800000, 1773615600000},
      {{{"preset", "this_month"}}, 1772319600000, 1774994400000},
      {{{"preset", "last_n_days"}, {"days", 1}}, 1773529200000, 1773615600000},
      {{{"preset", "last_n_days"}, {"days", 7}}, 1773010800000, 1773615600000},
      // The day the clocks go forward has 23 hours.
      {{{"preset", "local_date"}, {"local_date", " 2026-03-29 "}}, 1774738800000, 1774821600000},
      {{{"preset", "local_date"}, {"local_date", "2026-3-29"}}, 1774738800000, 1774821600000},
      {{{"from_date", "2026-03-01"}, {"to_date", "2026-03-02"}}, 1772319600000, 1772492400000},
      {{{"preset", "custom"}, {"from_date", "2026-03-01"}, {"to_date", "2026-03-01"}}, 1772319600000, 1772406000000},
  };
  for (const auto& c : cases) {
    auto range = usage_time_range_from_input(c.input);
    ASSERT_TRUE(range) << c.input.dump() << ": " << range.error();
    EXPECT_EQ(*range, (UsageTimeRange{c.start, c.end})) << c.input.dump();
  }

  // December's month ends at the next year's first day.
  infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(1797000000000)); });
  // The clock now stands at 11 December 2026. The bounds are 2678400000 ms apart, which is 31 days
  // of 24 hours.
  EXPECT_EQ(usage_time_range_from_input({{"preset", "this_month"}}),
            (UsageTimeRange{1796079600000, 1798758000000}));
}

TEST_F(StatUsage, RangeErrors) {
  // One text covers a missing, zero, negative, fractional-typed or string value; 7.0 is refused
  // although it is a whole number.
  const std::string days_error = "stat last_n_days preset requires positive integer days";
  // The order of checks shows in the texts: a bad from_date is reported before a bad or missing
  // to_date. The day 9999-12-31 parses, but its end bound needs the following day. From 2026-03-02
  // to 2026-03-01 both bounds fall on the midnight that starts 2 March, and such an empty range is
  // refused.
  struct Case {
    Json input;
    std::string error;
  } cases[] = {
      {{{"preset", "Today"}},
       "stat preset must be today, yesterday, this_week, this_month, local_date, last_n_days, or custom, got 'Today'"},
      {{{"preset", "last_n_days"}, {"days", 7.0}}, days_error},
      {{{"preset", "last_n_days"}, {"days", "7"}}, days_error},
      {{{"preset", "last_n_days"}, {"days", 0}}, days_error},
      {{{"preset", "last_n_days"}, {"days", -3}}, days_error},
      {{{"preset", "last_n_days"}}, days_error},
      {{{"preset", "last_n_days"}, {"days", 100000000}}, "stat last_n_days days is too large to resolve"},
      {{{"preset", "local_date"}}, "stat local_date preset requires local_date"},
      {{{"preset", "local_date"}, {"local_date", "  "}}, "stat local_date preset requires local_date"},
      {{{"preset", "local_date"}, {"local_date", "2026/03/01"}},
       "stat local_date must use YYYY-MM-DD: input contains invalid characters"},
      {{{"preset", "local_date"}, {"local_date", "9999-12-31"}}, "Failed to resolve next local date"},
      {Json::object(), "stat custom range requires from_date and to_date in YYYY-MM-DD format"},
      {{{"to_date", "2026-03-01"}}, "stat custom range requires from_date and to_date in YYYY-MM-DD format"},
      {{{"from_date", "2026-13-01"}, {"to_date", "x"}}, "stat custom from_date must use YYYY-MM-DD: input is out of range"},
      {{{"from_date", "2026-02-30"}}, "stat custom from_date must use YYYY-MM-DD: input is out of range"},
      {{{"from_date", 20260301}}, "stat custom from_date must use YYYY-MM-DD"},
      {{{"from_date", "2026-03-01"}, {"to_date", ""}}, "stat custom to_date must use YYYY-MM-DD"},
      {{{"from_date", "2026-03-01"}, {"to_date", "2026-03-01T00"}},
       "stat custom to_date must use YYYY-MM-DD: trailing input"},
      {{{"from_date", "2026-03-02"}, {"to_date", "2026-03-01"}},
       "stat custom range requires from boundary before to boundary"},
  };
  for (const auto& c : cases) {
    auto range = usage_time_range_from_input(c.input);
    ASSERT_FALSE(range) << c.input.dump();
    EXPECT_EQ(range.error(), c.error) << c.input.dump();
  }
}

// Each zone lives in its own block so that TZ is restored before the next one is set. The dates
// are given explicitly, so no fixed clock is needed.
TEST(LocalMidnight, ARepeatedMidnightTakesTheEarlierInstantAndASkippedOneFails) {
  // Havana sets its clocks back from 01:00 to 00:00; São Paulo went from 00:00 to 01:00.
  {
    ZoneForTest zone("America/Havana");
    // This is 04:00 UTC, midnight while summer time (UTC-4) still holds. The second midnight would
    // come an hour later, at 1699160400000.
    EXPECT_EQ(local_date_start_ms(*parse_local_date("2023-11-05")), 1699156800000u);
  }
  {
    ZoneForTest zone("America/Sao_Paulo");
    EXPECT_EQ(local_date_start_ms(*parse_local_date("2018-11-04")).error(),
              "Failed to map local date start to timestamp");
    EXPECT_EQ(usage_time_range_from_input({{"preset", "local_date"}, {"local_date", "2018-11-03"}}).error(),
              "Failed to map local date start to timestamp")
        << "the end bound falls on the skipped midnight";
    // The next day has a midnight again, now at UTC-2, which is 02:00 UTC.
    EXPECT_EQ(local_date_start_ms(*parse_local_date("2018-11-05")), 1541383200000u);
  }
  {
    ZoneForTest zone("CST-8");  // a POSIX rule, as the C library reads it
    // POSIX rules count hours west of Greenwich, so CST-8 means UTC+8. Local midnight on 2 January
    // is therefore 16:00 UTC on 1 January, 16 hours after the epoch.
    EXPECT_EQ(local_date_start_ms(*parse_local_date("1970-01-02")), 16u * 3600 * 1000);
    // This midnight lies eight hours before the epoch, which an unsigned timestamp cannot hold, so
    // the result is 0.
    EXPECT_EQ(local_date_start_ms(*parse_local_date("1970-01-01")), 0u) << "before the epoch";
  }
}

TEST_F(StatUsage, ARangeCountsTheSessionsWithEventsInIt) {
  const std::uint64_t day_start = 1772319600000;  // 2026-03-01 00:00 in Berlin
  const std::uint64_t next_midnight = 1772406000000;
  // An event exactly at the start bound counts, while the next one, exactly at the end bound, does
  // not. The 1000 tokens would show in the sums if the end were inclusive.
  respond(session("a"), day_start, 10, 1);
  respond(sessions / "a", next_midnight, 1000, 1000);  // the next day
  send(session("b"), day_start + 5);                       // counted, nothing observed
  respond(session("c"), day_start - 1, 7, 7);              // the day before only: not counted
  respond(session("d"), next_midnight - 1, 0, 0, 30, 4);   // only cache counts
  session("e");

  const Json one_day = {{"scope", "range"}, {"from_date", "2026-03-01"}, {"to_date", "2026-03-01"}};
  // The current session "a" does not narrow a range: the sessions b and d are counted as well.
  auto answer = stat_usage_for_input("a", one_day);
  ASSERT_TRUE(answer) << answer.error();
  // These are a, b and d; c has its event one millisecond too early, and e has no events.
  EXPECT_EQ((*answer)["sessions"], 3);
  // Only a has input or output tokens. Session d counts as unobserved next to b, yet its cache
  // counts still enter the provider sums below.
  EXPECT_EQ((*answer)["provider_observed_sessions"], 1);
  EXPECT_EQ((*answer)["unobserved_sessions"], 2);
  EXPECT_EQ((*answer)["provider_tokens"], (Json{{"cache_creation_input", 4}, {"cache_read_input", 30}, {"input", 10},
                                                {"observed", true}, {"output", 1}}));
  // The total is 10 + 1 + 30 + 4 = 45, cache counts of d included.
  EXPECT_EQ((*answer)["tokens"], (Json{{"input", 10}, {"output", 1}, {"total", 45}}));

  // Only cache counts in range: counted and observed, but no token figures.
  auto cache_only = stat_usage_for_range_session_dirs(
      {{"from_date", "2026-03-01"}, {"to_date", "2026-03-01"}}, {{"d", sessions / "d"}});
  ASSERT_TRUE(cache_only) << cache_only.error();
  EXPECT_EQ((*cache_only)["sessions"], 1);
  EXPECT_EQ((*cache_only)["unobserved_sessions"], 1);
  EXPECT_EQ((*cache_only)["provider_tokens"]["observed"], true);
  // Without input or output tokens the figures are null instead of zeros, although provider_tokens
  // is marked as observed.
  EXPECT_EQ((*cache_only)["tokens"], nullptr);
  EXPECT_EQ((*cache_only)["usage_available"], false);

  // The index is read before the range: a bad range still fails with its own text.
  EXPECT_EQ(failure({{"scope", "range"}, {"preset", "last_n_days"}}),
            "stat last_n_days preset requires positive integer days");
}

TEST_F(StatUsage, ASessionFolderLeadingOutsideTheSessionsFolderIsNotRead) {
  const std::uint64_t today = 1773529200000;
  respond(session("inside"), today, 1, 1);
  // A folder outside, reached through a link in the sessions folder, and an
  // events file linked to a file outside.
  const fs::path outside = home.path() / "elsewhere";
  // The outside folder is a complete session with an event of today, so leaving it out can only
  // come from where it lies.
  store(outside, runtime::StoredChatSession{.id = "linked", .title = "T", .created_at = 1, .updated_at = 2});
  respond(outside, today, 500, 500);
  fs::create_directory_symlink(outside, sessions / "linked");
  // Here the session folder itself is real and inside; only its events file is a link.
  const fs::path events_link = session("events_link") / llm::session_usage_events_file;
  fs::create_symlink(outside / llm::session_usage_events_file, events_link);

  auto range = stat_usage_for_input("inside", {{"scope", "range"}, {"preset", "today"}});
  ASSERT_TRUE(range) << range.error();
  // Following either link would raise the session count and add 500 to the input.
  EXPECT_EQ((*range)["sessions"], 1);
  EXPECT_EQ((*range)["provider_tokens"]["input"], 1);
  // Asked for directly, both sessions answer like one without events instead of failing.
  for (const char* id : {"linked", "events_link"}) {
    auto current = stat_usage_for_input(id, Json::object());
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ((*current)["sessions"], 0) << id;
  }
}

}  // namespace
}  // namespace ostrel::tools
