// The keyword gate in front of the scheduler router: requests to schedule in
// three languages pass; questions about past runs and texts missing either a
// scheduling word or a time word do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/scheduler/schedule_directive_gate.hpp"

namespace ostrel::chat {
namespace {

TEST(ScheduleDirectiveGate, PassesSchedulingRequestsAndStopsNearMisses) {
  struct Case {
    std::string text;
    bool directive;
  };
  for (const auto& c : std::vector<Case>{
           {"remind me in 10 minutes to check the build", true},
           {"Schedule a review at 3pm", true},
           {"EXECUTE the backup tomorrow", true},
           {"set a reminder for 18:30", true},
           {"明天下午3点执行备份任务", true},
           {"10分钟后提醒我喝水", true},
           {"明日9時にレポートを実行して", true},
           {"30分後にリマインドしてください", true},
           {"来週の予定：月曜に会議", true},
           // A question about a run that already happened.
           {"why did my reminder not run?", false},
           {"Why did the scheduled task at 9 fail", false},
           {"How do I schedule a meeting at 3?", false},
           {"the schedule failed, run it again in 5 minutes", false},
           {"为什么定时任务明天没执行", false},
           {"提醒没有执行，10点的那个", false},
           {"スケジュール実行が失敗しました 9時", false},
           // A scheduling word without a time word, or the other way round.
           {"run the tests", false},
           {"please schedule something", false},
           {"提醒我一下", false},
           {"what time is it in Tokyo at noon", false},
           {"明天天气怎么样", false},
           // "run" counts as a request only with a blank after it.
           {"the run-through is tomorrow", false},
           {"", false},
       }) {
    EXPECT_EQ(latest_turn_has_explicit_schedule_directive(c.text), c.directive) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::chat
