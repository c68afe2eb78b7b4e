// Trigger dispatch and the run lifecycle: which triggers fire, which are
// recorded as ignored and which are duplicates; the pending queue and the
// event the interface receives; marking runs started and finished; and the
// check that lets a chat run as a scheduled run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_run_commands.hpp"
#include "chat/scheduler/scheduler_runs.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/user_secrets.hpp"
#include "launch_agent_double.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "scheduling_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using infra::Json;
using test_support::at;

// Builds a daily task at a local hour and minute, left enabled by default. It is armed on
// 2025-02-01, a month before the fixture's clock, so the arming-minute check ignores none of its
// launches unless a test moves armed_at.
SchedulerTask daily_at(std::string id, std::uint8_t hour, std::uint8_t minute) {
  SchedulerTask task;
  task.id = std::move(id);
  task.name = "Report " + task.id;
  task.prompt = "write the report";
  task.schedule.kind = ScheduleKind::daily;
  task.schedule.hour = hour;
  task.schedule.minute = minute;
  task.created_at = task.updated_at = "2025-02-01T00:00:00Z";
  task.armed_at = "2025-02-01T00:00:00Z";
  return task;
}

// Members are built in the order they are declared, and that order matters: home is a reference
// into logged, agent is made from home, and chat_app is made from emitter. The dispatcher's memory
// of recent triggers and its pending queue live in runtime, so each test starts with both empty.
class SchedulerDispatch : public ::testing::Test {
 protected:
  // Each payload is kept as JSON text, not as a parsed value, so a test can compare the exact
  // order of the keys as well as their contents.
  SchedulerDispatch() {
    listener = emitter.listen(std::string(scheduler_trigger_event),
                              [this](const infra::IpcJson& payload) { emitted.push_back(infra::json_dump(payload)); });
  }
  // The listener captures this and appends to emitted. Members declared later are destroyed first,
  // so emitted goes before emitter, and the listener has to be taken off while both still exist.
  ~SchedulerDispatch() override { emitter.unlisten(listener); }

  // Replaces the whole task document, so tasks from an earlier seed are gone. A failed assertion
  // here ends only this helper, not the test that called it.
  void seed(std::vector<SchedulerTask> tasks) { ASSERT_TRUE(write_tasks_unlocked(tasks)); }
  // Reads the task from disk each time, so a test sees what was stored and not a copy held in
  // memory. An unknown id throws, which ends the test as a failure.
  SchedulerTask task(const std::string& id) const {
    const auto tasks = read_scheduler_tasks().value();
    for (const auto& t : tasks)
      if (t.id == id) return t;
    throw std::runtime_error("no task " + id);
  }
  // Finds the records by listing the task's run folder; no folder means no runs. The id is used as
  // the folder name unchanged, so it must be one the store does not rewrite. Directory order is
  // unspecified, so a test may use index 0 only when it expects a single record.
  std::vector<SchedulerRunRecord> runs(const std::string& task_id) const {
    std::vector<SchedulerRunRecord> found;
    const fs::path folder = scheduler_dir().value() / "runs" / task_id;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder))
      found.push_back(read_run_record_unlocked(task_id, entry.path().stem().string()).value());
    return found;
  }
  // The result has two layers. The outer one fails with an error text, for example for an unknown
  // task. Inside it, an empty optional means the trigger was ignored or was a duplicate, and a
  // payload means it was queued.
  auto dispatch(const std::string& id, const std::string& source, std::optional<std::string> scheduled) {
    return dispatch_task_trigger(chat_app, runtime, id, source, scheduled);
  }
  // Lists the status of each scheduler.trigger log event so far, in log order. The list keeps
  // growing during a test, so callers look at its end or remember its earlier size.
  std::vector<std::string> trigger_statuses() const {
    std::vector<std::string> statuses;
    for (const auto& fields : logged.events("scheduler.trigger")) statuses.push_back(fields.value("status", ""));
    return statuses;
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test_support::LaunchAgentDouble agent{home};
  // 09:00:05 in Shanghai (UTC+8).
  test_support::ScopedZoneClock clock{"Asia/Shanghai", at("2025-03-01T01:00:05Z")};
  infra::EventEmitter emitter;
  ChatApp chat_app{emitter};
  // Shared by dispatch, snapshot_pending_triggers and scheduler_ack_trigger_impl, which is how a
  // queued run becomes visible to the later calls.
  SchedulerRuntimeState runtime;
  std::uint64_t listener = 0;
  std::vector<std::string> emitted;
};

TEST_F(SchedulerDispatch, EachTriggerFiresOrIsRecordedAsIgnored) {
  struct Case {
    std::string name;
    std::function<void(SchedulerTask&)> setup;
    std::string source;
    std::string outcome;  // "queued" (fired) or the ignored status
    // A one-time task that fires is switched off so that it cannot fire again. An ignored trigger
    // leaves enabled as it was, and so does a recurring task that fires.
    bool enabled_after;
    std::vector<std::string> logged;
  };
  // The clock stands at 01:00:05Z, so 01:00:06Z is one second ahead: the late sync is ignored,
  // while a manual trigger, here in capitals, fires anyway. A blank or unreadable one_time_at does
  // not hold the task back, but the task still counts as one-time and is disabled after firing.
  // The unreadable one logs two events, the complaint first.
  const std::vector<Case> cases = {
      {"disabled", [](auto& t) { t.enabled = false; }, "timer", "ignored_disabled", false, {"ignored_disabled"}},
      {"one-time ahead, late sync", [](auto& t) { t.one_time_at = "2025-03-01T01:00:06Z"; }, "os_sync_late",
       "ignored_not_due", true, {"ignored_not_due"}},
      {"one-time ahead, manual", [](auto& t) { t.one_time_at = "2025-03-01T01:00:06Z"; }, "MANUAL", "queued", false,
       {"emitted"}},
      {"one-time blank", [](auto& t) { t.one_time_at = "  "; }, "timer", "queued", false, {"emitted"}},
      {"one-time unreadable", [](auto& t) { t.one_time_at = "tomorrow"; }, "timer", "queued", false,
       {"invalid_one_time_at", "emitted"}},
      {"recurring", [](auto&) {}, "timer", "queued", true, {"emitted"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has the same scheduled time, so each needs a task id of its own. With a shared id
    // the second case would come back as a duplicate of the first.
    const std::string id = "t" + std::to_string(++n);
    auto t = daily_at(id, 9, 0);
    c.setup(t);
    seed({t});
    // Log events and emitted payloads pile up over the loop. These counts let the checks below
    // look only at what this case added.
    const std::size_t logged_before = trigger_statuses().size();
    const std::size_t emitted_before = emitted.size();

    auto result = dispatch(id, c.source, "2025-03-01T09:00:00+08:00");
    ASSERT_TRUE(result) << result.error();
    // An ignored trigger is a successful call without a payload, so callers must check both
    // layers.
    EXPECT_EQ(result->has_value(), c.outcome == "queued");

    const auto recorded = runs(id);
    // An ignored trigger leaves a run record too, with the reason as its status. The scheduled
    // time was given as 09:00:00+08:00 and is stored in UTC as 01:00:00Z.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].status, c.outcome);
    EXPECT_EQ(recorded[0].scheduled_at, "2025-03-01T01:00:00Z");
    EXPECT_EQ(recorded[0].triggered_at, "2025-03-01T01:00:05Z");
    EXPECT_EQ(recorded[0].trigger_source, c.source);
    EXPECT_TRUE(recorded[0].run_id.starts_with("run-"));
    // Four characters of "run-" and 36 after them.
    EXPECT_EQ(recorded[0].run_id.size(), 40u);

    const auto after = task(id);
    // The task itself is updated for ignored triggers as well: last_run_status takes the ignored
    // status, and both last_run_at and updated_at move to the time of the trigger.
    EXPECT_EQ(after.last_run_status, c.outcome);
    EXPECT_EQ(after.last_run_at, "2025-03-01T01:00:05Z");
    EXPECT_EQ(after.updated_at, "2025-03-01T01:00:05Z");
    EXPECT_EQ(after.enabled, c.enabled_after);

    const auto statuses = trigger_statuses();
    EXPECT_EQ(std::vector<std::string>(statuses.begin() + static_cast<long>(logged_before), statuses.end()), c.logged);
    EXPECT_EQ(emitted.size() - emitted_before, c.outcome == "queued" ? 1u : 0u);
  }
  const auto events = logged.events("scheduler.trigger");
  // The first case logged exactly one event, so index 1 is the late sync of t2. This event also
  // names the instant the task is waiting for.
  EXPECT_EQ(events[1], (Json{{"status", "ignored_not_due"},
                             {"task_id", "t2"},
                             {"run_id", runs("t2")[0].run_id},
                             {"due_at", "2025-03-01T01:00:06Z"}}));
  const auto invalid = std::ranges::find_if(events, [](const Json& e) { return e["status"] == "invalid_one_time_at"; });
  EXPECT_EQ((*invalid)["error_code"], "invalid one_time_at: premature end of input");
  // A fired one-time task rewrote the agent (nothing left due: removed).
  EXPECT_FALSE(agent.installed());
}

TEST_F(SchedulerDispatch, ALaunchInTheArmingMinuteIsIgnoredAndBlocksTheSameSlot) {
  auto t = daily_at("daily", 9, 0);
  // The slot starts at 01:00:00Z and the task is armed 20 seconds into that same minute, so a
  // launch for this slot counts as part of the arming and not as a due run.
  t.armed_at = "2025-03-01T01:00:20Z";  // 09:00:20 local
  t.updated_at = "2025-03-01T01:00:20Z";
  seed({t});
  // The source is compared without regard to case: "LaunchD" is treated as "launchd".
  EXPECT_FALSE(dispatch("daily", "LaunchD", "2025-03-01T01:00:00Z").value());
  EXPECT_EQ(runs("daily")[0].status, "ignored_activation_slot");
  // The event shows the task's updated_at from before the trigger was recorded. The clock reads
  // 01:00:05Z, so a value taken after the update would be 01:00:05Z and not 01:00:20Z.
  EXPECT_EQ(logged.events("scheduler.trigger").back()["updated_at"], "2025-03-01T01:00:20Z");
  // The timer reports the same minute in local time: the same key.
  EXPECT_FALSE(dispatch("daily", "timer", "2025-03-01T09:00:00+08:00").value());
  // The ignored launch had already claimed the key made of task and scheduled time, so the timer
  // cannot run the slot after all. A duplicate writes no run record, which keeps the count at one.
  EXPECT_EQ(trigger_statuses().back(), "duplicate");
  EXPECT_EQ(runs("daily").size(), 1u);
  // The next day's launch fires.
  clock.set(at("2025-03-02T01:00:03Z"));
  // The new scheduled time makes a new key, and the slot no longer falls in the minute of
  // armed_at, so neither check stops it.
  auto next = dispatch("daily", "launchd", "2025-03-02T01:00:00Z").value();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->trigger_source, "launchd");

  // A weekly task armed in a slot minute of a day it does not run on is not ignored.
  auto weekly = daily_at("weekly", 9, 0);
  weekly.schedule.kind = ScheduleKind::weekly;
  // Weekdays count from 0 for Sunday, so 1 is Monday. The arming minute matches the slot but the
  // day does not, and the trigger is therefore not ignored.
  weekly.schedule.weekdays = std::vector<std::uint8_t>{1};  // 2025-03-02 is a Sunday
  weekly.armed_at = "2025-03-02T01:00:01Z";
  EXPECT_FALSE(should_ignore_activation_slot_trigger(weekly, "launchd", "2025-03-02T01:00:00Z"));
  // With Sunday in the list, the same arming time and the same slot are now ignored.
  weekly.schedule.weekdays = std::vector<std::uint8_t>{0};
  EXPECT_TRUE(should_ignore_activation_slot_trigger(weekly, "launchd", "2025-03-02T01:00:00Z"));
  // Case is ignored in the source but spaces are not: a trailing blank makes it a different
  // source, and the check applies to launchd alone.
  EXPECT_FALSE(should_ignore_activation_slot_trigger(weekly, "launchd ", "2025-03-02T01:00:00Z"));
  EXPECT_FALSE(should_ignore_activation_slot_trigger(weekly, "timer", "2025-03-02T01:00:00Z"));
}

TEST_F(SchedulerDispatch, DuplicatesAcrossSourcesWithinNinetySeconds) {
  seed({daily_at("d", 9, 0)});
  // The first trigger starts the window. The timer's 09:00:00+08:00 is the same instant as
  // 01:00:00Z, so both give one key although the texts and the sources differ.
  ASSERT_TRUE(dispatch("d", "launchd", "2025-03-01T01:00:00Z").value());
  EXPECT_FALSE(dispatch("d", "timer", "2025-03-01T09:00:00+08:00").value());
  // The window includes its end: exactly 90000 ms after the first trigger is still a duplicate.
  // The duplicates do not extend it either, or the trigger one millisecond later would be refused
  // as well.
  clock.advance(milliseconds(90'000));
  EXPECT_FALSE(dispatch("d", "timer", "2025-03-01T09:00:00+08:00").value());
  clock.advance(milliseconds(1));  // 90001 ms after the first
  EXPECT_TRUE(dispatch("d", "timer", "2025-03-01T09:00:00+08:00").value());
  // Four triggers were sent and two fired; the two duplicates left no record.
  EXPECT_EQ(runs("d").size(), 2u);
  // Manual runs are never duplicates.
  EXPECT_TRUE(dispatch("d", "manual", std::nullopt).value());
  // The clock has not moved since the manual run before it, so both carry the same scheduled
  // minute, and still both fire.
  EXPECT_TRUE(dispatch("d", "manual", std::nullopt).value());

  // An unknown task still blocks its key: the retry is a duplicate, not an error.
  auto missing = dispatch("ghost", "timer", "2025-03-01T01:00:00Z");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Task 'ghost' not found");
  // The id is trimmed before the key is built, so " ghost " meets the key that "ghost" left
  // behind. The duplicate check comes before the task is looked up, which is why this returns an
  // empty optional and no error.
  EXPECT_FALSE(dispatch(" ghost ", "timer", "2025-03-01T01:00:00Z").value());
  EXPECT_EQ(trigger_statuses().back(), "duplicate");
  EXPECT_EQ(dispatch("  ", "timer", std::nullopt).error(), "task_id must not be empty");
}

TEST_F(SchedulerDispatch, TheQueueKeepsTheNewest128AndTheEventCarriesEveryKey) {
  auto t = daily_at("q", 9, 0);
  // An empty prompt shows that the key is still sent with an empty value.
  t.prompt = "";
  seed({t});
  std::vector<std::string> run_ids;
  // Manual triggers are used because 129 triggers with one scheduled time would otherwise be
  // duplicates of each other.
  for (int i = 0; i < 129; ++i) run_ids.push_back(dispatch("q", "manual", std::nullopt).value()->run_id);
  const auto pending = snapshot_pending_triggers(runtime);
  // The 129th run pushes out the oldest, so the queue runs from run_ids[1] to run_ids[128].
  ASSERT_EQ(pending.size(), 128u);
  EXPECT_EQ(pending.front().run_id, run_ids[1]);
  EXPECT_EQ(pending.back().run_id, run_ids[128]);
  // The limit applies to the queue only. An event went out for each of the 129 runs, including the
  // one that was later dropped.
  ASSERT_EQ(emitted.size(), 129u);
  // Without a scheduled time the trigger takes the current minute: the clock's 01:00:05Z becomes
  // 01:00:00Z, while triggered_at keeps the seconds.
  EXPECT_EQ(emitted[0], R"({"run_id":")" + run_ids[0] +
                            R"(","task_id":"q","task_name":"Report q","prompt":"","trigger_source":"manual",)"
                            R"("scheduled_at":"2025-03-01T01:00:00Z","triggered_at":"2025-03-01T01:00:05Z"})");

  // Acknowledging removes exactly that run; blank and unknown ids.
  EXPECT_EQ(scheduler_ack_trigger_impl(runtime, "  ").error(), "run_id must not be empty");
  // Acknowledging a run that is not in the queue succeeds and changes nothing, so repeating an
  // acknowledgement does no harm. Trimming serves only to reject blank ids, not to match one.
  ASSERT_TRUE(scheduler_ack_trigger_impl(runtime, "run-unknown"));
  ASSERT_TRUE(scheduler_ack_trigger_impl(runtime, " " + run_ids[5]));  // not byte-equal
  EXPECT_EQ(snapshot_pending_triggers(runtime).size(), 128u);
  ASSERT_TRUE(scheduler_ack_trigger_impl(runtime, run_ids[5]));
  const auto rest = snapshot_pending_triggers(runtime);
  ASSERT_EQ(rest.size(), 127u);
  // The queue began at run_ids[1], so run_ids[5] stood at index 4. With it gone, index 3 is still
  // run_ids[4] and run_ids[6] has moved up to index 4.
  EXPECT_EQ(rest[3].run_id, run_ids[4]);
  EXPECT_EQ(rest[4].run_id, run_ids[6]);
}

TEST_F(SchedulerDispatch, RunLifecycleFromQueuedToFinished) {
  // The lambda is called on the spot so that a disabled task can be built inside the list.
  seed({daily_at("life", 9, 0), [] {
          auto off = daily_at("off", 9, 0);
          off.enabled = false;
          return off;
        }()});
  clock.set(at("2025-03-01T10:00:00Z"));
  const auto fired = dispatch("life", "manual", std::nullopt).value().value();
  const std::string session = "scheduled::life";
  // A chat may run as a scheduled run only if the task, the run and the session id fit together,
  // the session being "scheduled::" and the task id. A mismatch or an unknown run is a plain
  // false, not an error.
  EXPECT_TRUE(scheduled_run_execution_context_is_valid(chat_app, "life", fired.run_id, session).value());
  EXPECT_FALSE(scheduled_run_execution_context_is_valid(chat_app, "life", fired.run_id, "scheduled::off").value());
  EXPECT_FALSE(scheduled_run_execution_context_is_valid(chat_app, "life", "run-none", session).value());

  ASSERT_TRUE(scheduler_mark_run_started_impl({.task_id = "life", .run_id = fired.run_id, .request_id = "req-1"}));
  clock.set(at("2025-03-01T10:00:30Z"));
  // A repeated start report is accepted without effect. If it replaced started_at with 10:00:30,
  // the duration checked further down would be 12000 ms and not 42000.
  ASSERT_TRUE(scheduler_mark_run_started_impl({.task_id = "life", .run_id = fired.run_id, .request_id = "req-2"}));
  auto run = read_run_record_unlocked("life", fired.run_id).value();
  EXPECT_EQ(run.status, "running");
  EXPECT_EQ(run.request_id, "req-1");  // the second report changed nothing
  EXPECT_EQ(run.started_at, "2025-03-01T10:00:00Z");
  EXPECT_EQ(task("life").last_run_status, "running");
  // The check accepts a run that is already running as well as one that is still queued.
  EXPECT_TRUE(scheduled_run_execution_context_is_valid(chat_app, "life", fired.run_id, session).value());

  struct Finish {
    std::string status;
    std::optional<std::string> error;
    std::string stored;
    std::optional<std::string> stored_error;
  };
  clock.set(at("2025-03-01T10:00:42Z"));
  // Statuses are trimmed and then matched exactly: "done" becomes completed and "error" becomes
  // failed, but "ERROR" is kept as given and an empty status becomes unknown. Each pass finishes
  // the same run again and overwrites the last result, so the blank error in the third case must
  // also clear the "boom" of the second.
  for (const auto& f : std::vector<Finish>{{" done ", std::nullopt, "completed", std::nullopt},
                                           {"error", " boom ", "failed", "boom"},
                                           {"ERROR", "  ", "ERROR", std::nullopt},
                                           {"", std::nullopt, "unknown", std::nullopt},
                                           {" stopped ", std::nullopt, "stopped", std::nullopt}}) {
    ASSERT_TRUE(scheduler_finish_run_impl(
        {.task_id = "life", .run_id = fired.run_id, .status = f.status, .error = f.error}));
    run = read_run_record_unlocked("life", fired.run_id).value();
    EXPECT_EQ(run.status, f.stored);
    EXPECT_EQ(run.error, f.stored_error);
    EXPECT_EQ(run.finished_at, "2025-03-01T10:00:42Z");
    // Measured from the first start at 10:00:00 to the finish at 10:00:42.
    EXPECT_EQ(run.duration_ms, 42000u);
    EXPECT_EQ(task("life").last_run_status, f.stored);
  }
  // The page reports the chat's error, a server's words: stored without the user's key and bounded.
  infra::remember_user_secret("own-scheduled-key-0042");
  ASSERT_TRUE(scheduler_finish_run_impl({.task_id = "life", .run_id = fired.run_id, .status = "error",
                                         .error = "refused own-scheduled-key-0042 " + std::string(5000, 'x')}));
  // The key is replaced before the text is measured and cut: 8 characters of "refused ", 10 of
  // "[redacted]", a space and 5000 x make the 5019 reported. The stored text is 4000 long, made of
  // 3967 kept characters and a 33-character note. Cutting first could leave part of a key that no
  // longer matches.
  EXPECT_EQ(read_run_record_unlocked("life", fired.run_id)->error,
            "refused [redacted] " + std::string(3948, 'x') + "... [cut: 5019 characters in all]");
  // Once a run is finished it can no longer serve as the context for a scheduled chat.
  EXPECT_FALSE(scheduled_run_execution_context_is_valid(chat_app, "life", fired.run_id, session).value());

  // An ignored run is not started; a never-started one finishes without a duration.
  ASSERT_FALSE(dispatch("off", "timer", std::nullopt).value());
  const std::string ignored = runs("off")[0].run_id;
  // The call reports success although the status stays ignored_disabled, so its result does not
  // tell whether the run was started.
  ASSERT_TRUE(scheduler_mark_run_started_impl({.task_id = "off", .run_id = ignored, .request_id = "r"}));
  EXPECT_EQ(read_run_record_unlocked("off", ignored)->status, "ignored_disabled");
  ASSERT_TRUE(scheduler_finish_run_impl({.task_id = "off", .run_id = ignored, .status = "done", .error = {}}));
  // The duration needs a start time, and this run never got one, so the field stays unset instead
  // of becoming zero.
  EXPECT_FALSE(read_run_record_unlocked("off", ignored)->duration_ms);

  // Unknown runs: the store's error, nothing written.
  auto unknown = scheduler_mark_run_started_impl({.task_id = "life", .run_id = "run-x", .request_id = "r"});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("Failed to read scheduler run ")) << unknown.error();
  EXPECT_FALSE(fs::exists(scheduler_run_file("life", "run-x").value()));

  // After the task is deleted only the run record changes, and the check says no.
  const auto second = dispatch("life", "manual", std::nullopt).value().value();
  // The argument is read from disk before the write begins, so "off" survives as the only task.
  ASSERT_TRUE(write_tasks_unlocked({task("off")}));
  ASSERT_TRUE(scheduler_mark_run_started_impl({.task_id = "life", .run_id = second.run_id, .request_id = "r3"}));
  EXPECT_EQ(read_run_record_unlocked("life", second.run_id)->status, "running");
  EXPECT_FALSE(scheduled_run_execution_context_is_valid(chat_app, "life", second.run_id, session).value());
  // Marking the run as started did not put the deleted task back into the document.
  EXPECT_EQ(read_scheduler_tasks()->size(), 1u);
}

}  // namespace
}  // namespace ostrel::chat
