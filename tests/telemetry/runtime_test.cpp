/*
 * Runs the whole telemetry runtime against a loopback server: starting, tracking, user context and
 * exit. Tracked events pass through the SQLite queue to a batcher that sends them in the
 * background, so tests wait for requests to arrive before looking at them. A normal first start in
 * a fresh home sends app.first_launch and app.started, which is why many tests find their own
 * events from index 2 on. The runtime is state of the whole process, and a test that needs a
 * second run has to reset it in between.
 */
#include "telemetry/runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "infra/log/log.hpp"
#include "telemetry/device_id.hpp"
#include "telemetry/event.hpp"
#include "telemetry_fixture.hpp"

using namespace ostrel::telemetry;
using namespace std::chrono_literals;
using ostrel::infra::Json;
using ostrel::test::eventually;
using ostrel::test::source_types;
using ostrel::test::tracked_requests;
namespace fs = std::filesystem;

namespace {

class TelemetryRuntime : public ostrel::test::TelemetryFixture {
 protected:
  // A file that does not exist reads as empty text, so a later search in it fails with a normal
  // test message.
  std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits until `count` events reached the service.
  std::vector<ostrel::test::TrackedRequest> sent(std::size_t count) {
    // The count covers all requests since the server started, not just new ones. A timeout is
    // recorded but does not end the test, so callers check the size before they index.
    EXPECT_TRUE(server.wait_for_requests(count)) << "got " << server.requests().size();
    return tracked_requests(server);
  }
};

TEST_F(TelemetryRuntime, AnExitRightAfterABackgroundStartStillRecordsTheRunInOrder) {
  // The exit comes at once, possibly before the background start has finished. It must still let
  // the start complete, or the launch events would be lost or follow app.shutdown.
  start_telemetry_in_background(std::chrono::steady_clock::now());
  stop_telemetry_on_exit();
  sent(3);
  EXPECT_EQ(source_types(server), (std::vector<std::string>{"app.first_launch", "app.started", "app.shutdown"}));
}

TEST_F(TelemetryRuntime, FirstStartRecordsFirstLaunchThenStartedAndTheNextOnlyStarted) {
  // A process start set 1.5 s in the past gives the reported startup time a known lower bound of
  // 1500 ms.
  start_telemetry(std::chrono::steady_clock::now() - 1500ms);
  auto first_run = sent(2);
  ASSERT_EQ(source_types(server), (std::vector<std::string>{"app.first_launch", "app.started"}));
  const Json& started = first_run[1].detail;
  EXPECT_GE(started["startup_dur_ms"].get<std::int64_t>(), 1500);
  std::string device_id = read_file(home.user_data_root() / "telemetry_device_id");
  EXPECT_EQ(started["device_id"], device_id);
  EXPECT_EQ(first_run[1].request.header("x-client-id"), device_id);
  EXPECT_EQ(started["os"], "linux");
  EXPECT_EQ(started["arch"], platform_arch());
  EXPECT_EQ(started["env"], "us");
  EXPECT_EQ(started["app_version"], "2606.29.1");
  // Copied as text so that it can be compared with the session id of the second run.
  std::string app_session_id = started["app_session_id"];
  EXPECT_EQ(app_session_id.size(), 36u);
  EXPECT_EQ(first_run[0].detail["app_session_id"], app_session_id);
  EXPECT_FALSE(started.contains("user_id"));

  // Stands in for a new process: the state in memory goes, the files in the home stay. The device
  // id is therefore kept, and no second first launch is recorded.
  reset_telemetry_for_tests();
  start_telemetry(std::chrono::steady_clock::now());
  // The server still holds the two requests of the first run, so one new event makes three.
  auto second_run = sent(3);
  ASSERT_EQ(second_run.size(), 3u);
  EXPECT_EQ(second_run[2].source_type, "app.started");
  EXPECT_EQ(second_run[2].detail["device_id"], device_id);
  EXPECT_NE(second_run[2].detail["app_session_id"], app_session_id) << "one app session id per run";
}

TEST_F(TelemetryRuntime, SecondStartInTheSameRunIsRefused) {
  start_telemetry(std::chrono::steady_clock::now());
  sent(2);
  start_telemetry(std::chrono::steady_clock::now());
  EXPECT_NE(read_file(home.user_data_root() / "app.log").find("Telemetry already initialized"), std::string::npos);
  // A second start that was accepted would have recorded another app.started ahead of this event,
  // giving more than the expected 2 + 1 requests.
  track_event_inner("after", std::nullopt, Json::object());
  auto requests = sent(3);
  EXPECT_EQ(requests.size(), 3u) << "still exactly one runtime and one batcher";
}

TEST_F(TelemetryRuntime, FailedStartIsLoggedAndLeavesTelemetryOff) {
  // The non-empty folder at the device id's path makes the start fail before any event can be
  // stored.
  fs::create_directories(home.user_data_root() / "telemetry_device_id" / "blocker");
  ostrel::infra::reset_log_state_for_tests();
  start_telemetry(std::chrono::steady_clock::now());

  std::string log = read_file(home.user_data_root() / "app.log");
  EXPECT_NE(log.find("\"event\":\"resource.init\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"status\":\"telemetry_init_failed\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"service\":\"telemetry\""), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to write device_id"), std::string::npos) << log;

  // With no runtime, tracking, setting the user context and stopping must all do nothing. The
  // check below that no queue file exists shows that the event was not even stored.
  track_event_inner("dropped", std::nullopt, Json::object());
  set_telemetry_user_context({.account_id = "acc", .user_name = "name"}, true);
  EXPECT_FALSE(get_user_context().user_id);
  EXPECT_FALSE(get_authorized_user_profile());
  stop_telemetry_on_exit();
  EXPECT_FALSE(fs::exists(home.user_data_root() / "telemetry_queue.sqlite3"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryRuntime, WithoutTrackingAddressEventsAreDrainedAndDropped) {
  // Without an address there is nowhere to send to, but the queue must still empty instead of
  // growing until its row limit.
  no_tracking_address();
  start_telemetry(std::chrono::steady_clock::now());
  for (int i = 0; i < 5; ++i) track_event_inner("chat.sent", std::nullopt, Json{{"i", i}});
  EXPECT_TRUE(eventually([&] { return queued_rows() == 0; }));
  stop_telemetry_on_exit();
  reset_telemetry_for_tests();  // the task may outlive the bounded wait under load
  EXPECT_EQ(queued_rows(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TelemetryRuntime, SessionIdIsTrimmedAndBlankCountsAsAbsent) {
  start_telemetry(std::chrono::steady_clock::now());
  track_event_inner("with", std::string("  chat-7 \n"), Json{{"k", "v"}});
  track_event_inner("blank", std::string("   "), Json::object());
  auto requests = sent(4);
  ASSERT_EQ(requests.size(), 4u);
  // Indexes 0 and 1 hold the two launch events, so the tracked ones follow at 2 and 3.
  EXPECT_EQ(requests[2].detail["session_id"], "chat-7");
  EXPECT_EQ(requests[2].detail["k"], "v");
  EXPECT_FALSE(requests[3].detail.contains("session_id"));
}

TEST_F(TelemetryRuntime, UserContextIsHashedAndCarriedByLaterEvents) {
  start_telemetry(std::chrono::steady_clock::now());
  sent(2);
  // Values are trimmed before they are hashed, so the padded account id gives the same hash as
  // acc-1 below. The final true asks for a user.authenticated event; the later calls pass false
  // and stay silent.
  set_telemetry_user_context(
      {.account_id = " acc-1 ", .company_id = "co-1", .user_name = " Ann ", .mobile_number = "  "}, true);
  auto requests = sent(3);
  const auto& authenticated = requests[2];
  EXPECT_EQ(authenticated.source_type, "user.authenticated");
  EXPECT_EQ(hash_id("acc-1"), ostrel::infra::hash_identifier("acc-1"));
  EXPECT_EQ(hash_id("acc-1").size(), 16u);
  EXPECT_EQ(authenticated.detail["user_id"], hash_id("acc-1"));
  EXPECT_EQ(authenticated.detail["company_id"], hash_id("co-1"));
  EXPECT_EQ(authenticated.request.header("x-user-id"), hash_id("acc-1"));
  EXPECT_EQ(authenticated.request.header("x-tenant-id"), hash_id("co-1"));
  // The raw account id must appear nowhere in the body, only its hash.
  EXPECT_EQ(authenticated.request.body.find("acc-1"), std::string::npos) << "never in clear";
  auto profile = get_authorized_user_profile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->user_name, "Ann");
  EXPECT_FALSE(profile->email);
  EXPECT_FALSE(profile->mobile_number) << "blank is absent";

  // Setting only an email replaces the whole context.
  set_telemetry_user_context({.email = "a@b.c"}, false);
  // The account id set earlier is gone because a new context is not merged with the old one.
  EXPECT_FALSE(get_user_context().user_id);
  EXPECT_EQ(get_authorized_user_profile()->email, "a@b.c");
  EXPECT_FALSE(get_authorized_user_profile()->user_name);

  // Only hashed ids: no profile.
  set_telemetry_user_context({.account_id = "acc-2"}, false);
  EXPECT_EQ(get_user_context().user_id, hash_id("acc-2"));
  EXPECT_FALSE(get_authorized_user_profile());

  clear_user_context();
  EXPECT_FALSE(get_user_context().user_id);
  track_event_inner("after.clear", std::nullopt, Json::object());
  // Two launch events, user.authenticated and after.clear make four; a request from any of the
  // silent calls would shift the last index.
  requests = sent(4);
  ASSERT_EQ(requests.size(), 4u) << "neither the silent sets nor the clear record an event";
  EXPECT_FALSE(requests[3].detail.contains("user_id"));
}

TEST_F(TelemetryRuntime, BatchTakesTheCurrentUserIdsForEventsStoredWithout) {
  // Storing directly bypasses track_event_inner, so the event carries no user ids of its own. Here
  // it is already waiting when the runtime starts.
  ASSERT_TRUE(enqueue(ostrel::test::test_event("stored.before.sign.in")));
  start_telemetry(std::chrono::steady_clock::now());
  // The stored event may go out before or after the context is set; one
  // tracked afterwards must carry it.
  set_telemetry_user_context({.account_id = "acc-1"}, false);
  // This one is stored without ids too, but after the context was set, so the ids can only be
  // added when its batch is sent.
  ASSERT_TRUE(enqueue(ostrel::test::test_event("stored.without.ids")));
  track_event_inner("wake", std::nullopt, Json::object());
  // The wake event was queued last and rows are handed out oldest first, so its arrival means the
  // earlier ones have had their turn.
  ASSERT_TRUE(eventually([&] {
    auto names = source_types(server);
    return std::find(names.begin(), names.end(), "wake") != names.end();
  }));
  for (const auto& tracked : tracked_requests(server)) {
    if (tracked.source_type != "stored.without.ids") continue;
    EXPECT_EQ(tracked.detail["user_id"], hash_id("acc-1"));
    EXPECT_EQ(tracked.request.header("x-user-id"), hash_id("acc-1"));
  }
}

TEST_F(TelemetryRuntime, ExitSendsShutdownBeforeReturning) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the full 5 s for the last drain
  const auto started = std::chrono::steady_clock::now();
  start_telemetry(started);
  stop_telemetry_on_exit();
  // Whole seconds since the start, however long a loaded machine took to get here.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  auto names = source_types(server);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "app.shutdown");
  // The shutdown event was the last one sent, so its details are in the last request.
  const Json duration = tracked_requests(server).back().detail["session_dur_secs"];
  ASSERT_TRUE(duration.is_number_integer()) << duration;
  EXPECT_GE(duration.get<std::int64_t>(), 0);
  EXPECT_LE(duration.get<std::int64_t>(), elapsed.count());
  // An empty queue shows that the sent events were also acknowledged before the exit returned.
  EXPECT_EQ(queued_rows(), 0);
  stop_telemetry_on_exit();  // a second exit finds no batcher
}

TEST_F(TelemetryRuntime, ExitWithUnreachableServiceKeepsTheShutdownEvent) {
  ostrel::test::LoopbackServer stalled;
  // The server accepts the request but does not complete its reply, so each send ends in a timeout
  // and counts as a failed attempt.
  stalled.reply_stall("POST", "/ostrel/tracking/add", "application/json");
  point_tracking_at(stalled);
  start_telemetry(std::chrono::steady_clock::now());
  stop_telemetry_on_exit();  // returns after the bounded wait
  reset_telemetry_for_tests();  // lets the abandoned task finish its attempts

  auto raw = raw_queue();
  // The shutdown event was stored before sending was tried, so it stays in the queue exactly once
  // although no send succeeded.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM telemetry_queue WHERE event_json LIKE '%\"app.shutdown\"%'"), 1);
  // A minimum of 5 means that every remaining row used up its five attempts. Such rows are no
  // longer handed out, but they stay in the file until a cleanup removes them.
  EXPECT_EQ(raw.scalar("SELECT MIN(retry_count) FROM telemetry_queue"), 5);
}

}  // namespace
