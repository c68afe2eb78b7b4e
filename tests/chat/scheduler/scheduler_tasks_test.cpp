// The scheduler's task list as the chat turn uses it: one-time trigger
// instants, the one-time chat task request and its name, the texts shown to
// the user, and tasks created into `tasks.json` on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_tasks.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "scheduling_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using infra::Json;

class SchedulerTasks : public ::testing::Test {
 protected:
  fs::path tasks_file() const { return scheduler_dir().value() / "tasks.json"; }
  Json stored() const { return Json::parse(test::read_text(tasks_file())); }

  static SchedulerCreateTaskRequest one_time_in(minutes delay, std::string prompt = "check the build") {
    return build_one_time_chat_task_request(prompt, std::nullopt,
                                            floor<seconds>(test_support::fixed_now) + delay, "en", "chat_router");
  }

  test::TempHome home;
  test_support::ScopedSchedulingClock clock;
  infra::EventEmitter emitter;
  ChatApp app{emitter};
};

TEST_F(SchedulerTasks, TriggerInstantsComeFromMinutesOrALocalDateTimeInTheFuture) {
  // A clock inside a minute: after_minutes rounds up to the next whole minute.
  {
    infra::set_clock_for_tests([] { return test_support::fixed_now + milliseconds(1); });
    EXPECT_EQ(format_rfc3339_utc(resolve_one_time_trigger_at_utc("after_minutes", 30, std::nullopt).value()),
              "2030-01-01T00:31:00Z");
    infra::set_clock_for_tests([] { return test_support::fixed_now; });
  }
  struct Case {
    std::string mode;
    std::optional<std::int64_t> minutes;
    std::optional<std::string> local;
    std::string expected;  // the instant, or the error
  };
  // Now is 2030-01-01T00:00:00Z, 08:00 in the local zone (UTC+8).
  const std::string required_minutes = "after_minutes is required when trigger_mode=after_minutes";
  const std::string positive = "after_minutes must be a positive integer";
  const std::string format = "local_datetime must be in format YYYY-MM-DD HH:MM";
  for (const auto& c : std::vector<Case>{
           {"after_minutes", 10, std::nullopt, "2030-01-01T00:10:00Z"},
           {"  AFTER_MINUTES ", 30, "ignored", "2030-01-01T00:30:00Z"},
           {"after_minutes", 0, std::nullopt, positive},
           {"after_minutes", -5, std::nullopt, positive},
           {"after_minutes", std::nullopt, "2030-01-01 09:00", required_minutes},
           {"after_minutes", 999'999'999'999, std::nullopt, "failed to compute trigger time from after_minutes"},
           {"after_minutes", std::numeric_limits<std::int64_t>::max(), std::nullopt,
            "failed to compute trigger time from after_minutes"},
           {"at_local_datetime", std::nullopt, " 2030-01-01 09:30 ", "2030-01-01T01:30:00Z"},
           {"At_Local_DateTime", 5, "2030-01-02 00:15", "2030-01-01T16:15:00Z"},
           {"at_local_datetime", std::nullopt, "2030-01-01 07:59", "local_datetime must be in the future"},
           {"at_local_datetime", std::nullopt, "2030-01-01 08:00", "local_datetime must be in the future"},
           {"at_local_datetime", std::nullopt, std::nullopt,
            "local_datetime is required when trigger_mode=at_local_datetime"},
           {"at_local_datetime", std::nullopt, "  ", format},
           {"at_local_datetime", std::nullopt, "2025/03/01 10:30", format},
           {"at_local_datetime", std::nullopt, "2030-01-01 9:30pm", format},
           {"at_local_datetime", std::nullopt, "2030-02-30 09:30", format},
           {"at_local_datetime", std::nullopt, "2030-01-01 24:00", format},
           {" hourly ", 10, std::nullopt,
            "Unsupported trigger_mode: hourly. (expected after_minutes or at_local_datetime)"},
           {"", 10, std::nullopt, "Unsupported trigger_mode: . (expected after_minutes or at_local_datetime)"},
       }) {
    auto instant = resolve_one_time_trigger_at_utc(c.mode, c.minutes, c.local);
    EXPECT_EQ(instant ? format_rfc3339_utc(*instant) : instant.error(), c.expected) << c.mode << " " << c.local.value_or("-");
  }
}

TEST_F(SchedulerTasks, OneTimeChatTaskIsADailyScheduleAtTheLocalTimeNamedAfterThePrompt) {
  const auto request = build_one_time_chat_task_request("check the build\nand report", std::nullopt,
                                                        floor<seconds>(test_support::fixed_now) + minutes(75), "en",
                                                        "chat_router");
  EXPECT_EQ(request.one_time_at, "2030-01-01T01:15:00Z");
  EXPECT_EQ(request.schedule.kind, ScheduleKind::daily);
  EXPECT_EQ(request.schedule.hour, 9);  // local
  EXPECT_EQ(request.schedule.minute, 15);
  EXPECT_FALSE(request.schedule.weekdays);
  EXPECT_EQ(request.enabled, true);
  EXPECT_EQ(request.created_via, "chat_router");
  EXPECT_FALSE(request.id);
  EXPECT_EQ(request.prompt, "check the build\nand report");

  struct Case {
    std::string prompt;
    std::optional<std::string> name;
    std::string language;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"check the build", "  Build check  ", "en", "Build check"},
           {"check the build", "   ", "en", "Scheduler - check the build"},
           {"\n   \n  water the plants  \nthen rest", std::nullopt, "en", "Scheduler - water the plants"},
           {"exactly twenty-four char", std::nullopt, "en", "Scheduler - exactly twenty-four char"},
           {"twenty-five characters ok", std::nullopt, "en", "Scheduler - twenty-five characters o..."},
           {"一二三四五六七八九十一二三四五六七八九十一二三四五六", std::nullopt, "zh",
            "Scheduler - 一二三四五六七八九十一二三四五六七八九十一二三四..."},
           {" \n ", std::nullopt, "zh", "Scheduler - 定时任务"},
           {"", std::nullopt, "ja", "Scheduler - 定時タスク"},
           {"", std::nullopt, "fr", "Scheduler - Scheduled task"},
       }) {
    EXPECT_EQ(build_one_time_chat_task_request(c.prompt, c.name, floor<seconds>(test_support::fixed_now), c.language,
                                               "chat_router")
                  .name,
              c.expected)
        << c.prompt;
  }
}

TEST_F(SchedulerTasks, TextsShownToTheUserInThreeLanguages) {
  struct Case {
    std::string key;
    std::string en;
    std::string zh;
    std::string ja;
  };
  for (const auto& c : std::vector<Case>{
           {"confirm_create_question", "Create this scheduled task for {display_local}?\n\nTask: {prompt}",
            "要创建这个定时任务吗？执行时间：{display_local}\n\n任务内容：{prompt}",
            "{display_local} にこの定時タスクを作成しますか?\n\nタスク: {prompt}"},
           {"confirm_create_label", "Create scheduled task", "创建定时任务", "定時タスクを作成"},
           {"confirm_skip_label", "Do not create", "不创建", "作成しない"},
           {"schedule_created", "Scheduled task created. It will run at {display_local}.",
            "已创建定时任务，将于 {display_local} 执行。", "定時タスクを作成しました。{display_local} に実行します。"},
           {"schedule_not_created", "No scheduled task was created.", "已取消创建定时任务。",
            "定時タスクは作成されませんでした。"},
           {"default_task_label", "Scheduled task", "定时任务", "定時タスク"},
           {"missing_relative_task",
            "Please add the task to run. For example, ask the assistant to remind you in 5 minutes to organize "
            "today's patent application summary.",
            "请补充要执行的任务内容，例如：5分钟后执行：整理今天的专利申请摘要。",
            "実行するタスク内容を追加してください。たとえば、5分後に今日の特許出願サマリーを整理するようアシスタントに依頼してください。"},
           {"missing_absolute_task",
            "Please add the task to run. For example, ask the assistant to schedule tomorrow at 10:30 to summarize "
            "today's new patents.",
            "请补充要执行的任务内容，例如：明天10:30执行：汇总今天新增专利。",
            "実行するタスク内容を追加してください。たとえば、明日10:30に今日追加された特許を要約するようアシスタントに依頼してください。"},
       }) {
    EXPECT_EQ(scheduler_copy_text("en", c.key), c.en);
    EXPECT_EQ(scheduler_copy_text(" ZH ", c.key), c.zh);
    EXPECT_EQ(scheduler_copy_text("ja", c.key), c.ja);
    EXPECT_EQ(scheduler_copy_text("de", c.key), c.en);
  }
  EXPECT_EQ(scheduler_copy_text("en", "no_such_key"), "");
  EXPECT_EQ(scheduler_copy_text("ja", "no_such_key"), "");
  EXPECT_EQ(scheduler_copy_text("zh", "time_clarification"),
            "我还没识别到具体时间，请用明确格式，例如：\n1) 5分钟后执行：整理今天专利申请\n2) 10:30执行：汇总本月新增申请\n3) "
            "明天10点执行：跟进重点专利");
  EXPECT_TRUE(scheduler_copy_text("fr", "time_clarification").starts_with("I couldn't identify a specific future time."));
  EXPECT_EQ(build_schedule_confirmation_question("zh", "2030-01-01 08:10", "  check {prompt} the build \n"),
            "要创建这个定时任务吗？执行时间：2030-01-01 08:10\n\n任务内容：check {prompt} the build");
}

TEST_F(SchedulerTasks, CreatedTasksAreAppendedToTheTaskFile) {
  EXPECT_TRUE(read_scheduler_tasks().value().empty());
  auto first = scheduler_create_task_impl(app, one_time_in(minutes(10)));
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->id.starts_with("task-"));
  EXPECT_EQ(first->id.size(), 41u);

  auto request = one_time_in(minutes(20), "  stretch  ");
  request.id = "  My Task! ";
  request.name = "  Stretch ";
  request.created_via = " ";
  request.enabled = false;
  request.one_time_at = "2030-01-01T08:20:00.750+08:00";
  auto second = scheduler_create_task_impl(app, request);
  ASSERT_TRUE(second) << second.error();

  const Json file = stored();
  EXPECT_EQ(file["version"], 1);
  ASSERT_EQ(file["tasks"].size(), 2u);
  EXPECT_EQ(file["tasks"][0], (Json{{"id", first->id},
                                    {"name", "Scheduler - check the build"},
                                    {"prompt", "check the build"},
                                    {"schedule", {{"kind", "daily"}, {"hour", 8}, {"minute", 10}}},
                                    {"enabled", true},
                                    {"created_at", "2030-01-01T00:00:00Z"},
                                    {"updated_at", "2030-01-01T00:00:00Z"},
                                    {"armed_at", "2030-01-01T00:00:00Z"},
                                    {"one_time_at", "2030-01-01T00:10:00Z"},
                                    {"created_via", "chat_router"}}));
  // Cleaned id, trimmed texts, the instant in UTC without its fraction, no
  // arming for a disabled task, no blank origin.
  EXPECT_EQ(file["tasks"][1], (Json{{"id", "My_Task"},
                                    {"name", "Stretch"},
                                    {"prompt", "stretch"},
                                    {"schedule", {{"kind", "daily"}, {"hour", 8}, {"minute", 20}}},
                                    {"enabled", false},
                                    {"created_at", "2030-01-01T00:00:00Z"},
                                    {"updated_at", "2030-01-01T00:00:00Z"},
                                    {"one_time_at", "2030-01-01T00:20:00Z"}}));
  // The file form: two-space indent, keys in their declared order, no final newline.
  const std::string text = test::read_text(tasks_file());
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"tasks\": [\n    {\n      \"id\": ")) << text;
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(read_scheduler_tasks().value().size(), 2u);
}

TEST_F(SchedulerTasks, InvalidRequestsStoreNothing) {
  ASSERT_TRUE(scheduler_create_task_impl(app, [] {
                auto r = one_time_in(minutes(5));
                r.id = "keep";
                return r;
              }()));
  const std::string before = test::read_text(tasks_file());
  struct Case {
    std::function<void(SchedulerCreateTaskRequest&)> change;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {[](auto& r) { r.name = " \n "; }, "name must not be empty"},
           {[](auto& r) { r.prompt = "  "; }, "prompt must not be empty"},
           {[](auto& r) { r.schedule.hour = 24; }, "hour must be between 0 and 23"},
           {[](auto& r) { r.schedule.minute = 60; }, "minute must be between 0 and 59"},
           {[](auto& r) { r.schedule.hour.reset(); }, "hour is required for daily schedule"},
           {[](auto& r) { r.one_time_at = "2029-12-31T23:59:00Z"; }, "one_time_at must be in the future"},
           {[](auto& r) { r.one_time_at = "2030-01-01T00:00:00Z"; }, "one_time_at must be in the future"},
           {[](auto& r) { r.one_time_at = "2030-01-01 09:00"; }, "one_time_at must be RFC3339: "},
           {[](auto& r) { r.one_time_at = "2030-01-01T09:00:00"; }, "one_time_at must be RFC3339: "},
           {[](auto& r) { r.id = " keep "; }, "Task 'keep' already exists"},
       }) {
    auto request = one_time_in(minutes(30));
    c.change(request);
    auto created = scheduler_create_task_impl(app, request);
    ASSERT_FALSE(created) << c.error;
    EXPECT_TRUE(created.error().starts_with(c.error)) << created.error();
  }
  EXPECT_EQ(test::read_text(tasks_file()), before);
}

TEST_F(SchedulerTasks, OlderAndDamagedTaskFiles) {
  fs::create_directories(tasks_file().parent_path());
  // The older bare array is read, and rewritten in the object form.
  test::write_text(tasks_file(), R"([{"id":"old","name":"n","prompt":"p","schedule":{"kind":"hourly","minute":5},
                                    "enabled":true,"created_at":"a","updated_at":"b","armed_at":null,"extra":1}])");
  ASSERT_TRUE(scheduler_create_task_impl(app, one_time_in(minutes(5))));
  const Json file = stored();
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["tasks"][0], (Json{{"id", "old"},
                                    {"name", "n"},
                                    {"prompt", "p"},
                                    {"schedule", {{"kind", "hourly"}, {"minute", 5}}},
                                    {"enabled", true},
                                    {"created_at", "a"},
                                    {"updated_at", "b"}}));

  for (const std::string& damaged : {std::string(R"({"version":1,"tasks":[{"id":"x"}]})"), std::string("{broken"),
                                    std::string(R"({"tasks":[]})"),
                                    std::string(R"({"version":1,"version":1,"tasks":[]})")}) {
    test::write_text(tasks_file(), damaged);
    auto created = scheduler_create_task_impl(app, one_time_in(minutes(5)));
    ASSERT_FALSE(created) << damaged;
    EXPECT_TRUE(created.error().starts_with("Failed to parse scheduler tasks " + tasks_file().string() + ": "))
        << created.error();
    EXPECT_EQ(test::read_text(tasks_file()), damaged);
  }
  test::write_text(tasks_file(), " \n ");
  EXPECT_TRUE(read_scheduler_tasks().value().empty());
}

TEST(SchedulerRecords, SchedulesNormaliseAndTaskIdsAreCleaned) {
  // Built field by field: g++ 12 misreads optional vectors inside braced tables of aggregates.
  auto spec = [](ScheduleKind kind, std::optional<std::uint8_t> hour, std::uint8_t minute,
                 std::optional<std::vector<std::uint8_t>> weekdays) {
    ScheduleSpec s;
    s.kind = kind;
    s.hour = hour;
    s.minute = minute;
    s.weekdays = std::move(weekdays);
    return s;
  };
  using Days = std::vector<std::uint8_t>;
  const std::vector<std::pair<ScheduleSpec, std::string>> cases = {
      {spec(ScheduleKind::weekly, 9, 30, Days{7, 3, 1, 3}), R"({"kind":"weekly","hour":9,"minute":30,"weekdays":[0,1,3]})"},
      {spec(ScheduleKind::weekly, 9, 30, Days{8}), "weekday must be between 0 and 6 (or 7 for Sunday)"},
      {spec(ScheduleKind::weekly, 9, 30, std::nullopt), "weekdays must not be empty for weekly schedule"},
      {spec(ScheduleKind::weekly, std::nullopt, 30, Days{9}), "hour is required for weekly schedule"},
      {spec(ScheduleKind::hourly, 99, 5, std::nullopt), R"({"kind":"hourly","minute":5})"},
      {spec(ScheduleKind::hourly, std::nullopt, 60, std::nullopt), "minute must be between 0 and 59"},
      {spec(ScheduleKind::daily, 7, 0, Days{1, 2}), R"({"kind":"daily","hour":7,"minute":0})"},
      {spec(ScheduleKind::weekly, 9, 30, Days{}), "weekdays must not be empty for weekly schedule"},
      {spec(ScheduleKind::daily, 24, 0, std::nullopt), "hour must be between 0 and 23"},
      {spec(ScheduleKind::daily, 24, 60, std::nullopt), "minute must be between 0 and 59"},
      {spec(ScheduleKind::daily, std::nullopt, 0, std::nullopt), "hour is required for daily schedule"},
  };
  for (const auto& [given, expected] : cases) {
    auto normal = normalize_schedule(given);
    EXPECT_EQ(normal ? infra::json_dump(infra::write_json(*normal)) : normal.error(), expected);
  }
  for (const auto& [given, cleaned] : std::vector<std::pair<std::string, std::string>>{
           {"  Daily report  ", "Daily_report"}, {"__x__", "x"}, {"a_b", "a_b"},
           {"task-1/../x", "task-1____x"}, {"日报", ""}, {"!!!", ""}}) {
    EXPECT_EQ(sanitize_task_id(given), cleaned) << given;
  }
}

TEST(SchedulerRecords, Rfc3339InstantsAreReadWithAnyOffset) {
  for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{
           {"2025-06-01T09:00:00+08:00", "2025-06-01T01:00:00Z"},
           {"2025-06-01T09:00:00.999-02:30", "2025-06-01T11:30:00Z"},
           {"2025-06-01t09:00:00z", "2025-06-01T09:00:00Z"},
           {"2025-06-01T09:00:00", "premature end of input"},
           {"2025-06-01T09:00:00+0800", "input contains invalid characters"},
           {"2025-02-29T09:00:00Z", "input is out of range"},
           {"2025-06-01T09:00:00Z trailing", "trailing input"},
       }) {
    auto instant = parse_rfc3339_instant(given);
    EXPECT_EQ(instant ? format_rfc3339_utc(*instant) : instant.error(), expected) << given;
  }
}

}  // namespace
}  // namespace ostrel::chat
