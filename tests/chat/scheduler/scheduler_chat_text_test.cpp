// Chat messages turned into one-time tasks: which phrases create a task at
// which local time, which get which clarification, and which are no
// scheduling request at all; in Shanghai time, and across a daylight-saving
// jump in New York.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/scheduler/scheduler_chat_text.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "launch_agent_double.hpp"
#include "scheduling_fixture.hpp"

namespace ostrel::chat {
namespace {

using namespace std::chrono;
using test_support::at;

// One chat message sent at one instant, with the expected outcome. Rows that create no task leave
// the last two fields empty, and the test relies on that when it fills in the answer text.
struct Phrase {
  std::string text;
  const char* now;  // UTC
  std::string status;
  std::string message_key;  // the catalogue key of the answer ("" for not_intent)
  std::string local_trigger = "";  // "YYYY-MM-DD HH:MM" when created
  std::string prompt = "";
};

// Relative times round up to a whole minute: five minutes after 10:00:30 is 10:05:30, which
// becomes 10:06, while from 10:00:00 it stays 10:05. A clock time that isn't later than now moves
// to the next day: "10:30" sent at 09:00 runs today, but sent at exactly 10:30 it runs on 2 March.
TEST(SchedulerChatText, PhrasesCreateTasksOrAskForTheMissingPart) {
  test::TempHome home;
  // Creating a task may reach the launch agent, so its calls are directed to the script before the
  // first phrase is tried.
  test_support::LaunchAgentDouble agent{home};
  test_support::ScopedZoneClock clock{"Asia/Shanghai", at("2025-03-01T02:00:00Z")};
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  // Local times are Shanghai's (UTC+8): 02:00:30Z is 10:00:30.
  const std::vector<Phrase> phrases = {
      {"5分钟后提醒：喝水", "2025-03-01T02:00:30Z", "created", "schedule_created", "2025-03-01 10:06", "喝水"},
      {"5分钟后提醒：喝水", "2025-03-01T02:00:00Z", "created", "schedule_created", "2025-03-01 10:05", "喝水"},
      {"0分钟后执行：整理", "2025-03-01T02:00:00Z", "needs_clarification", "time_clarification"},
      {"10000分钟后执行：整理", "2025-03-01T02:00:00Z", "needs_clarification", "time_clarification"},
      {"5分钟后执行", "2025-03-01T02:00:00Z", "needs_clarification", "missing_relative_task"},
      {"10:30执行：汇总", "2025-03-01T01:00:00Z", "created", "schedule_created", "2025-03-01 10:30", "汇总"},
      {"10:30执行：汇总", "2025-03-01T02:30:00Z", "created", "schedule_created", "2025-03-02 10:30", "汇总"},
      {" 明天 10 点 15 分 提醒 ， 开会 ", "2025-03-01T02:00:00Z", "created", "schedule_created", "2025-03-02 10:15",
       "开会"},
      {"10：30定时，汇总", "2025-03-01T01:00:00Z", "created", "schedule_created", "2025-03-01 10:30", "汇总"},
      {"25:00执行：整理", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"24点执行：整理", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"10:30执行：", "2025-03-01T01:00:00Z", "needs_clarification", "missing_absolute_task"},
      {"１０:30执行：整理", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"10:３０执行：整理", "2025-03-01T01:00:00Z", "created", "schedule_created", "2025-03-01 10:00", "整理"},
      {"10点半执行：整理", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"提醒我买牛奶", "2025-03-01T01:00:00Z", "not_intent", ""},
      {"明天开会", "2025-03-01T01:00:00Z", "not_intent", ""},
      {"10:30执行：整理\n专利", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"请在10:30执行：整理", "2025-03-01T01:00:00Z", "needs_clarification", "time_clarification"},
      {"remind me in 5 minutes", "2025-03-01T01:00:00Z", "not_intent", ""},
      {"   ", "2025-03-01T01:00:00Z", "not_intent", ""},
  };
  for (const auto& p : phrases) {
    SCOPED_TRACE(p.text + " at " + p.now);
    // Each row has its own present moment, and it must be set before the call because the trigger
    // is worked out from it.
    clock.set(at(p.now));
    // The language tag has blanks and capitals on purpose; it must still select the zh texts that
    // the expected message is taken from.
    auto result = scheduler_try_create_from_chat_impl(app, {.raw_text = p.text, .ui_language = " ZH "});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, p.status);
    std::string expected_message = p.message_key.empty() ? "" : scheduler_copy_text("zh", p.message_key);
    expected_message = replace_placeholder(expected_message, "{display_local}", p.local_trigger);
    EXPECT_EQ(result->assistant_message, expected_message);
    // Seven rows create a task. Equal phrases are not merged: the first two rows have the same
    // text and are stored as two tasks.
    EXPECT_EQ(result->task.has_value(), p.status == "created");
    if (!result->task) continue;
    // The trigger is returned as a UTC instant, so it is turned back into Shanghai time for the
    // comparison: 02:06Z reads as 10:06.
    const auto trigger = parse_rfc3339_instant(result->trigger_at.value()).value();
    EXPECT_EQ(format_local_time(trigger, "%Y-%m-%d %H:%M"), p.local_trigger);
    EXPECT_EQ(result->task->one_time_at, result->trigger_at);
    EXPECT_EQ(result->task->prompt, p.prompt);
    EXPECT_EQ(result->task->created_via, "chat");
    // The schedule holds the local hour, 10 in the example above, and not the UTC hour 2.
    EXPECT_EQ(result->task->schedule.hour, local_fields(trigger).hour);
  }
  // Every created phrase is stored.
  EXPECT_EQ(read_scheduler_tasks()->size(), 7u);

  // The answer's key order; languages other than exactly zh or ja are English.
  clock.set(at("2025-03-01T01:00:00Z"));
  // It is 09:00 in Shanghai, so 11:00 is still ahead today, which is 03:00Z in the JSON below. The
  // tag "zh-CN" isn't cut down to "zh" and so gets the English text.
  auto english = scheduler_try_create_from_chat_impl(app, {.raw_text = "11:00执行：汇总", .ui_language = "zh-CN"});
  ASSERT_TRUE(english);
  EXPECT_EQ(english->assistant_message, "Scheduled task created. It will run at 2025-03-01 11:00.");
  // Compared by its beginning and its end, because the task in between carries a generated id.
  const std::string json = scheduler_compact_text(*english);
  EXPECT_TRUE(json.starts_with(R"({"status":"created","assistant_message":"Scheduled task created. It will run at )"
                               R"(2025-03-01 11:00.","task":{"id":"task-)"))
      << json;
  EXPECT_TRUE(json.ends_with(R"(,"trigger_at":"2025-03-01T03:00:00Z"})")) << json;
  // No language at all is treated like an unsupported one and gives English.
  EXPECT_EQ(scheduler_try_create_from_chat_impl(app, {.raw_text = "5分钟后执行", .ui_language = std::nullopt})
                ->assistant_message,
            scheduler_copy_text("en", "missing_relative_task"));
}

TEST(SchedulerChatText, ATimeTheClocksSkipIsAnError) {
  test::TempHome home;
  // On this day New York clocks go from 02:00 straight to 03:00, so the 2:30 asked for at midnight
  // doesn't exist.
  test_support::ScopedZoneClock clock{"America/New_York", at("2027-03-14T05:00:00Z")};  // 00:00 EST
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  auto skipped = scheduler_try_create_from_chat_impl(app, {.raw_text = "2:30执行：整理", .ui_language = std::nullopt});
  // The phrase itself is well formed, so the outcome is a failed call and not a
  // needs_clarification answer.
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error(), "failed to resolve local datetime");
  // The local time must be resolved before anything is saved, or a task without a valid trigger
  // would remain in the store.
  EXPECT_TRUE(read_scheduler_tasks()->empty());
}

}  // namespace
}  // namespace ostrel::chat
