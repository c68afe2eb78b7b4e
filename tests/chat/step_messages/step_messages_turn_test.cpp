// The step messages as the model receives them in a real turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "chat/turn/turn_fixture.hpp"
#include "chat/user/user_tool.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

class StepMessagesInTurn : public test_support::TurnTest {};

// What a request body's messages are, in the order the model reads them, on
// any wire: "user: <text>", "layer: <kind>" for a context payload (its JSON
// text), "call <name>" and "result"; and each layer's payload.
struct ReadOrder {
  std::vector<std::string> order;
  std::map<std::string, infra::Json> layers;
};

ReadOrder read_order(llm::LlmProvider provider, const std::string& body_text) {
  const infra::Json body = infra::Json::parse(body_text);
  ReadOrder out;
  std::vector<std::string>& read = out.order;
  auto text = [&](const std::string& words) {
    const auto parsed = infra::Json::parse(words, nullptr, false);
    if (!parsed.is_object()) return read.push_back("user: " + words);
    std::string kind = "?";
    for (const char* key : {"schema_version", "mode"})
      if (parsed.contains(key) && parsed[key].is_string()) kind = parsed[key].get<std::string>();
    read.push_back("layer: " + kind);
    out.layers[kind] = parsed;
  };
  if (provider == llm::LlmProvider::Gemini) {
    for (const infra::Json& content : body["contents"])
      for (const infra::Json& part : content["parts"]) {
        if (part.contains("functionCall")) read.push_back("call " + part["functionCall"]["name"].get<std::string>());
        else if (part.contains("functionResponse"))
          read.push_back("result");
        else if (content["role"] == "user") text(part["text"]);
        else read.push_back("model: " + part["text"].get<std::string>());
      }
    return out;
  }
  for (const infra::Json& message : body["messages"]) {
    const std::string role = message["role"];
    if (role == "system") continue;
    if (role == "tool") {
      read.push_back("result");
    } else if (message.contains("tool_calls")) {
      for (const infra::Json& call : message["tool_calls"]) read.push_back("call " + call["function"]["name"].get<std::string>());
    } else if (message["content"].is_string()) {
      if (role == "user") text(message["content"]);
      else read.push_back("model: " + message["content"].get<std::string>());
    } else {
      for (const infra::Json& block : message["content"]) {
        const std::string type = block["type"];
        if (type == "tool_use") read.push_back("call " + block["name"].get<std::string>());
        else if (type == "tool_result") read.push_back("result");
        else if (role == "user") text(block["text"]);
        else read.push_back("model: " + block["text"].get<std::string>());
      }
    }
  }
  return out;
}

class StepMessagesOnEachWire : public test_support::TurnTest, public ::testing::WithParamInterface<llm::LlmProvider> {
 protected:
  StepMessagesOnEachWire() { use_provider(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(WireFormats, StepMessagesOnEachWire,
                         ::testing::Values(llm::LlmProvider::OpenAi, llm::LlmProvider::Anthropic,
                                           llm::LlmProvider::Gemini),
                         [](const auto& info) { return std::string(llm::provider_text(info.param)); });

// Small models answer the last thing they read: the first step ends with the
// user's newest words, a later one with the tool call and its result, the
// context layers right before them, the registry before the transcript.
TEST_P(StepMessagesOnEachWire, TheModelReadsTheUsersNewestWordsOrTheToolExchangeLast) {
  auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  session.mission = runtime::SessionMission{.objective_raw = "Hello! Who are you?", .revision = 1};
  runtime::update_session_state(*manager.sessions, "s1", session);
  register_user_tool(*tool_handlers);
  // The mission router asks first; Gemini's goes to the route of answers without a stream.
  if (GetParam() != llm::LlmProvider::Gemini) answer("not json");
  answer("", {{"c1", "user", {{"mode", "get"}}}});
  answer("Done.");
  ASSERT_TRUE(run(request_saying("Call the user tool now")));
  std::vector<test::RecordedRequest> requests = model_requests();
  std::erase_if(requests, [](const test::RecordedRequest& r) { return r.body.find("registry_v1") == std::string::npos; });
  ASSERT_EQ(requests.size(), 2u);

  const ReadOrder first_read = read_order(GetParam(), requests[0].body);
  const ReadOrder second_read = read_order(GetParam(), requests[1].body);
  const std::vector<std::string> layers_then_words = {"layer: transcript_v1", "layer: progress_v1",
                                                      "user: Call the user tool now"};
  const std::vector<std::string> layers_then_exchange = {"layer: transcript_v1", "layer: progress_v1", "call user",
                                                         "result"};
  auto ends_with = [](const std::vector<std::string>& read, const std::vector<std::string>& tail) {
    return read.size() >= tail.size() && std::equal(tail.begin(), tail.end(), read.end() - tail.size());
  };
  EXPECT_EQ(first_read.order.front(), "layer: registry_v1");
  EXPECT_TRUE(ends_with(first_read.order, layers_then_words)) << ::testing::PrintToString(first_read.order);
  EXPECT_EQ(second_read.order.front(), "layer: registry_v1");
  EXPECT_TRUE(ends_with(second_read.order, layers_then_exchange)) << ::testing::PrintToString(second_read.order);
  const auto words = std::ranges::find(second_read.order, "user: Call the user tool now");
  EXPECT_EQ(words + 5, second_read.order.end()) << "the words come before the step's layers";

  // Moved, not changed: the projection counts the messages of each step,
  // the progress pack carries the mission.
  EXPECT_EQ(first_read.layers.at("transcript_v1")["retained_message_count"], 1);
  EXPECT_EQ(second_read.layers.at("transcript_v1")["retained_message_count"], 3);
  EXPECT_NE(second_read.layers.at("progress_v1").dump().find("Hello! Who are you?"), std::string::npos)
      << second_read.layers.at("progress_v1").dump();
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
