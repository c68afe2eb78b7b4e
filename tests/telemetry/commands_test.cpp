/*
 * Runs the telemetry commands and checks them by the requests that reach the fixture's server and
 * by files under its home directory. Tests that look at requests call start() first, which waits
 * for two requests, so the first one caused by a command has index 2. Before reading requests they
 * wait for the expected total.
 */
#include "telemetry/commands.hpp"

#include <gtest/gtest.h>

#include "infra/files/atomic_file.hpp"
#include "telemetry_fixture.hpp"

using namespace ostrel::telemetry;
using ostrel::infra::Json;
using ostrel::test::source_types;
using ostrel::test::tracked_requests;
namespace fs = std::filesystem;

namespace {

class TelemetryCommands : public ostrel::test::TelemetryFixture {
 protected:
  void start() {
    start_telemetry(std::chrono::steady_clock::now());
    ASSERT_TRUE(server.wait_for_requests(2));
  }
};

TEST_F(TelemetryCommands, SetUserContextWithBlankAccountStillEmitsByDefault) {
  start();
  // An unset second argument leaves the choice to the default, which is to record the event.
  set_telemetry_user_context_impl({.account_id = "   "}, std::nullopt);
  ASSERT_TRUE(server.wait_for_requests(3));
  auto requests = tracked_requests(server);
  EXPECT_EQ(requests[2].source_type, "user.authenticated");
  // A blank account is treated as none: the field and the header are absent, not empty.
  EXPECT_FALSE(requests[2].detail.contains("user_id"));
  EXPECT_FALSE(requests[2].detail.contains("company_id"));
  EXPECT_FALSE(requests[2].request.header("x-user-id"));

  set_telemetry_user_context_impl({.account_id = "acc", .company_id = "co"}, false);
  EXPECT_EQ(get_user_context().company_id, hash_id("co"));
  clear_telemetry_user_context_impl();
  EXPECT_FALSE(get_user_context().user_id);
  EXPECT_FALSE(get_user_context().company_id);
  // This event serves as a marker: arriving fourth, it shows that the two calls before it sent
  // nothing ahead of it.
  track_ui_event_impl("ui.page_view", Json::object());
  ASSERT_TRUE(server.wait_for_requests(4));
  EXPECT_EQ(source_types(server)[3], "ui.page_view") << "neither a silent set nor a clear records an event";
}

TEST_F(TelemetryCommands, DeviceIdIsCreatedWhenMissingAndItsErrorFailsTheCommand) {
  auto created = get_telemetry_device_id_impl();
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(*ostrel::infra::read_file_to_string(home.user_data_root() / "telemetry_device_id"), *created);
  // A second call returns the stored id and does not make a new one.
  EXPECT_EQ(get_telemetry_device_id_impl(), created);

  fs::remove(home.user_data_root() / "telemetry_device_id");
  // A directory with something in it stands where the file belongs, so the id can be neither read
  // nor written there.
  fs::create_directories(home.user_data_root() / "telemetry_device_id" / "blocker");
  auto failed = get_telemetry_device_id_impl();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to write device_id: ")) << failed.error();
}

TEST_F(TelemetryCommands, UiEventTakesItsSessionIdOutOfTheProperties) {
  start();
  struct Case { Json properties; std::optional<std::string> session_id; };
  // The cases cover an id that is trimmed, a blank one, one that is not a string and none at all.
  const std::vector<Case> cases = {
      {Json{{"session_id", " chat-1 "}, {"button", "send"}}, "chat-1"},
      {Json{{"session_id", "  "}, {"button", "send"}}, std::nullopt},
      {Json{{"session_id", 42}, {"button", "send"}}, std::nullopt},
      {Json{{"button", "send"}}, std::nullopt},
  };
  for (const auto& c : cases) ASSERT_TRUE(track_ui_event_impl("ui.button_click", c.properties));
  ASSERT_TRUE(track_ui_event_impl("ui.something_new", Json{{"x", 1}})) << "unknown names are recorded too";
  // Two from the start, four cases and the unknown name make seven.
  ASSERT_TRUE(server.wait_for_requests(2 + cases.size() + 1));

  auto requests = tracked_requests(server);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& detail = requests[2 + i].detail;
    EXPECT_EQ(requests[2 + i].source_type, "ui.button_click");
    EXPECT_EQ(detail["button"], "send");
    // An unusable id is dropped, not passed on as it came.
    if (cases[i].session_id) EXPECT_EQ(detail["session_id"], *cases[i].session_id);
    else EXPECT_FALSE(detail.contains("session_id")) << i;
  }
  EXPECT_EQ(requests.back().source_type, "ui.something_new");
  EXPECT_EQ(requests.back().detail["x"], 1);

  auto refused = track_ui_event_impl("ui.page_view", Json::array());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "properties must be a JSON object");
}

TEST_F(TelemetryCommands, NothingHappensBeforeTelemetryStarts) {
  set_telemetry_user_context_impl({.account_id = "acc", .user_name = "n"}, std::nullopt);
  // Success is reported although nothing is recorded.
  EXPECT_TRUE(track_ui_event_impl("ui.page_view", Json::object()));
  clear_telemetry_user_context_impl();
  EXPECT_FALSE(get_user_context().user_id);
  EXPECT_FALSE(get_authorized_user_profile());
  shutdown_telemetry();
  // The missing queue file shows that none of these calls, the shutdown included, created storage
  // on disk.
  EXPECT_FALSE(fs::exists(home.user_data_root() / "telemetry_queue.sqlite3"));
}

}  // namespace
