// From the router's decision to what the turn does: the confidence bands,
// the decisions left to the agent, times that cannot be resolved, the
// answer's language and the local display of the task's time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/scheduler/scheduler_router_action.hpp"
#include "scheduling_fixture.hpp"

namespace ostrel::chat {
namespace {

using Kind = SchedulerRouterAction::Kind;

// A decision that passes every check when its confidence is high enough, so a case can break one
// thing at a time. The blanks around the prompt show later that it is trimmed.
llm::SchedulerIntentDecision reminder(double confidence) {
  llm::SchedulerIntentDecision decision;
  decision.kind = "create_one_time";
  decision.confidence = confidence;
  decision.prompt = " check the build ";
  decision.trigger_mode = "after_minutes";
  decision.after_minutes = 10;
  return decision;
}

TEST(SchedulerRouterAction, ConfidenceDecidesBetweenNothingAskingAndCreating) {
  // Fixes the time at 2030-01-01T00:00:00Z in a zone eight hours ahead of UTC, so that ten minutes
  // from now is a known instant.
  test_support::ScopedSchedulingClock clock;
  const std::string directive = "remind me in 10 minutes to check the build";
  struct Case {
    std::string label;
    std::function<void(llm::SchedulerIntentDecision&)> change;
    Kind expected;
    // Most cases use this text, which contains a clear directive. The one that replaces it shows
    // that high confidence alone leads to a question, not to a task.
    std::string text = "remind me in 10 minutes to check the build";
  };
  // Both limits belong to the upper band: 0.75 already asks and 0.9 already creates. None leaves
  // the message to the agent, also when the trigger mode is missing. Invalid means that a mode was
  // given but no time could be worked out from it: the minutes are missing, the local time is past
  // or the mode is unknown.
  for (const auto& c : std::vector<Case>{
           {"0.74", [](auto& d) { d.confidence = 0.74; }, Kind::None},
           {"0.75", [](auto& d) { d.confidence = 0.75; }, Kind::Confirm},
           {"0.89", [](auto& d) { d.confidence = 0.89; }, Kind::Confirm},
           {"0.9", [](auto& d) { d.confidence = 0.9; }, Kind::AutoCreate},
           {"1.0", [](auto& d) { d.confidence = 1.0; }, Kind::AutoCreate},
           {"sure but no directive in the text", [](auto&) {}, Kind::Confirm, "the build, in a while"},
           {"now and later", [](auto& d) { d.run_immediately_also = true; }, Kind::None},
           {"unclear", [](auto& d) { d.kind = "needs_clarification"; }, Kind::None},
           {"not a schedule", [](auto& d) { d.kind = "not_scheduler"; }, Kind::None},
           {"no prompt", [](auto& d) { d.prompt.reset(); }, Kind::None},
           {"blank prompt", [](auto& d) { d.prompt = "  "; }, Kind::None},
           {"no trigger mode", [](auto& d) { d.trigger_mode.reset(); }, Kind::None},
           {"minutes missing", [](auto& d) { d.after_minutes.reset(); }, Kind::Invalid},
           {"past local time", [](auto& d) { d.trigger_mode = "at_local_datetime"; d.local_datetime = "2029-12-31 10:00"; },
            Kind::Invalid},
           {"other mode", [](auto& d) { d.trigger_mode = "cron"; }, Kind::Invalid},
       }) {
    auto decision = reminder(0.95);
    c.change(decision);
    const SchedulerRouterAction action = scheduler_router_action_from_decision(decision, "en", c.text);
    EXPECT_EQ(action.kind, c.expected) << c.label;
    // A request is present exactly for Confirm and AutoCreate, and an error text exactly for
    // Invalid. None carries neither, so callers should look at the kind before they read the
    // request.
    EXPECT_EQ(action.request.has_value(), c.expected == Kind::Confirm || c.expected == Kind::AutoCreate) << c.label;
    EXPECT_EQ(action.error.empty(), c.expected != Kind::Invalid) << c.label;
  }

  auto decision = reminder(0.95);
  decision.name = "Build";
  const auto action = scheduler_router_action_from_decision(decision, "en", directive);
  EXPECT_EQ(action.request->prompt, "check the build");
  EXPECT_EQ(action.request->name, "Build");
  // Ten minutes after the fixed clock's 00:00, stored in UTC.
  EXPECT_EQ(action.request->one_time_at, "2030-01-01T00:10:00Z");
  EXPECT_EQ(action.request->created_via, "chat_router");
  decision.trigger_mode = "cron";
  EXPECT_EQ(scheduler_router_action_from_decision(decision, "en", directive).error,
            "Unsupported trigger_mode: cron. (expected after_minutes or at_local_datetime)");
}

TEST(SchedulerRouterAction, AnswerLanguageFollowsTheChatLanguage) {
  struct Case {
    std::string chat;
    std::optional<std::string> preferred;
    std::string expected;
  };
  // A known chat language wins over the preferred one, with "cn" read as "zh". Only for an unknown
  // or empty chat language does the preferred one count, and a blank or missing preference ends at
  // "en". Codes are trimmed, and " ZH " shows that capitals are accepted.
  for (const auto& c : std::vector<Case>{
           {"cn", "ja", "zh"},
           {" ZH ", std::nullopt, "zh"},
           {"ja", "en", "ja"},
           {"en", "zh", "en"},
           {"fr", " ja ", "ja"},
           {"fr", "  ", "en"},
           {"", std::nullopt, "en"},
       }) {
    EXPECT_EQ(chat_language_to_ui_language(c.chat, c.preferred), c.expected) << c.chat;
  }
}

TEST(SchedulerRouterAction, DisplayTimeIsLocal) {
  test_support::ScopedSchedulingClock clock;
  SchedulerCreateTaskRequest request;
  // The instant is shown in the clock's zone whatever offset it was written with: 00:10Z becomes
  // 08:10, and 23:30+08:00 stays 23:30. The fallback text is returned unchanged when the time is
  // missing or unreadable.
  for (const auto& [one_time_at, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"2030-01-01T00:10:00Z", "2030-01-01 08:10"},
           {"2030-01-01T23:30:00+08:00", "2030-01-01 23:30"},
           {"tomorrow", "fallback"},
           {std::nullopt, "fallback"},
       }) {
    request.one_time_at = one_time_at;
    EXPECT_EQ(display_local_for_create_request(request, "fallback"), expected);
  }
}

}  // namespace
}  // namespace ostrel::chat
