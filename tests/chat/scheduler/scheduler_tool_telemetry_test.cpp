// The usage event of a task the scheduler tool created, as the tracking
// service receives it: the session, the trigger mode and the trimmed model ids.
#include <gtest/gtest.h>

#include "chat/chat_manager.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_tool.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "launch_agent_double.hpp"
#include "telemetry/telemetry_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Calls the scheduler tool directly, with no model turn in between, and reads back what the
// fixture's server received. The order matters: telemetry is started before the tool runs, the
// permission mode is stored under the same request id the call carries, and the received requests
// are read only after a wait.
class SchedulerToolTelemetry : public test::TelemetryFixture {};

TEST_F(SchedulerToolTelemetry, ACreatedTaskIsTrackedWithItsModeAndTrimmedModelIds) {
  test_support::LaunchAgentDouble agent{home};
  telemetry::start_telemetry(std::chrono::steady_clock::now());
  ChatManager manager;
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  // With full access the call is not held up by an approval, which nobody in this test would
  // answer.
  remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::full_access);
  // The padding and the upper case are deliberate: the values expected below can then only come
  // from normalized input, not from a plain copy.
  auto created = tool_scheduler_with_language({.app = app,
                                               .manager = manager,
                                               .request_id = "r1",
                                               .tool_call_id = "c1",
                                               .session_id = " chat-1 ",
                                               .ui_language = "ja",
                                               .model_id = " gpt-x ",
                                               .requested_model_id = "   "},
                                              Json{{"action", " create_one_time "},
                                                   {"prompt", " 周报 "},
                                                   {"name", "周报"},
                                                   {"trigger_mode", "AFTER_MINUTES"},
                                                   {"after_minutes", 5}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ((*created)["task"]["name"], "周报");
  EXPECT_TRUE((*created)["assistant_message"].get<std::string>().starts_with("定時タスクを作成しました。"));

  // The requests are awaited because the tool's return does not show that the server has them yet;
  // the filter below then picks out the one event of interest.
  ASSERT_TRUE(server.wait_for_requests(3)) << "got " << server.requests().size();
  std::vector<Json> details;
  for (const auto& tracked : test::tracked_requests(server))
    if (tracked.source_type == "scheduler.triggered") details.push_back(tracked.detail);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0]["session_id"], "chat-1");
  EXPECT_EQ(details[0]["trigger_mode"], "after_minutes");
  EXPECT_EQ(details[0]["model_id"], "gpt-x");
  // A model id made only of spaces leaves the key out altogether, rather than sending an empty
  // string or null.
  EXPECT_FALSE(details[0].contains("requested_model_id")) << details[0].dump();
}

}  // namespace
}  // namespace ostrel::chat
