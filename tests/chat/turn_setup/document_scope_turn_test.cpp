// A follow-up turn that names no document carries over the patent of the
// turn before: the routing line of its turn setup shows the key and the
// follow-up intent.
#include <gtest/gtest.h>

#include "chat/turn/turn_fixture.hpp"

namespace ostrel::chat {
namespace {

class DocumentScopeTurn : public test_support::TurnTest {};

TEST_F(DocumentScopeTurn, AClaimQuestionAfterAPatentTurnKeepsThePatent) {
  answer("It covers a valve.");
  app::ChatRequest request = request_saying("What does US10123456B2 cover?");
  auto first = run(request, "r1");
  ASSERT_TRUE(first) << first.error();

  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("Claim 2 adds a seal.");
  request.messages.push_back({"assistant", "It covers a valve.", {}});
  request.messages.push_back({"user", "claim 2", {}});
  auto second = run(request, "r2");
  ASSERT_TRUE(second) << second.error();

  const std::string log = logged.log();
  EXPECT_NE(log.find("[routing] request=r1 mode=DISCOVERY task_kind=single keys(total=1, patent_numbers=1, paper_ids=0, "
                     "urls=0) explicit_expand=false patent_stats_intent=true patent_paper_intent=true "
                     "public_web_intent=false follow_up_reference_intent=false"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[routing] request=r2 mode=DISCOVERY task_kind=single keys(total=1, patent_numbers=1, paper_ids=0, "
                     "urls=0) explicit_expand=false patent_stats_intent=true patent_paper_intent=true "
                     "public_web_intent=false follow_up_reference_intent=true"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace ostrel::chat
