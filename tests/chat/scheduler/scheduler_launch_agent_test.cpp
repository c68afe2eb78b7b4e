// The launch agent: the next due time of each kind of task across daylight
// saving, the systemd user timer and service written for the earliest one,
// the systemctl calls in order (against a script standing in for systemctl),
// removal when nothing is due, the older per-task units, and no agent at all
// without a user manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_launch_agent.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "launch_agent_double.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "scheduling_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::at;
using test_support::ScopedZoneClock;

// Hour and minute are local times and are not checked here, which lets the table below pass hour
// 25 and minute 60.
SchedulerTask task_of(ScheduleKind kind, std::optional<std::uint8_t> hour, std::uint8_t minute,
                      std::optional<std::vector<std::uint8_t>> weekdays = std::nullopt) {
  SchedulerTask task;
  task.id = "t";
  task.name = "n";
  task.prompt = "p";
  task.schedule.kind = kind;
  task.schedule.hour = hour;
  task.schedule.minute = minute;
  task.schedule.weekdays = std::move(weekdays);
  task.created_at = task.updated_at = "2027-01-01T00:00:00Z";
  return task;
}

// The daily 09:00 schedule stays in the task, but one_time_at takes its place. An unreadable
// instant therefore gives no due time at all, not the next 09:00.
SchedulerTask one_time(std::string instant) {
  auto task = task_of(ScheduleKind::daily, 9, 0);
  task.one_time_at = std::move(instant);
  return task;
}

// Turns a due time into text, with "none" for a task that will not launch, so that one table can
// hold both outcomes.
std::string due_text(const SchedulerTask& task, const char* now) {
  auto due = next_launch_due_at(task, at(now));
  return due ? format_rfc3339_utc(*due) : "none";
}

TEST(LaunchAgentDueTime, EachKindOfTaskInTheLocalZone) {
  // Only the zone of this clock matters here, as each case passes its own current time.
  ScopedZoneClock zone{"America/New_York", at("2027-01-01T00:00:00Z")};
  auto disabled = task_of(ScheduleKind::daily, 9, 30);
  disabled.enabled = false;
  struct Case {
    SchedulerTask task;
    const char* now;
    std::string expected;
  };
  // A missing hour on a daily task means midnight: 00:05 EST is 05:05Z. A weekly task without
  // weekdays, an hour of 25 or a minute of 60 gives no due time, not an error. An overdue one-time
  // task at 12:00:30.500 moves to 12:01:00. A leading space makes the instant unreadable, as it is
  // not trimmed here.
  for (const auto& c : std::vector<Case>{
           // 09:30 EST is 14:30Z; at 09:30:00 exactly the next one is tomorrow's.
           {task_of(ScheduleKind::daily, 9, 30), "2027-01-05T14:30:00Z", "2027-01-06T14:30:00Z"},
           {task_of(ScheduleKind::daily, 9, 30), "2027-01-05T14:29:59Z", "2027-01-05T14:30:00Z"},
           {task_of(ScheduleKind::daily, std::nullopt, 5), "2027-01-05T04:59:00Z", "2027-01-05T05:05:00Z"},
           // Hourly at :15, 10:15:30 and 10:14:59 local.
           {task_of(ScheduleKind::hourly, std::nullopt, 15), "2027-01-05T15:15:30Z", "2027-01-05T16:15:00Z"},
           {task_of(ScheduleKind::hourly, std::nullopt, 15), "2027-01-05T15:14:59Z", "2027-01-05T15:15:00Z"},
           // 02:30 does not exist on 2027-03-14: the 15th, in daylight time.
           {task_of(ScheduleKind::daily, 2, 30), "2027-03-14T05:00:00Z", "2027-03-15T06:30:00Z"},
           // 01:30 twice on 2027-11-07: the earlier (EDT) one.
           {task_of(ScheduleKind::daily, 1, 30), "2027-11-07T04:00:00Z", "2027-11-07T05:30:00Z"},
           // Weekly on Monday (2027-01-04 is a Monday) and Friday.
           {task_of(ScheduleKind::weekly, 8, 0, std::vector<std::uint8_t>{1, 5}), "2027-01-05T12:00:00Z",
            "2027-01-08T13:00:00Z"},
           {task_of(ScheduleKind::weekly, 8, 0), "2027-01-05T12:00:00Z", "none"},
           {task_of(ScheduleKind::daily, 25, 0), "2027-01-05T12:00:00Z", "none"},
           {task_of(ScheduleKind::hourly, std::nullopt, 60), "2027-01-05T12:00:00Z", "none"},
           {disabled, "2027-01-05T12:00:00Z", "none"},
           // One-time: ahead as given, overdue at the next whole minute, unreadable never.
           {one_time("2027-02-01T10:00:00Z"), "2027-01-05T12:00:00Z", "2027-02-01T10:00:00Z"},
           {one_time("2027-01-04T10:00:00Z"), "2027-01-05T12:00:30.500Z", "2027-01-05T12:01:00Z"},
           {one_time("2027-01-04 10:00"), "2027-01-05T12:00:00Z", "none"},
           {one_time(" 2027-02-01T10:00:00Z"), "2027-01-05T12:00:00Z", "none"},
       }) {
    EXPECT_EQ(due_text(c.task, c.now), c.expected) << scheduler_compact_text(c.task) << " at " << c.now;
  }
}

// The systemctl double records its calls and can be told to fail, so these tests can check both
// the unit files and the order of the commands. The local time is 07:00.
class LaunchAgentSync : public ::testing::Test {
 protected:
  // Lists all files in the unit folder, current units included, sorted because directory order is
  // unspecified. The folder must exist, or the iterator throws.
  std::vector<std::string> legacy_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(agent.unit_dir())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test_support::LaunchAgentDouble agent{home};
  ScopedZoneClock zone{"America/New_York", at("2027-01-05T12:00:00Z")};
};

TEST_F(LaunchAgentSync, WritesTheTimerForTheEarliestTaskAndRestartsIt) {
  auto later = task_of(ScheduleKind::daily, 9, 30);
  auto sooner = task_of(ScheduleKind::hourly, std::nullopt, 20);  // 07:20 local now, so 12:20Z
  // All tasks share one timer, set to the earliest due time: 12:20Z for the hourly task against
  // 14:30Z for the daily one. The earlier task stands second in the list, so position does not
  // decide.
  ASSERT_TRUE(sync_launch_agent({later, sooner}));

  // The time is written in UTC, so a change of the machine's zone does not move it. Persistent
  // lets systemd make up for a launch missed while the timer was inactive, and AccuracySec
  // replaces systemd's default leeway of one minute.
  EXPECT_EQ(test::read_text(agent.timer_file()),
            "[Unit]\n"
            "Description=Ostrel Desktop scheduled tasks\n"
            "\n"
            "[Timer]\n"
            "OnCalendar=2027-01-05 12:20:00 UTC\n"
            "AccuracySec=1s\n"
            "Persistent=true\n"
            "Unit=com.ostrel.desktop.scheduler.service\n"
            "\n"
            "[Install]\n"
            "WantedBy=timers.target\n");
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  // The service starts the program that wrote it, which here is the test binary. The timestamp
  // argument is the same instant as OnCalendar, so the started program knows which slot it was
  // launched for, and the source "launchd" is the one the arming-minute check looks for.
  EXPECT_EQ(test::read_text(agent.service_file()),
            "[Unit]\n"
            "Description=Ostrel Desktop scheduled tasks\n"
            "\n"
            "[Service]\n"
            "Type=exec\n"
            "ExecStart=\"" + exe + "\" \"--scheduled-scan\" \"--scheduled-trigger-source=launchd\" "
            "\"--scheduled-trigger-ts=2027-01-05T12:20:00Z\"\n");
  // The reload comes first so that systemd sees the new files. The restart comes last because
  // enabling alone would leave a timer that is already active on its old time.
  EXPECT_EQ(agent.calls(), (std::vector<std::string>{"--user daemon-reload",
                                                     "--user enable com.ostrel.desktop.scheduler.timer",
                                                     "--user restart com.ostrel.desktop.scheduler.timer"}));

  // The written units are ones systemd itself accepts.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
  // This part needs systemd-analyze. It stands at the end so that the text and the calls above are
  // checked on machines without it too.
  const std::string verify = "systemd-analyze verify --man=no '" + agent.timer_file().string() + "' '" +
                             agent.service_file().string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << verify;
  EXPECT_EQ(std::system("systemd-analyze calendar '2027-01-05 12:20:00 UTC' >/dev/null 2>&1"), 0);
}

TEST(LaunchAgentUnits, ArgumentsAreEscapedForSystemd) {
  // Quotes and backslashes get a backslash. A percent sign and a dollar sign are doubled, since
  // systemd would otherwise expand them as a specifier or a variable. The outer quotes keep an
  // argument with spaces in one piece.
  EXPECT_EQ(escape_systemd_arg(R"(/opt/My "App"\bin/50%$HOME)"), R"("/opt/My \"App\"\\bin/50%%$$HOME")");
  EXPECT_TRUE(launch_agent_service_text({"/a b/ostrel", "--x"}).ends_with("\nExecStart=\"/a b/ostrel\" \"--x\"\n"));
}

TEST_F(LaunchAgentSync, NothingDueRemovesTheAgentEvenWhenDisableFails) {
  ASSERT_TRUE(sync_launch_agent({task_of(ScheduleKind::daily, 9, 0)}));
  ASSERT_TRUE(agent.installed());
  // Drops the calls of the installing sync, so the list below holds only those of the removal.
  agent.forget_calls();
  // Disabling fails when the unit is not loaded. That must not keep the files from being deleted,
  // so the failure is only logged, and the reload still follows.
  agent.fail_on("disable", "Unit not loaded");
  auto disabled = task_of(ScheduleKind::daily, 9, 0);
  disabled.enabled = false;
  ASSERT_TRUE(sync_launch_agent({disabled}));
  EXPECT_FALSE(fs::exists(agent.timer_file()));
  EXPECT_FALSE(fs::exists(agent.service_file()));
  EXPECT_EQ(agent.calls(), (std::vector<std::string>{"--user disable --now com.ostrel.desktop.scheduler.timer",
                                                     "--user daemon-reload"}));
  EXPECT_NE(logged.log().find("[scheduler] systemctl non-fatal error: systemctl [\"--user\", \"disable\", \"--now\", "
                               "\"com.ostrel.desktop.scheduler.timer\"] failed (status=exit status: 1): Unit not loaded"),
            std::string::npos)
      << logged.log();
  // Already gone: removing again is no error.
  ASSERT_TRUE(sync_launch_agent({}));
}

TEST_F(LaunchAgentSync, AFailedRestartIsReturnedAndOlderPerTaskUnitsGo) {
  // The older units have to be in place before the first sync, which would otherwise be the one to
  // create the folder.
  fs::create_directories(agent.unit_dir());
  // The first two names belong to an older per-task unit and should go. The third shares only the
  // beginning of the name and must stay, so the cleanup has to match the "task." part.
  for (const char* name : {"com.ostrel.desktop.task.t1.timer", "com.ostrel.desktop.task.t1.service",
                           "com.ostrel.desktop.other.timer"})
    test::write_text(agent.unit_dir() / name, "[Unit]\n");

  agent.fail_on("restart", "  Failed to restart: access denied \n");
  auto failed = sync_launch_agent({task_of(ScheduleKind::daily, 9, 0)});
  ASSERT_FALSE(failed);
  // The error holds the full command, the exit status and the trimmed error output. Unlike a
  // failed disable, a failed restart is returned, since the new time would not take effect.
  EXPECT_EQ(failed.error(),
            "systemctl [\"--user\", \"restart\", \"com.ostrel.desktop.scheduler.timer\"] failed (status=exit status: "
            "1): Failed to restart: access denied");
  EXPECT_TRUE(agent.installed());  // the files stay written

  agent.succeed();
  agent.forget_calls();
  ASSERT_TRUE(sync_launch_agent({task_of(ScheduleKind::daily, 9, 0)}));
  EXPECT_EQ(legacy_names(), (std::vector<std::string>{"com.ostrel.desktop.other.timer",
                                                      "com.ostrel.desktop.scheduler.service",
                                                      "com.ostrel.desktop.scheduler.timer"}));
  // Calls 0 to 2 are the usual reload, enable and restart. The older unit is removed only after
  // them, by disabling its timer and reloading again. That it is still there to disable shows that
  // the failed sync stopped before the cleanup.
  const auto calls = agent.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3], "--user disable --now com.ostrel.desktop.task.t1.timer");
  EXPECT_EQ(calls[4], "--user daemon-reload");
}

TEST(LaunchAgentUnavailable, WithoutAUserManagerNothingIsWrittenAndSyncSucceeds) {
  test::LoggedHome logged{"debug"};
  logged.home.set_env("XDG_CONFIG_HOME", (logged.home.path() / ".config").string());
  // A blank command stands for a machine without a user manager. Sync then succeeds without doing
  // anything, so saving a task does not fail on such a machine.
  logged.home.set_env("OSTREL_SYSTEMCTL", " ");
  ScopedZoneClock zone{"UTC", at("2027-01-05T12:00:00Z")};
  ASSERT_TRUE(sync_launch_agent({task_of(ScheduleKind::daily, 9, 0)}));
  // The second call would log the line again if it were not limited to once per process.
  ASSERT_TRUE(sync_launch_agent({task_of(ScheduleKind::daily, 9, 0)}));
  EXPECT_FALSE(fs::exists(logged.home.path() / ".config" / "systemd"));
  // Once per process (another test of this program may have logged it already).
  const std::string text = logged.log();
  const std::string line = "[scheduler] launch agent unavailable: no systemd user manager";
  std::size_t count = 0;
  for (auto pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++count;
  EXPECT_LE(count, 1u) << text;
}

}  // namespace
}  // namespace ostrel::chat
