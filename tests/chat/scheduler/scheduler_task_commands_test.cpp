// The task commands against a test home and the systemctl stand-in: what
// create stores, when update and enable arm a task and move the launch agent,
// and how a failing agent or a failing write leaves `tasks.json` and the
// agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_task_commands.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "launch_agent_double.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "scheduling_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::at;

SchedulerCreateTaskRequest daily_request(std::optional<std::string> id = std::nullopt) {
  SchedulerCreateTaskRequest request;
  request.id = std::move(id);
  request.name = "Daily report";
  request.prompt = "write it";
  request.schedule.kind = ScheduleKind::daily;
  request.schedule.hour = 9;
  request.schedule.minute = 0;
  return request;
}

// Makes every write of `tasks.json` fail at its rename while it is alive.
struct FailingTaskWrites {
  FailingTaskWrites() {
    infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) {
      if (temp.filename().string().find("tasks.json") != std::string::npos) fs::remove(temp);
    });
  }
  ~FailingTaskWrites() { infra::set_atomic_write_fault_hook_for_tests({}); }
};

class SchedulerTaskCommands : public ::testing::Test {
 protected:
  fs::path tasks_file() const { return scheduler_dir().value() / "tasks.json"; }
  std::string tasks_text() const { return fs::exists(tasks_file()) ? test::read_text(tasks_file()) : ""; }
  std::size_t syncs() const {
    std::size_t count = 0;
    for (const auto& call : agent.calls()) count += call == "--user daemon-reload" ? 1 : 0;
    return count;
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test_support::LaunchAgentDouble agent{home};
  // 2030-01-01 08:00 local (UTC+8).
  test_support::ScopedZoneClock clock{"Asia/Shanghai", at("2030-01-01T00:00:00Z")};
  infra::EventEmitter emitter;
  ChatApp app{emitter};
};

TEST_F(SchedulerTaskCommands, CreateStoresTheCleanedTaskAndArmsTheAgent) {
  struct Case {
    std::string name;
    std::function<void(SchedulerCreateTaskRequest&)> change;
    std::function<void(const SchedulerTask&)> check;
  };
  const std::vector<Case> cases = {
      {"cleaned id", [](auto& r) { r.id = " My Task! "; }, [](const auto& t) { EXPECT_EQ(t.id, "My_Task"); }},
      {"no usable id", [](auto& r) { r.id = "!!!"; },
       [](const auto& t) {
         EXPECT_TRUE(t.id.starts_with("task-"));
         EXPECT_EQ(t.id.size(), 41u);
       }},
      {"no id", [](auto&) {}, [](const auto& t) { EXPECT_EQ(t.id.size(), 41u); }},
      {"one-time at an offset", [](auto& r) { r.one_time_at = "2030-01-01T09:00:00.750+08:00"; },
       [](const auto& t) { EXPECT_EQ(t.one_time_at, "2030-01-01T01:00:00Z"); }},
      {"blank one-time", [](auto& r) { r.one_time_at = "  "; }, [](const auto& t) { EXPECT_FALSE(t.one_time_at); }},
      {"enabled by default",
       [](auto&) {},
       [](const auto& t) {
         EXPECT_TRUE(t.enabled);
         EXPECT_EQ(t.armed_at, t.created_at);
         EXPECT_EQ(t.created_at, "2030-01-01T00:00:00Z");
       }},
      {"disabled", [](auto& r) { r.enabled = false; }, [](const auto& t) { EXPECT_FALSE(t.armed_at); }},
      {"blank origin", [](auto& r) { r.created_via = " "; }, [](const auto& t) { EXPECT_FALSE(t.created_via); }},
  };
  std::size_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = daily_request();
    c.change(request);
    const std::size_t syncs_before = syncs();
    auto created = scheduler_create_task_impl(app, request);
    ASSERT_TRUE(created) << created.error();
    c.check(*created);
    EXPECT_EQ(syncs(), syncs_before + 1);  // the agent is always synced
    const auto tasks = read_scheduler_tasks().value();
    ASSERT_EQ(tasks.size(), ++stored);
    EXPECT_EQ(scheduler_compact_text(tasks.back()), scheduler_compact_text(*created));
  }
  EXPECT_TRUE(agent.installed());

  const std::string before = tasks_text();
  struct Refusal {
    std::function<void(SchedulerCreateTaskRequest&)> change;
    std::string error;
  };
  for (const auto& r : std::vector<Refusal>{
           {[](auto& q) { q.id = "My Task"; }, "Task 'My_Task' already exists"},
           {[](auto& q) {
              q.one_time_at = "2029-12-31T23:59:00Z";
              q.enabled = false;
            },
            "one_time_at must be in the future"},
           {[](auto& q) { q.one_time_at = "noon"; }, "one_time_at must be RFC3339: "},
       }) {
    auto request = daily_request();
    r.change(request);
    auto refused = scheduler_create_task_impl(app, request);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(r.error)) << refused.error();
  }
  EXPECT_EQ(tasks_text(), before);
}

TEST_F(SchedulerTaskCommands, ArmingDecidesWhenTheAgentMoves) {
  auto task = scheduler_create_task_impl(app, daily_request("daily")).value();
  clock.set(at("2030-01-01T00:10:00Z"));
  agent.forget_calls();

  // A new name only: written, armed_at kept, the agent untouched.
  auto renamed = scheduler_update_task_impl(app, {.id = " daily ", .name = " Renamed ", .prompt = {}, .schedule = {},
                                                   .enabled = {}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_EQ(renamed->armed_at, task.armed_at);
  EXPECT_EQ(renamed->updated_at, "2030-01-01T00:10:00Z");
  EXPECT_EQ(syncs(), 0u);

  // A new minute while enabled: armed again and synced.
  ScheduleSpec later = task.schedule;
  later.minute = 30;
  auto moved = scheduler_update_task_impl(app, {.id = "daily", .name = {}, .prompt = {}, .schedule = later, .enabled = {}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->armed_at, "2030-01-01T00:10:00Z");
  EXPECT_EQ(syncs(), 1u);

  // Disabled: disarmed and synced; then the same change while disabled syncs nothing.
  auto off = scheduler_set_enabled_impl(app, "daily", false).value();
  EXPECT_FALSE(off.armed_at);
  EXPECT_EQ(syncs(), 2u);
  later.minute = 45;
  auto quiet = scheduler_update_task_impl(app, {.id = "daily", .name = {}, .prompt = {}, .schedule = later, .enabled = {}});
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->armed_at);
  EXPECT_EQ(syncs(), 2u);

  // Enabling twice: the second only touches updated_at.
  clock.set(at("2030-01-01T00:20:00Z"));
  auto on = scheduler_set_enabled_impl(app, "daily", true).value();
  EXPECT_EQ(on.armed_at, "2030-01-01T00:20:00Z");
  EXPECT_EQ(syncs(), 3u);
  clock.set(at("2030-01-01T00:21:00Z"));
  auto again = scheduler_set_enabled_impl(app, "daily", true).value();
  EXPECT_EQ(again.armed_at, "2030-01-01T00:20:00Z");
  EXPECT_EQ(again.updated_at, "2030-01-01T00:21:00Z");
  EXPECT_EQ(syncs(), 3u);

  // A one-time task whose instant has passed cannot be armed again.
  auto request = daily_request("once");
  request.one_time_at = "2030-01-01T00:30:00Z";
  request.enabled = false;
  ASSERT_TRUE(scheduler_create_task_impl(app, request));
  clock.set(at("2030-01-01T00:31:00Z"));
  const std::string before = tasks_text();
  const std::string refused = "Cannot enable one-time task after its scheduled time; create a new task";
  EXPECT_EQ(scheduler_set_enabled_impl(app, "once", true).error(), refused);
  EXPECT_EQ(scheduler_update_task_impl(app, {.id = "once", .name = {}, .prompt = {}, .schedule = {}, .enabled = true})
                .error(),
            refused);
  EXPECT_EQ(tasks_text(), before);

  // Ids: update trims but does not clean; blanks refused.
  EXPECT_EQ(scheduler_update_task_impl(app, {.id = "dai ly", .name = {}, .prompt = {}, .schedule = {}, .enabled = {}})
                .error(),
            "Task 'dai ly' not found");
  EXPECT_EQ(scheduler_update_task_impl(app, {.id = " ", .name = {}, .prompt = {}, .schedule = {}, .enabled = {}}).error(),
            "id must not be empty");
  EXPECT_EQ(scheduler_set_enabled_impl(app, "", true).error(), "task_id must not be empty");
  EXPECT_EQ(scheduler_delete_task_impl(app, "\t").error(), "task_id must not be empty");

  // Listed newest change first.
  const auto listed = scheduler_list_tasks_impl(app).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "daily");
}

TEST_F(SchedulerTaskCommands, AFailingAgentOrWriteLeavesTheStoredListAndPutsTheAgentBack) {
  ASSERT_TRUE(scheduler_create_task_impl(app, daily_request("keep")));
  const std::string before = tasks_text();

  agent.fail_on("restart", "denied");
  auto refused = scheduler_create_task_impl(app, daily_request("new"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("systemctl [\"--user\", \"restart\"")) << refused.error();
  EXPECT_EQ(tasks_text(), before);
  agent.succeed();

  {
    FailingTaskWrites failing;
    agent.forget_calls();
    auto unwritten = scheduler_create_task_impl(app, daily_request("new"));
    ASSERT_FALSE(unwritten);
    EXPECT_EQ(tasks_text(), before);
    EXPECT_EQ(syncs(), 2u) << "synced for the new list, then back to the stored one";

    // Delete reports a restore that fails too.
    agent.fail_on("restart", "gone");
    agent.forget_calls();
    auto removed = scheduler_delete_task_impl(app, "keep");
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("; rollback failed to restore scheduler OS state: systemctl "), std::string::npos)
        << removed.error();
    EXPECT_EQ(tasks_text(), before);
  }
  agent.succeed();
  ASSERT_TRUE(scheduler_delete_task_impl(app, "keep"));
  EXPECT_EQ(read_scheduler_tasks()->size(), 0u);
  EXPECT_FALSE(agent.installed());
  EXPECT_EQ(scheduler_delete_task_impl(app, "keep").error(), "Task 'keep' not found");
}

}  // namespace
}  // namespace ostrel::chat
