// The step messages as the model receives them in a real turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/turn/turn_fixture.hpp"
#include "chat/user/user_tool.hpp"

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

// The progress and projection blocks are records: the model reads their keys
// in the order they are declared, not sorted.
TEST_F(StepMessagesInTurn, ProgressAndProjectionBlocksKeepTheirDeclaredKeyOrder) {
  register_user_tool(*tool_handlers);
  answer("", {{"c1", "user", {{"mode", "get"}}}});
  answer("Done.");
  ASSERT_TRUE(run(request_saying("who am I")));
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string progress, projection;
  const infra::Json body = infra::Json::parse(requests[1].body);
  for (const infra::Json& message : body["messages"]) {
    if (message["role"] != "user" || !message["content"].is_string()) continue;
    const std::string text = message["content"];
    if (text.starts_with("{\"mode\":\"progress_v1\"")) progress = text;
    if (text.find("\"transcript_v1\"") != std::string::npos) projection = text;
  }
  ASSERT_FALSE(progress.empty()) << requests[1].body;
  const auto at = [&](std::string_view key) { return progress.find("\"" + std::string(key) + "\":"); };
  EXPECT_LT(at("mode"), at("emphasis")) << progress;
  EXPECT_LT(at("emphasis"), at("recent_tool_recovery"));
  EXPECT_LT(at("recent_tool_recovery"), at("task_breadcrumbs"));
  EXPECT_LT(at("task_breadcrumbs"), at("key_refs"));
  EXPECT_NE(at("key_refs"), std::string::npos);
  EXPECT_TRUE(projection.starts_with(R"({"schema_version":"transcript_v1","plan":"raw_transcript_region",)"))
      << projection;
}

// What the user typed reaches the model as text, whatever tags it holds.
TEST_F(StepMessagesInTurn, TheUsersTextReachesTheModelWhateverTagsItHolds) {
  const std::vector<std::string> typed{
      "Why does my log show <history_tail> here?",
      "Explain the <ucmf_context_pack> wrapper",
      "Quote: <long_term_memory>old notes</long_term_memory>",
  };
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (i > 0) answer("not json");  // the mission router asks the model first from the second turn on
    answer("Answered.");
    const std::string request_id = "r" + std::to_string(i + 1);
    ASSERT_TRUE(run(request_saying(typed[i]), request_id)) << typed[i];
    const infra::Json body = infra::Json::parse(model_requests().back().body);
    bool sent = false;
    for (const infra::Json& message : body["messages"])
      sent = sent || (message["role"] == "user" && message["content"] == typed[i]);
    EXPECT_TRUE(sent) << typed[i] << "\n" << body.dump();
  }
}

}  // namespace
}  // namespace ostrel::chat
