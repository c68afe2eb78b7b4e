/*
 * Checks the three shapes a telemetry event takes: the struct built by new_telemetry_event, the
 * JSON text kept in the queue, and the flat detail map. Most tests start from one sample event
 * with a fixed timestamp, so whole strings can be compared. The stored text must survive a round
 * trip through parse_stored_event, while the detail map is one-way, since event fields replace
 * properties of the same name there.
 */
#include "telemetry/event.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace ostrel::telemetry;
using ostrel::infra::Json;

namespace {

TelemetryEvent sample_event() {
  // The properties are given out of key order, and their device_id clashes with the event's own,
  // so the tests can see both the sorting and which value wins.
  auto event = new_telemetry_event("chat.sent", "dev-1", "app-1", std::nullopt, "us",
                                   Json{{"b", 2}, {"a", "x"}, {"device_id", "from-props"}});
  // Replaces the time of creation, which would differ on every run.
  event.timestamp = "2025-01-31T09:15:02.123+00:00";
  return event;
}

// Fractions come in groups of three digits: none, 3, 6 or 9. So 100 ms prints as .100 rather than
// .1, and a single nanosecond needs all nine digits.
TEST(TelemetryEvent, TimestampUsesFewestExactFractionDigits) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{year{2025} / 1 / 31} + hours{9} + minutes{15} + seconds{2};
  struct Case { nanoseconds fraction; const char* expected; };
  const Case cases[] = {
      {nanoseconds{0}, "2025-01-31T09:15:02+00:00"},
      {milliseconds{123}, "2025-01-31T09:15:02.123+00:00"},
      {milliseconds{100}, "2025-01-31T09:15:02.100+00:00"},
      {microseconds{123456}, "2025-01-31T09:15:02.123456+00:00"},
      {nanoseconds{123456789}, "2025-01-31T09:15:02.123456789+00:00"},
      {nanoseconds{1}, "2025-01-31T09:15:02.000000001+00:00"},
  };
  for (const auto& c : cases) {
    // The sum may have a finer unit than the system clock, and converting to a coarser one needs
    // an explicit cast.
    auto t = time_point_cast<system_clock::duration>(base + c.fraction);
    EXPECT_EQ(rfc3339_utc(t), c.expected);
  }
}

TEST(TelemetryEvent, NewEventCarriesBuildAndPlatformValues) {
  auto event = sample_event();
  EXPECT_EQ(event.app_version, "2606.29.1");
  EXPECT_EQ(event.build, "release");
  EXPECT_EQ(event.os, "linux");
  EXPECT_FALSE(event.arch.empty());
  EXPECT_NE(event.arch, "unknown");
  EXPECT_FALSE(event.user_id);
  EXPECT_FALSE(event.company_id);
}

TEST(TelemetryEvent, StoredTextKeepsDeclaredOrderAndWritesAbsentIdsAsNull) {
  auto event = sample_event();
  event.user_id = "u-hash";
  // The architecture depends on the build machine, so it is spliced in from the event. An unset id
  // is written as null rather than left out, and the property keys come out sorted although b was
  // given before a.
  std::string expected =
      R"({"event_name":"chat.sent","timestamp":"2025-01-31T09:15:02.123+00:00","device_id":"dev-1",)"
      R"("app_session_id":"app-1","session_id":null,"user_id":"u-hash","company_id":null,)"
      R"("app_version":"2606.29.1","os":"linux","arch":")" + event.arch +
      R"(","build":"release","env":"us","properties":{"a":"x","b":2,"device_id":"from-props"}})";
  EXPECT_EQ(stored_event_text(event), expected);

  auto back = parse_stored_event(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(stored_event_text(*back), expected);
  EXPECT_FALSE(back->session_id);
  EXPECT_EQ(back->user_id, "u-hash");
}

TEST(TelemetryEvent, ReadingBackAppliesPresenceRules) {
  Json good = Json::parse(stored_event_text(sample_event()));
  // The edits capture nothing, so they convert to plain function pointers. Each takes its Json by
  // value, which leaves the good event unchanged for the next case.
  struct Case { const char* name; Json (*edit)(Json); bool readable; };
  const Case cases[] = {
      {"as stored", [](Json j) { return j; }, true},
      {"optional ids missing", [](Json j) { j.erase("session_id"); j.erase("user_id"); j.erase("company_id"); return j; }, true},
      {"session id text", [](Json j) { j["session_id"] = "s-1"; return j; }, true},
      {"unknown key ignored", [](Json j) { j["extra"] = 1; return j; }, true},
      {"properties missing", [](Json j) { j.erase("properties"); return j; }, false},
      {"properties not an object", [](Json j) { j["properties"] = Json::array(); return j; }, false},
      {"event name missing", [](Json j) { j.erase("event_name"); return j; }, false},
      {"env not text", [](Json j) { j["env"] = 3; return j; }, false},
      {"user id not text", [](Json j) { j["user_id"] = 7; return j; }, false},
      {"not an object", [](Json) { return Json::array(); }, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stored_event(c.edit(good).dump());
    EXPECT_EQ(parsed.has_value(), c.readable) << c.name;
  }
  // Text that is not JSON at all cannot come from dumping an edited Json, so it is checked apart
  // from the table.
  EXPECT_FALSE(parse_stored_event("{not json"));
}

TEST(TelemetryEvent, DetailMapOverridesPropertiesWithEventFields) {
  auto event = sample_event();
  event.company_id = "c-hash";
  Json map = to_detail_map(event);
  // The property said from-props; the event's own field wins in this map.
  EXPECT_EQ(map["device_id"], "dev-1");
  EXPECT_EQ(map["a"], "x");
  EXPECT_EQ(map["b"], 2);
  EXPECT_EQ(map["company_id"], "c-hash");
  EXPECT_FALSE(map.contains("session_id"));
  EXPECT_FALSE(map.contains("user_id"));
  EXPECT_FALSE(map.contains("event_name"));
  EXPECT_EQ(map["timestamp"], event.timestamp);
  // The stored form keeps the caller's property untouched.
  EXPECT_EQ(parse_stored_event(stored_event_text(event))->properties["device_id"], "from-props");
  // Keys come out in ascending byte order.
  std::string compact = map.dump();
  // The quotes are part of the search, so the key a is not found inside a longer key.
  EXPECT_LT(compact.find("\"a\""), compact.find("\"app_session_id\""));
  EXPECT_LT(compact.find("\"os\""), compact.find("\"timestamp\""));
}

}  // namespace
