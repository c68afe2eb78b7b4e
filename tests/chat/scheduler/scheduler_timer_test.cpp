// Tasks firing on their own: the timer's tick in the local zone, the
// arguments of a scheduled launch, and the OS state sync that catches up
// overdue one-time tasks and re-arms the launch agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_launch_args.hpp"
#include "chat/scheduler/scheduler_os_sync.hpp"
#include "chat/scheduler/scheduler_timer.hpp"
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

SchedulerTask task_of(std::string id, ScheduleKind kind, std::optional<std::uint8_t> hour, std::uint8_t minute) {
  SchedulerTask task;
  task.id = std::move(id);
  task.name = "n";
  task.prompt = "p";
  task.schedule.kind = kind;
  task.schedule.hour = hour;
  task.schedule.minute = minute;
  task.created_at = task.updated_at = "2025-01-01T00:00:00Z";
  task.armed_at = "2025-01-01T00:00:00Z";
  return task;
}

class SchedulerTimer : public ::testing::Test {
 protected:
  void seed(std::vector<SchedulerTask> tasks) { ASSERT_TRUE(write_tasks_unlocked(tasks)); }
  std::size_t run_count(const std::string& id) const {
    const fs::path folder = scheduler_dir().value() / "runs" / id;
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  std::vector<std::string> run_statuses(const std::string& id) const {
    std::vector<std::string> statuses;
    const fs::path folder = scheduler_dir().value() / "runs" / id;
    if (!fs::exists(folder)) return statuses;
    for (const auto& entry : fs::directory_iterator(folder))
      statuses.push_back(read_run_record_unlocked(id, entry.path().stem().string())->status);
    std::sort(statuses.begin(), statuses.end());
    return statuses;
  }
  // One tick at this instant.
  void tick_at(const char* when) {
    clock.set(at(when));
    ASSERT_TRUE(scheduler_tick(app, runtime));
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test_support::LaunchAgentDouble agent{home};
  test_support::ScopedZoneClock clock{"Asia/Shanghai", at("2025-03-03T00:00:00Z")};
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  SchedulerRuntimeState runtime;
};

TEST_F(SchedulerTimer, TickFiresWhatIsDueInTheCurrentLocalMinute) {
  // Daily 09:00 local (01:00Z): due while the second is below 35.
  seed({task_of("a", ScheduleKind::daily, 9, 0), task_of("b", ScheduleKind::daily, 9, 0)});
  tick_at("2025-03-03T01:00:35Z");
  EXPECT_EQ(run_count("a"), 0u);
  tick_at("2025-03-03T01:00:34Z");
  EXPECT_EQ(run_count("a"), 1u);
  // Two ticks of one minute: one run and one duplicate.
  tick_at("2025-03-04T01:00:02Z");
  tick_at("2025-03-04T01:00:32Z");
  EXPECT_EQ(run_count("b"), 2u);  // 03-03 and 03-04
  EXPECT_EQ(logged.events("scheduler.trigger").back()["status"], "duplicate");
  const auto pending = snapshot_pending_triggers(runtime);
  EXPECT_EQ(pending.back().scheduled_at, "2025-03-04T01:00:00Z");
  EXPECT_NE(logged.log().find("[scheduler-timer] triggered task 'b' (run=" + pending.back().run_id + ")"),
            std::string::npos);
}

TEST_F(SchedulerTimer, WeeklyAndHourlySlots) {
  auto weekly = task_of("w", ScheduleKind::weekly, 9, 0);
  weekly.schedule.weekdays = std::vector<std::uint8_t>{1, 3, 5};
  seed({weekly, task_of("h", ScheduleKind::hourly, 23, 15)});
  // 2025-03-03 is a Monday; 09:00 local each day of that week.
  std::vector<int> fired_days;
  for (int day = 0; day < 7; ++day) {
    const std::size_t before = run_count("w");
    clock.set(at("2025-03-03T01:00:10Z") + days(day));
    ASSERT_TRUE(scheduler_tick(app, runtime));
    if (run_count("w") > before) fired_days.push_back(day);
  }
  EXPECT_EQ(fired_days, (std::vector<int>{0, 2, 4}));
  // Hourly at :15 whatever its stored hour.
  for (const char* when : {"2025-03-03T02:15:00Z", "2025-03-03T07:15:20Z", "2025-03-03T07:16:00Z"}) tick_at(when);
  EXPECT_EQ(run_count("h"), 2u);
}

TEST_F(SchedulerTimer, AOneTimeTaskFiresAtTheFirstTickOfItsWholeSecond) {
  // Due on a minute and in the middle of one: a tick in the second before
  // records nothing, so the next tick of the same minute still fires it.
  for (const char* instant : {"2025-03-03T02:00:00Z", "2025-03-03T02:00:10Z"}) {
    SCOPED_TRACE(instant);
    auto once = task_of("o", ScheduleKind::daily, 10, 0);
    once.one_time_at = instant;
    seed({once});
    SchedulerRuntimeState fresh;  // no minute's key taken yet
    fs::remove_all(scheduler_dir().value() / "runs");
    const auto due = at(instant);
    clock.set(due - milliseconds(500));
    ASSERT_TRUE(scheduler_tick(app, fresh));
    EXPECT_TRUE(run_statuses("o").empty());
    clock.set(due + milliseconds(200));
    ASSERT_TRUE(scheduler_tick(app, fresh));
    EXPECT_EQ(run_statuses("o"), (std::vector<std::string>{"queued"}));
    EXPECT_FALSE(read_scheduler_tasks()->at(0).enabled);
  }
}

TEST(SchedulerLaunchArgs, ValuedArgumentsJoinedOrNext) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{{"--x=v"}, "v"},
                                         {{"--x", " v "}, "v"},
                                         {{"--x="}, std::nullopt},
                                         {{"a", "--x"}, std::nullopt},
                                         {{"--x", " ", "v"}, std::nullopt},
                                         {{"--xy=v", "--x=w"}, "w"},
                                         {{"--x=1", "--x=2"}, "1"}}) {
    EXPECT_EQ(read_arg(c.args, "--x"), c.expected) << c.args[0];
  }
}

TEST_F(SchedulerTimer, ScanAndSingleTaskLaunches) {
  seed({task_of("a", ScheduleKind::daily, 9, 0), task_of("b", ScheduleKind::hourly, std::nullopt, 0),
        task_of("c", ScheduleKind::daily, 10, 0)});
  clock.set(at("2025-03-03T01:00:40Z"));
  // Two minutes ahead: nothing fires, the OS state is still synced.
  agent.forget_calls();
  auto early = process_trigger_args(app, runtime, {"--scheduled-scan", "--scheduled-trigger-ts=2025-03-03T01:02:40Z"});
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  EXPECT_EQ(logged.events("scheduler.trigger").back()["status"], "ignored_early_scan");
  EXPECT_FALSE(agent.calls().empty());

  // Two tasks due at 09:00 local: the first payload returned, both queued.
  auto scan = process_trigger_args(app, runtime,
                                   {"--scheduled-scan", "--scheduled-trigger-ts", "2025-03-03T01:00:00Z",
                                    "--scheduled-task-id=c"});
  ASSERT_TRUE(scan) << scan.error();
  ASSERT_TRUE(*scan);
  EXPECT_EQ((*scan)->task_id, "a");
  EXPECT_EQ((*scan)->trigger_source, "launchd");
  EXPECT_EQ(snapshot_pending_triggers(runtime).size(), 2u);
  EXPECT_EQ(run_count("c"), 0u);  // the task id is ignored in a scan

  // One task by id, with its own source and the time stamp as given.
  auto single = process_trigger_args(app, runtime, {"--scheduled-task-id", "c", "--scheduled-trigger-source=manual"});
  ASSERT_TRUE(single);
  EXPECT_EQ((*single)->task_id, "c");
  EXPECT_EQ((*single)->scheduled_at, "2025-03-03T01:00:00Z");  // none given: the current minute
  EXPECT_EQ(process_trigger_args(app, runtime, {"--scheduled-task-id", "nope"}).error(), "Task 'nope' not found");
  // An ordinary launch does nothing at all.
  agent.forget_calls();
  EXPECT_FALSE(process_trigger_args(app, runtime, {"--scheduled-task-id"}).value());
  EXPECT_TRUE(agent.calls().empty());
}

TEST_F(SchedulerTimer, OsSyncFiresOverdueOneTimeTasksOnly) {
  clock.set(at("2025-03-03T02:00:00Z"));
  auto overdue = task_of("late", ScheduleKind::daily, 9, 0);
  overdue.one_time_at = "2025-03-03T01:00:00Z";
  auto now_due = task_of("now", ScheduleKind::daily, 10, 0);
  now_due.one_time_at = "2025-03-03T02:00:00Z";
  auto ahead = task_of("ahead", ScheduleKind::daily, 10, 0);
  ahead.one_time_at = "2025-03-03T02:00:01Z";
  auto off = overdue;
  off.id = "off";
  off.enabled = false;
  auto broken = overdue;
  broken.id = "broken";
  broken.one_time_at = "soon";
  seed({broken, overdue, now_due, ahead, off, task_of("daily", ScheduleKind::daily, 1, 0)});

  ASSERT_TRUE(scheduler_sync_os_state_impl(app, runtime));
  const auto pending = snapshot_pending_triggers(runtime);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].task_id, "late");
  EXPECT_EQ(pending[0].trigger_source, "os_sync_late");
  EXPECT_EQ(pending[0].scheduled_at, "2025-03-03T01:00:00Z");
  EXPECT_EQ(pending[1].task_id, "now");
  for (const char* id : {"ahead", "off", "daily", "broken"}) EXPECT_EQ(run_count(id), 0u) << id;
  const auto events = logged.events("scheduler.trigger");
  EXPECT_EQ(events[0], (infra::Json{{"status", "invalid_one_time_at_during_sync"},
                                    {"task_id", "broken"},
                                    {"error_code", "invalid one_time_at: premature end of input"}}));
  // The agent now points at the one-time task still ahead.
  EXPECT_NE(test::read_text(agent.timer_file()).find("OnCalendar=2025-03-03 02:00:01 UTC"), std::string::npos);

  // With no tasks the agent is removed.
  seed({});
  ASSERT_TRUE(scheduler_sync_os_state_impl(app, runtime));
  EXPECT_FALSE(agent.installed());
}

}  // namespace
}  // namespace ostrel::chat
