// A chat turn in which the model calls the `user` tool and reads its answer.
#include <gtest/gtest.h>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/user/user_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Runs a whole turn with scripted model answers: two tool calls, then a closing text. Each tool
// result goes back to the model in the next request, so the test looks for the tool's messages in
// the recorded request bodies.
class UserToolTurn : public test_support::TurnTest {
 protected:
  UserToolTurn() { register_user_tool(*tool_handlers); }
};

TEST_F(UserToolTurn, TheModelSavesTheNameAndSeesTheToolsAnswer) {
  answer("", {{"c1", "user", {{"mode", "set"}, {"name", "Ana"}}}});
  answer("", {{"c2", "user", {{"mode", "get"}}}});
  answer("Nice to meet you, Ana");
  auto result = run(request_saying("call me Ana"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(runtime::load_user_preferences()->user_name, "Ana");
  const auto requests = model_requests();
  // Three answers mean three requests; this must hold before requests[1] and requests[2] are
  // indexed.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("User name saved as: Ana"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("User name is set to: Ana"), std::string::npos) << requests[2].body;
  EXPECT_EQ(done_events().at(0)["content"], "Nice to meet you, Ana");
}

}  // namespace
}  // namespace ostrel::chat
