// The step messages as the model receives them in a real turn.
#include <gtest/gtest.h>

#include "chat/turn/turn_fixture.hpp"

namespace ostrel::chat {
namespace {

class StepMessagesInTurn : public test_support::TurnTest {};

TEST_F(StepMessagesInTurn, TheModelSeesTheRegistryBeforeAndTheProjectionAfterTheTranscript) {
  answer("Pong");
  ASSERT_TRUE(run(request_saying("ping the step")));
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  const auto registry = body.find("registry_v1");
  const auto question = body.find("ping the step");
  const auto projection = body.find("transcript_v1");
  ASSERT_NE(registry, std::string::npos);
  ASSERT_NE(question, std::string::npos);
  ASSERT_NE(projection, std::string::npos);
  EXPECT_LT(registry, question);
  EXPECT_LT(question, projection);
  EXPECT_NE(body.find("raw_transcript_region"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::chat
