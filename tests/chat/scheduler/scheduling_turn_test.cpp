// A scheduling request through the whole chat turn, in each wire format: the
// router's task answers the turn with "chat:done" and no agent step runs;
// when the router sees no scheduling request, the agent answers as usual.
#include <gtest/gtest.h>

#include "chat/scheduler/scheduler_tasks.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "launch_agent_double.hpp"
#include "scheduling_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;
using test::LlmRoute;

class SchedulingTurn : public test_support::TurnTest, public ::testing::WithParamInterface<LlmProvider> {
 protected:
  SchedulingTurn() { use_provider(GetParam()); }

  test_support::LaunchAgentDouble agent{home};

  // The router's one-answer reply in the chat provider's format.
  void router_says(const Json& decision) {
    const std::string text = decision.dump();
    switch (GetParam()) {
      case LlmProvider::OpenAi:
        llm_double.enqueue(LlmRoute::openai_chat_completions,
                           test::json_response(Json{{"choices", {{{"message", {{"content", text}}}}}}}.dump()));
        break;
      case LlmProvider::Anthropic:
        llm_double.enqueue(LlmRoute::anthropic_messages,
                           test::json_response(Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump()));
        break;
      case LlmProvider::Gemini:
        llm_double.enqueue(LlmRoute::gemini_generate_content,
                           test::json_response(Json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}}.dump()));
        break;
    }
  }

  test_support::ScopedSchedulingClock clock;
};

TEST_P(SchedulingTurn, ScheduledTaskAnswersTheTurnWithoutTheAgent) {
  router_says(Json{{"kind", "create_one_time"}, {"confidence", 0.97}, {"prompt", "check the build"},
                   {"trigger_mode", "after_minutes"}, {"after_minutes", 10}});
  auto ran = run(request_saying("remind me in 10 minutes to check the build"));
  ASSERT_TRUE(ran) << ran.error();

  EXPECT_EQ(event_names(), (std::vector<std::string>{"chat:done"}));
  EXPECT_EQ(done_events().at(0)["content"], "Scheduled task created. It will run at 2030-01-01 08:10.");
  // One model call in all: the router's, never streamed (the turn may have asked the model listing first).
  std::vector<test::RecordedRequest> calls = llm_double.requests();
  std::erase_if(calls, [](const test::RecordedRequest& request) { return request.method == "GET"; });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(Json::parse(calls[0].body).value("stream", false), true);
  const auto tasks = read_scheduler_tasks().value();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].one_time_at, "2030-01-01T00:10:00Z");
  // The router's task arms the timer like any other.
  EXPECT_NE(test::read_text(agent.timer_file()).find("OnCalendar=2030-01-01 00:10:00 UTC"), std::string::npos);
}

TEST_P(SchedulingTurn, NoSchedulingRequestLeavesTheTurnToTheAgent) {
  router_says(Json{{"kind", "not_scheduler"}, {"confidence", 0.2}});
  answer("A review of the open pull requests.");
  auto ran = run(request_saying("what should I schedule for tomorrow morning?"));
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(done_events().size(), 1u);
  EXPECT_EQ(done_events()[0]["content"], "A review of the open pull requests.");
  EXPECT_EQ(model_requests().size(), GetParam() == LlmProvider::Gemini ? 1u : 2u);
  EXPECT_TRUE(read_scheduler_tasks().value().empty());
}

INSTANTIATE_TEST_SUITE_P(WireFormats, SchedulingTurn,
                         ::testing::Values(LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini));

}  // namespace
}  // namespace ostrel::chat
