// The scheduler folder on disk: the file form of the task document, run
// files and their names, damaged and older task files, and the time helpers
// (canonical scheduled times, local times across daylight saving).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "scheduling_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::at;
using test_support::ScopedZoneClock;

// The clock has both seconds and a fraction, so a time cut to the minute, 08:05:00, can be told
// from one cut to the second, 08:05:59.
class SchedulerStore : public ::testing::Test {
 protected:
  fs::path folder() const { return scheduler_dir().value(); }
  fs::path tasks_file() const { return folder() / "tasks.json"; }

  test::TempHome home;
  ScopedZoneClock clock{"UTC", at("2025-03-01T08:05:59.400Z")};
};

// Sets every optional field. The timestamps differ by a second each, so two swapped fields would
// show up in the written text.
SchedulerTask full_task() {
  SchedulerTask task;
  task.id = "t1";
  task.name = "Weekly";
  task.prompt = "sum up";
  task.schedule.kind = ScheduleKind::weekly;
  task.schedule.hour = 9;
  task.schedule.minute = 30;
  task.schedule.weekdays = std::vector<std::uint8_t>{1, 3, 5};
  task.enabled = true;
  task.created_at = "2025-03-01T00:00:00Z";
  task.updated_at = "2025-03-01T00:00:01Z";
  task.armed_at = "2025-03-01T00:00:02Z";
  task.one_time_at = "2025-03-02T00:00:00Z";
  task.created_via = "chat";
  task.last_run_at = "2025-03-01T00:00:03Z";
  task.last_run_status = "queued";
  return task;
}

// The counterpart with the optional fields left unset, among them the hour and the weekdays, to
// show that their keys are missing from the file and not written as null.
SchedulerTask bare_task() {
  SchedulerTask task;
  task.id = "t2";
  task.name = "Hourly";
  task.prompt = "check";
  task.schedule.kind = ScheduleKind::hourly;
  task.schedule.minute = 5;
  task.enabled = false;
  task.created_at = "2025-03-01T00:00:00Z";
  task.updated_at = "2025-03-01T00:00:00Z";
  return task;
}

TEST_F(SchedulerStore, TaskDocumentIsWrittenInTheFileFormAndReadBackEqual) {
  ASSERT_TRUE(write_tasks_unlocked({full_task(), bare_task()}));
  // The comparison is exact: key order, two-space indent and no newline at the end. A change to
  // any of these fails here even if the file could still be read.
  const std::string golden = R"({
  "version": 1,
  "tasks": [
    {
      "id": "t1",
      "name": "Weekly",
      "prompt": "sum up",
      "schedule": {
        "kind": "weekly",
        "hour": 9,
        "minute": 30,
        "weekdays": [
          1,
          3,
          5
        ]
      },
      "enabled": true,
      "created_at": "2025-03-01T00:00:00Z",
      "updated_at": "2025-03-01T00:00:01Z",
      "armed_at": "2025-03-01T00:00:02Z",
      "one_time_at": "2025-03-02T00:00:00Z",
      "created_via": "chat",
      "last_run_at": "2025-03-01T00:00:03Z",
      "last_run_status": "queued"
    },
    {
      "id": "t2",
      "name": "Hourly",
      "prompt": "check",
      "schedule": {
        "kind": "hourly",
        "minute": 5
      },
      "enabled": false,
      "created_at": "2025-03-01T00:00:00Z",
      "updated_at": "2025-03-01T00:00:00Z"
    }
  ]
})";
  EXPECT_EQ(test::read_text(tasks_file()), golden);
  const auto back = read_scheduler_tasks().value();
  ASSERT_EQ(back.size(), 2u);
  // Comparing the compact text checks all written fields at once, so a field lost on the way back
  // is noticed.
  EXPECT_EQ(scheduler_compact_text(back[0]), scheduler_compact_text(full_task()));
  EXPECT_EQ(scheduler_compact_text(back[1]), scheduler_compact_text(bare_task()));
  // Only the document itself is left in the folder: no temporary file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tasks.json"});
}

// The tasks read from a settled file are kept by its version: every later
// change shows, a rewrite in place at the same size with its modification time
// put back included, and an unchanged file gives the same tasks.
TEST_F(SchedulerStore, KeptTasksFollowEveryNewVersionOfTheFile) {
  ASSERT_TRUE(write_tasks_unlocked({full_task(), bare_task()}));
  // Keeps the file's times from before the rewrite, both to judge whether the version is old
  // enough to be kept and to put them back later.
  struct stat before {};
  ASSERT_EQ(::stat(tasks_file().c_str(), &before), 0);
  // Only a version changed at least a second before it is read is kept.
  while (!ostrel::infra::may_keep_reading_of(ostrel::infra::file_version(before)))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This read fills the kept tasks. Without it the rewrite below would simply be read from disk
  // and prove nothing.
  ASSERT_EQ(read_scheduler_tasks()->at(0).name, "Weekly");
  ASSERT_EQ(read_scheduler_tasks_shared().value()->at(0).name, "Weekly");

  std::string text = test::read_text(tasks_file());
  // The new name also has six letters, so the file size stays the same.
  text.replace(text.find("Weekly"), 6, "Weekl2");
  {
    // Opening with truncation writes into the same file, where a rename would bring a new inode.
    // With inode, size and modification time all equal, the change time set by the kernel is what
    // still tells the versions apart.
    const int fd = ::open(tasks_file().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, tasks_file().c_str(), times, 0), 0);
  EXPECT_EQ(read_scheduler_tasks()->at(0).name, "Weekl2");

  // An ordinary write through the store must also replace the kept tasks, for both ways of
  // reading.
  ASSERT_TRUE(write_tasks_unlocked({bare_task()}));
  EXPECT_EQ(read_scheduler_tasks()->size(), 1u);
  EXPECT_EQ(read_scheduler_tasks_shared().value()->size(), 1u);
}

TEST_F(SchedulerStore, TaskFilesOfEveryShape) {
  // A missing file means no tasks yet and is not an error.
  EXPECT_TRUE(read_scheduler_tasks().value().empty());  // no file yet
  fs::create_directories(folder());
  const std::string task = R"({"id":"x","name":"n","prompt":"p","schedule":{"kind":"hourly","minute":1},
      "enabled":true,"created_at":"a","updated_at":"b","armed_at":null,"unknown":[1]})";
  struct Case {
    std::string text;
    std::size_t tasks;
  };
  // A file of blanks counts as empty. A bare array is accepted as an older form, and the version
  // number of an object is not compared with 1, as the 7 shows.
  for (const auto& c : std::vector<Case>{{" \n\t ", 0}, {"[]", 0}, {R"({"version": 7, "tasks": []})", 0},
                                         {"[" + task + "," + task + "]", 2}, {R"({"version":1,"tasks":[)" + task + "]}", 1}}) {
    test::write_text(tasks_file(), c.text);
    auto tasks = read_scheduler_tasks();
    ASSERT_TRUE(tasks) << c.text << ": " << tasks.error();
    EXPECT_EQ(tasks->size(), c.tasks) << c.text;
  }
  // Written back: version 1, the null and the unknown key gone.
  ASSERT_TRUE(write_tasks_unlocked(read_scheduler_tasks().value()));
  // Both sides are parsed, so this checks the content only and not the layout.
  EXPECT_EQ(infra::Json::parse(test::read_text(tasks_file())),
            infra::Json::parse(R"({"version":1,"tasks":[{"id":"x","name":"n","prompt":"p","schedule":{"kind":"hourly",
                "minute":1},"enabled":true,"created_at":"a","updated_at":"b"}]})"));

  // In order: text cut off in the middle, an object without a version, a task without its required
  // fields, and a kind with a capital letter. All of them fail the read as a whole; no tasks are
  // returned from the part that was readable.
  for (const std::string& damaged : {std::string("{\"version\":1,\n \"tasks\": [tru"), std::string(R"({"tasks":[]})"),
                                    std::string(R"([{"id":"x"}])"),
                                    "[" + std::string(task).replace(task.find("hourly"), 6, "Hourly") + "]"}) {
    test::write_text(tasks_file(), damaged);
    auto tasks = read_scheduler_tasks();
    ASSERT_FALSE(tasks) << damaged;
    EXPECT_TRUE(tasks.error().starts_with("Failed to parse scheduler tasks " + tasks_file().string() + ": "))
        << tasks.error();
    // Failing to parse does not reset the file, so the user's tasks can still be recovered from
    // it.
    EXPECT_EQ(test::read_text(tasks_file()), damaged);  // left as it was
  }
  // The reader's own position for text that is not JSON.
  test::write_text(tasks_file(), "{\"version\":1,\n \"tasks\": [tru");
  EXPECT_NE(read_scheduler_tasks().error().find("line 2"), std::string::npos) << read_scheduler_tasks().error();
}

TEST_F(SchedulerStore, RunFilesAreNamedByTaskAndRunAndReadBack) {
  const fs::path runs = folder() / "runs";
  struct Case {
    std::string task_id;
    std::string run_id;
    fs::path expected;
  };
  // Characters that do not fit a file name become underscores, so "/../" turns into four of them
  // and cannot lead to another folder. Underscores at the ends are stripped from a task id but
  // kept in a run id, and a blank run id becomes "run". When nothing of the task id is left, as
  // with "日报", the file lies directly in runs.
  for (const auto& c : std::vector<Case>{
           {"task-1", "run-2", runs / "task-1" / "run-2.json"},
           {"  Daily report  ", "  ", runs / "Daily_report" / "run.json"},
           {"__x__", "__", runs / "x" / "__.json"},
           {"task-1/../x", "a.b", runs / "task-1____x" / "a_b.json"},
           {"日报", "run-1", runs / "run-1.json"},
       }) {
    EXPECT_EQ(scheduler_run_file(c.task_id, c.run_id).value(), c.expected) << c.task_id << " " << c.run_id;
  }

  SchedulerRunRecord run{.run_id = "run-1",
                         .task_id = "task-1",
                         .task_name = "n",
                         .trigger_source = "timer",
                         .scheduled_at = "2025-03-01T08:05:00Z",
                         .triggered_at = "2025-03-01T08:05:02Z",
                         .status = "queued"};
  const fs::path file = runs / "task-1" / "run-1.json";
  auto missing = read_run_record_unlocked("task-1", "run-1");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to read scheduler run " + file.string() + ": ")) << missing.error();

  // The write creates the task's folder itself, as nothing has made it before. Fields not set yet
  // are left out of the text.
  ASSERT_TRUE(write_run_record_unlocked(run));
  EXPECT_EQ(test::read_text(file), R"({
  "run_id": "run-1",
  "task_id": "task-1",
  "task_name": "n",
  "trigger_source": "timer",
  "scheduled_at": "2025-03-01T08:05:00Z",
  "triggered_at": "2025-03-01T08:05:02Z",
  "status": "queued"
})");
  run.duration_ms = 42000;
  run.finished_at = "2025-03-01T08:06:00Z";
  // Writing the same run again replaces its file, which is how a record moves from queued to
  // finished.
  ASSERT_TRUE(write_run_record_unlocked(run));
  const auto back = read_run_record_unlocked("task-1", "run-1").value();
  EXPECT_EQ(back.duration_ms, 42000u);
  // The closing brace follows directly, so duration_ms is the last key even though finished_at was
  // set after it.
  EXPECT_NE(test::read_text(file).find("\"duration_ms\": 42000\n}"), std::string::npos);

  // Valid JSON with a number where text is expected counts as a parse failure. Its message begins
  // differently from that of a missing file.
  test::write_text(file, "{\"run_id\": 5}");
  auto broken = read_run_record_unlocked("task-1", "run-1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to parse scheduler run " + file.string() + ": ")) << broken.error();
}

TEST_F(SchedulerStore, TriggerPayloadAlwaysCarriesItsSevenKeys) {
  // Unlike the task document, the payload writes unset fields as empty strings, so a receiver can
  // rely on every key being there.
  EXPECT_EQ(scheduler_compact_text(SchedulerTriggerPayload{.run_id = "r", .task_id = "t"}),
            R"({"run_id":"r","task_id":"t","task_name":"","prompt":"","trigger_source":"","scheduled_at":"",)"
            R"("triggered_at":""})");
}

TEST_F(SchedulerStore, OneTimeInstantsAndScheduledTimesAreCanonical) {
  // The clock reads 2025-03-01T08:05:59.400Z.
  for (const auto& [given, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "none"},
           {"   ", "none"},
           {"2025-06-01T09:00:00+08:00", "2025-06-01T01:00:00Z"},
           {" 2025-06-01T09:00:00.750Z ", "2025-06-01T09:00:00Z"},
           {"2025-06-01T09:00:00", "invalid one_time_at: premature end of input"},
       }) {
    // There are three outcomes: an error, success without an instant for missing or blank input,
    // and an instant. A fraction is dropped and not rounded, so 09:00:00.750 becomes 09:00:00, and
    // a time without an offset is refused.
    auto parsed = parse_one_time_at(given);
    EXPECT_EQ(!parsed ? parsed.error() : *parsed ? format_rfc3339_utc(**parsed) : "none", expected);
  }
  // This function has no error case: missing, blank, "AUTO" and unreadable input all fall back to
  // the start of the current minute. A readable time keeps its seconds and loses only the
  // fraction, so 10:05:59.900+02:00 becomes 08:05:59Z.
  for (const auto& [given, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "2025-03-01T08:05:00Z"},
           {"  ", "2025-03-01T08:05:00Z"},
           {"AUTO", "2025-03-01T08:05:00Z"},
           {"tomorrow", "2025-03-01T08:05:00Z"},
           {"2025-03-01T10:05:59.900+02:00", "2025-03-01T08:05:59Z"},
           {" 2025-03-01T09:00:00+08:00 ", "2025-03-01T01:00:00Z"},
       }) {
    EXPECT_EQ(normalize_scheduled_at(given), expected) << given.value_or("-");
  }
  EXPECT_EQ(now_rfc3339(), "2025-03-01T08:05:59Z");
}

TEST(SchedulerTime, LocalTimesAcrossDaylightSaving) {
  ScopedZoneClock clock{"America/New_York", at("2027-03-01T12:00:00Z")};
  using date::year_month_day;
  using namespace date::literals;
  // Clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist. This helper reports an
  // error and leaves it to the caller to choose another day.
  auto spring = resolve_local_datetime(year_month_day{2027_y / 3 / 14}, 2, 30);
  ASSERT_FALSE(spring);
  EXPECT_EQ(spring.error(), "failed to resolve local datetime");
  // 01:30 happens twice on the night the clocks go back: the first, daylight one.
  auto autumn = resolve_local_datetime(year_month_day{2027_y / 11 / 7}, 1, 30).value();
  EXPECT_EQ(format_rfc3339_utc(floor<seconds>(autumn.instant)), "2027-11-07T05:30:00Z");
  EXPECT_EQ(autumn.offset, hours(-4));
  auto winter = resolve_local_datetime(year_month_day{2027_y / 12 / 1}, 10, 15).value();
  EXPECT_EQ(winter.offset, hours(-5));

  // A time on the full minute stays where it is, and a single millisecond past it is enough to
  // move to the next one. The start is 10:15 at five hours behind UTC, which is 15:15Z.
  for (const auto& [plus, expected] : std::vector<std::pair<milliseconds, std::string>>{
           {milliseconds(0), "2027-12-01T15:15:00Z"},
           {milliseconds(1), "2027-12-01T15:16:00Z"},
           {seconds(59), "2027-12-01T15:16:00Z"},
       }) {
    const auto rounded = round_up_to_minute_local({.instant = winter.instant + plus, .offset = winter.offset});
    EXPECT_EQ(infra::rfc3339_utc_seconds(rounded.instant), expected) << plus.count();
    EXPECT_EQ(rounded.offset, hours(-5));
  }
  // Rounding into the hour after the clocks went forward takes the new offset.
  const auto before_jump = at("2027-03-14T06:59:30Z");  // 01:59:30 EST
  // 06:59:30Z rounds up to 07:00Z, the moment of the jump, which is 03:00 in daylight time. The
  // offset therefore has to be looked up again after rounding and not copied from the input.
  EXPECT_EQ(round_up_to_minute_local({.instant = before_jump, .offset = hours(-5)}).offset, hours(-4));
}

}  // namespace
}  // namespace ostrel::chat
