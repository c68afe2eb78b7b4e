// Chat turns against the model double whose answers report token usage: the
// session folder keeps the usage events and summary, and a later turn's
// `stat` call reads the session's totals back.
#include <gtest/gtest.h>

#include "chat/stat/stat_tool.hpp"
#include "chat/tool_result_read/tool_result_read_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "runtime/session_folders.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// A chat-completions answer whose usage names 800 of its 1000 prompt tokens as cached.
test::ScriptedResponse answer_with_usage(std::string_view text, const std::vector<test_support::ScriptedCall>& calls = {}) {
  auto frames = test_support::step_frames(llm::LlmProvider::OpenAi, text, calls);
  frames.insert(frames.end() - 1,
                test::sse_data(Json{{"id", "chatcmpl-double"},
                                    {"object", "chat.completion.chunk"},
                                    {"choices", Json::array()},
                                    {"usage",
                                     {{"prompt_tokens", 1000},
                                      {"completion_tokens", 20},
                                      {"prompt_tokens_details", {{"cached_tokens", 800}}}}}}
                                   .dump()));
  return test::sse_response(frames);
}

using test_support::tool_message;

class StatTurn : public test_support::TurnTest {
 protected:
  StatTurn() {
    register_stat_tool(*tool_handlers);
    register_tool_result_read_tool(*tool_handlers);
  }
  void enqueue(test::ScriptedResponse response) {
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(response));
  }
};

TEST_F(StatTurn, TheSessionsUsageIsRecordedAndReadBackByALaterTurn) {
  enqueue(answer_with_usage("Hello"));
  ASSERT_TRUE(run(request_saying("hi"), "r1"));

  auto folder = runtime::select_canonical_session_folder("s1");
  ASSERT_TRUE(folder && *folder);
  const std::string events = test::read_text(**folder / llm::session_usage_events_file);
  EXPECT_NE(events.find(R"("type":"payload_sent")"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("type":"response_completed")"), std::string::npos) << events;
  const Json summary = Json::parse(test::read_text(**folder / llm::session_usage_summary_file));
  EXPECT_EQ(summary["provider_tokens"], (Json{{"observed", true}, {"input", 200}, {"output", 20},
                                              {"cache_read_input", 800}, {"cache_creation_input", 0}}))
      << "the cached tokens leave the prompt count";

  // The later turn first asks the mission router, which keeps the mission.
  enqueue(test::json_response(
      Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", "{}"}}}}})}}.dump()));
  // The model is handed a receipt of the answer and reads the stored value back.
  const std::string stored = tools::artifact_ref_for("r2", 1, "c1");
  enqueue(answer_with_usage("", {{"c1", "stat", Json::object()}, {"c2", "stat", {{"scope", "Range"}}}}));
  enqueue(answer_with_usage("", {{"c3", "tool_result_read", {{"artifact_ref", stored}}}}));
  enqueue(answer_with_usage("You used 2040 tokens"));
  ASSERT_TRUE(run(request_saying("how many tokens so far?"), "r2"));

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 5u);
  const Json receipt = Json::parse(tool_message(requests[3].body, "c1"));
  EXPECT_EQ(receipt["artifact_ref"], stored) << receipt.dump();
  const std::string refused = tool_message(requests[3].body, "c2");
  EXPECT_NE(refused.find("stat scope must be 'current_session' or 'range', got 'Range'"), std::string::npos)
      << refused;

  const Json read_back = Json::parse(tool_message(requests[4].body, "c3"));
  const Json answer = read_back["raw_payload"]["payload"];
  // The call runs after its own step's response is recorded: two responses by then.
  EXPECT_EQ(answer["sessions"], 1) << read_back.dump();
  EXPECT_EQ(answer["token_source"], "provider_observed") << read_back.dump();
  EXPECT_EQ(answer["tokens"]["total"], 2 * (200 + 20 + 800)) << read_back.dump();
}

}  // namespace
}  // namespace ostrel::chat
