// A turn whose earlier messages outgrow the context window: each request the
// model gets keeps the question and the newest tool call with its result,
// drops the oldest turns, and reports what it left out in "transcript_v1".
// Dropping messages records a context checkpoint, so the steps after the
// first keep the smaller post-checkpoint tail.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class StepProjectionInTurn : public test_support::TurnTest {
 protected:
  StepProjectionInTurn() {
    home.set_env("LLM_INPUT_TOKEN_BUDGET", "64000");
    home.set_env("CONTEXT_AUTOCOMPACT_PCT", "100");
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext& context) -> std::expected<Json, std::string> {
      return Json{{"found", context.call.id}};
    });
  }
  ToolRegistration registration{{{"lookup", "test tool lookup", Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

// The "transcript_v1" block of a request body, and the tool calls whose results it carries.
struct SentRequest {
  Json transcript;
  std::set<std::string> answered_calls;
  std::string text;
};

SentRequest read_request(const std::string& body) {
  SentRequest sent{.text = body};
  const Json parsed = Json::parse(body);
  for (const Json& message : parsed["messages"]) {
    if (message["role"] == "tool") sent.answered_calls.insert(message["tool_call_id"].get<std::string>());
    if (message["role"] != "user" || !message["content"].is_string()) continue;
    const Json content = Json::parse(message["content"].get<std::string>(), nullptr, false);
    if (content.is_object() && content.value("schema_version", "") == "transcript_v1") sent.transcript = content;
  }
  return sent;
}

TEST_F(StepProjectionInTurn, TheQuestionAndTheNewestToolPairStayWhileTheOldestTurnsGo) {
  app::ChatRequest request = request_saying("history 00 " + test::repeat("older words ", 500));
  for (int i = 1; i < 60; ++i) {
    const std::string tag = (i < 10 ? "history 0" : "history ") + std::to_string(i) + " ";
    request.messages.push_back({i % 2 ? "assistant" : "user", tag + test::repeat("older words ", 500), {}});
  }
  request.messages.push_back({"user", "which laptop is lighter?", {}});
  // Results reach the model as short receipts; the calls' own arguments are what make the pairs large.
  const std::string long_query = test::repeat("argument words ", 2700);
  answer("", {{"c1", "lookup", {{"q", "one " + long_query}}}});
  answer("", {{"c2", "lookup", {{"q", "two " + long_query}}}});
  answer("", {{"c3", "lookup", {{"q", "three " + long_query}}}});
  answer("The first one.");
  auto ran = run(request);
  ASSERT_TRUE(ran) << ran.error();

  const auto requests = model_requests();
  const std::vector<std::string> calls = {"c1", "c2", "c3"};
  ASSERT_GE(requests.size(), 4u);
  std::uint64_t lost_somewhere = 0;
  for (std::size_t step = 0; step < 4; ++step) {
    SCOPED_TRACE(step + 1);
    const SentRequest sent = read_request(requests[requests.size() - 4 + step].body);
    EXPECT_NE(sent.text.find("which laptop is lighter?"), std::string::npos) << "the question is never dropped";
    // (The first message also became the session's mission, which the step shows.)
    EXPECT_EQ(sent.text.find("history 01 "), std::string::npos) << "the oldest turns gave way";
    if (step == 0) {
      EXPECT_NE(sent.text.find("history 59 "), std::string::npos) << "the newest earlier turn fits";
    }
    if (step > 0) {
      EXPECT_TRUE(sent.answered_calls.contains(calls[step - 1])) << "the newest tool pair stays";
    }
    ASSERT_TRUE(sent.transcript.is_object()) << "a transcript_v1 block is sent";
    EXPECT_EQ(sent.transcript["plan"], "raw_transcript_region");
    // Messages left out at the first step set a checkpoint: later steps keep a smaller raw tail.
    EXPECT_EQ(sent.transcript["tail_projection_mode"], step == 0 ? "standard" : "post_checkpoint_low_watermark");
    EXPECT_EQ(sent.transcript["retained_tool_pair_count"], sent.answered_calls.size());
    EXPECT_EQ(sent.transcript["lost_tool_pair_count"].get<std::uint64_t>(), step - sent.answered_calls.size())
        << "the pairs made so far that the request lacks";
    lost_somewhere += sent.transcript["lost_tool_pair_count"].get<std::uint64_t>();
  }
  EXPECT_GT(lost_somewhere, 0u) << "the pairs are large enough that an older one gives way";
}

}  // namespace
}  // namespace ostrel::chat
