// The OpenAI-compatible streamed step end to end against the loopback model service.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/llm_double.hpp"
#include "../streamed_step_fixture.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;

class OpenAiStep : public test_support::StreamedStepTest {
 protected:
  OpenAiStep() : StreamedStepTest(LlmProvider::OpenAi, "gpt-test", "/v1//") {}

  std::expected<StreamResult, std::string> run(bool draft = false) {
    return run_step(stream_chat_openai_primary, draft);
  }
  void enqueue(test::ScriptedResponse response) { double_.enqueue(LlmRoute::openai_chat_completions, response); }
  std::vector<Json> bodies() const { return bodies_to(LlmRoute::openai_chat_completions); }
};

TEST_F(OpenAiStep, StreamsTextReasoningToolCallsAndUsage) {
  messages.push_back({"assistant", {TextBlock{"prefill"}}});
  std::string body = test::joined({
      test::openai_reasoning_frame("think "),
      test::openai_text_frame("Hel"),
      test::openai_text_frame("lo"),
      test::openai_tool_call_frame(0, std::nullopt, "files", R"({"action":"wri)"),
      test::openai_tool_call_frame(0, std::nullopt, std::nullopt, R"(te","path":"a","content":"z)"),
      test::openai_tool_call_frame(0, "call_a", std::nullopt, R"(z"})"),
      test::openai_tool_call_frame(1, "call_b", "web_search", R"({"q":"x"})"),
      test::openai_finish_frame("tool_calls"),
      test::openai_usage_frame(1000, 20),
      test::sse_done(),
  });
  enqueue(test::sse_response(test::cut_every(body, 7)));
  auto result = run(true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "Hello");
  EXPECT_EQ(result->thinking, "think ");
  EXPECT_EQ(result->reasoning_replay, "think ");
  ASSERT_EQ(result->tool_calls.size(), 2u);
  EXPECT_EQ(result->tool_calls[0].id, "call_a");
  EXPECT_EQ(result->tool_calls[0].input, (Json{{"action", "write"}, {"path", "a"}, {"content", "zz"}}));
  EXPECT_EQ(result->tool_calls[1].id, "call_b");
  EXPECT_TRUE(std::holds_alternative<ThinkingBlock>(result->content[0]));
  EXPECT_EQ(result->finish_reason, "tool_calls");
  EXPECT_EQ(result->usage.input_tokens, 1000u);
  EXPECT_EQ(result->usage.output_tokens, 20u);
  EXPECT_FALSE(result->empty_response_diagnostic);
  EXPECT_EQ(result->attempt, 1u);

  auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(double_.requests().back().path, "/v1/chat/completions");
  EXPECT_EQ(sent[0]["stream_options"], (Json{{"include_usage", true}}));
  EXPECT_EQ(sent[0]["tools"], Json::array());
  EXPECT_EQ(sent[0]["tool_choice"], "auto");
  EXPECT_EQ(sent[0]["messages"].back()["role"], "user") << "the trailing assistant message is not sent";

  std::string draft;
  bool write_card_redacted = false;
  for (const auto& p : events()) {
    if (p.value("textRole", "") == "draft") draft += p["text"].get<std::string>();
    if (p.value("toolCallId", "") == "pending_tool_1_1") write_card_redacted = p["status"] == "preparing";
  }
  EXPECT_EQ(draft, "Hello");
  EXPECT_TRUE(write_card_redacted);
  auto usage_lines = infra::read_file_to_string(home.path() / "session" / std::string(session_usage_events_file));
  ASSERT_TRUE(usage_lines);
  EXPECT_NE(usage_lines->find(R"("type":"payload_sent")"), std::string::npos);
}

// A server that closes the body without ending its last line: the line is read.
TEST_F(OpenAiStep, ALastLineWithoutItsLineEndIsStillRead) {
  std::string last = test::openai_text_frame("lo");
  last.erase(last.find_last_not_of('\n') + 1);
  enqueue(test::sse_response({test::openai_text_frame("Hel"), last}));
  auto result = run(true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "Hello");
  EXPECT_EQ(bodies().size(), 1u) << "read as it came, not replayed";
}

TEST_F(OpenAiStep, EachRefusalIsRetriedOnceInOrderThenTheStepFails) {
  service.openai_tool_strict = true;
  tools = {{"f", "does f", Json{{"type", "object"}, {"properties", Json::object()}}}};
  enqueue(test::error_response(400, "Unknown parameter: stream_options"));
  enqueue(test::error_response(400, "strict mode is not supported for tools"));
  enqueue(test::error_response(413, "Prompt is too long"));
  enqueue(test::error_response(400, "thinking is enabled but reasoning_content is missing in assistant tool call message"));
  enqueue(test::error_response(400, "stream_options not permitted"));
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "OpenAI-compatible API error 400 Bad Request: stream_options not permitted");
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_TRUE(sent[0].contains("stream_options"));
  EXPECT_EQ(sent[0]["tools"][0]["function"]["strict"], true);
  EXPECT_FALSE(sent[1].contains("stream_options"));
  EXPECT_EQ(sent[1]["tools"][0]["function"]["strict"], true);
  EXPECT_FALSE(sent[2]["tools"][0]["function"].contains("strict"));
  messages = {{"user", {TextBlock{"hi"}}}};

  // A refusal no fallback answers fails at once.
  enqueue(test::error_response(401, "bad key"));
  auto unauthorised = run();
  ASSERT_FALSE(unauthorised);
  EXPECT_EQ(unauthorised.error(), "OpenAI-compatible API error 401 Unauthorized: bad key");
}

TEST_F(OpenAiStep, DebugDumpsHoldEachAttemptAndAFailedStreamLogsWhatTheGatewaySent) {
  home.set_env("OSTREL_DUMP_RAW_SSE", "1");
  dump_folder = home.path() / "session" / "payload_dumps";
  enqueue(test::error_response(400, "Unknown parameter: stream_options"));
  test::ScriptedResponse broken = test::sse_response({test::openai_text_frame("partial")});
  broken.stall_after_pieces = 1;
  enqueue(broken);
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stream timeout - no data received for 1200 seconds");
  double_.release_stalls();

  std::vector<std::string> groups;
  std::ifstream index_file(*dump_folder / "index.jsonl");
  for (std::string line; std::getline(index_file, line);) groups.push_back(Json::parse(line)["endpoint_group"]);
  EXPECT_EQ(groups, (std::vector<std::string>{"openai_chat_completions", "openai_chat_completions",
                                              "openai_chat_completions_raw_sse"}))
      << "one body per attempt, one raw stream for the attempt that streamed";
  const std::string log = logged.log();
  EXPECT_NE(log.find("stream usage options unsupported, retrying once without stream_options.include_usage"),
            std::string::npos);
  EXPECT_NE(log.find("api.stream_stall"), std::string::npos);
  EXPECT_NE(log.find("chunk_timeout_or_stream_error"), std::string::npos);
  EXPECT_NE(log.find("gateway_response_chunk_count"), std::string::npos);
}

TEST_F(OpenAiStep, TheReasoningFallbackSendsEmptyReasoningTexts) {
  messages = {{"user", {TextBlock{"q"}}},
              {"assistant", {ToolUseBlock{"c", "f", Json::object()}}},
              {"user", {ToolResultBlock{"c", "r"}}}};
  enqueue(test::error_response(400, "Thinking is enabled: reasoning_content is missing for assistant tool call message"));
  enqueue(test::sse_response({test::openai_text_frame("ok"), test::sse_done()}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->attempt, 2u);
  auto sent = bodies();
  EXPECT_FALSE(sent[0]["messages"][2].contains("reasoning_content"));
  EXPECT_EQ(sent[1]["messages"][2]["reasoning_content"], "");
}

TEST_F(OpenAiStep, EmptyStreamsAreReplayedWithoutStreaming) {
  struct Case {
    test::ScriptedResponse replay;
    std::string text;
    std::optional<std::string> reason;
  };
  std::vector<Case> cases = {
      {test::json_response(R"({"choices":[{"message":{"content":"from replay"}}]})"), "from replay", std::nullopt},
      {test::json_response(R"({"choices":[{"message":{"content":""}}]})"), "",
       "openai_non_stream_replay_empty_result"},
      {test::error_response(500, "down"), "", "openai_empty_stream_non_stream_replay_failed"},
  };
  for (const Case& c : cases) {
    enqueue(test::sse_response({test::openai_reasoning_frame("only thoughts"), test::sse_done()}));
    enqueue(c.replay);
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, c.text);
    if (c.reason) {
      ASSERT_TRUE(result->empty_response_diagnostic);
      EXPECT_EQ(result->empty_response_diagnostic->status, *c.reason);
    } else {
      EXPECT_FALSE(result->empty_response_diagnostic);
    }
  }
  auto sent = bodies();
  EXPECT_EQ(sent[1]["stream"], false) << "the replay is the same body without streaming";
  EXPECT_EQ(sent[1]["messages"], sent[0]["messages"]);
}

TEST_F(OpenAiStep, AStallBeforeTheFirstPayloadIsReplayedOnce) {
  test::ScriptedResponse stalled = test::sse_response({test::openai_text_frame("late")});
  stalled.stall_after_pieces = 0;
  enqueue(stalled);
  enqueue(test::json_response(R"({"choices":[{"message":{"content":"replayed"}}]})"));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "replayed");
  EXPECT_EQ(result->context_compaction.estimated_tokens_before, 0u) << "a replay reports no budget fitting";

  enqueue(stalled);
  enqueue(test::error_response(503, "busy"));
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Stream timeout - no data received for 90 seconds");
  double_.release_stalls();
}

TEST_F(OpenAiStep, HeartbeatsDoNotExtendTheChunkTimeOutAfterThePayload) {
  home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "60");  // 120 ms at this scale
  test::ScriptedResponse response = test::sse_response(
      {test::openai_tool_call_frame(0, "w", "files", R"({"action":"write","path":"a","content":"abc)")});
  response.stall_after_pieces = 1;
  enqueue(response);
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stream timeout - no data received for 60 seconds");
  EXPECT_EQ(bodies().size(), 1u) << "no replay after a payload";
  int heartbeats = 0;
  for (const auto& p : events())
    if (p.contains("args") && p["args"].value("heartbeat", false)) ++heartbeats;
  EXPECT_GE(heartbeats, 1);
  double_.release_stalls();
}

TEST_F(OpenAiStep, StoppingMidStreamEndsTheStep) {
  test::ScriptedResponse response = test::sse_response({test::openai_text_frame("partial")});
  response.stall_after_pieces = 1;
  enqueue(response);
  std::jthread stopper([this] {
    for (int i = 0; i < 500 && events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  auto result = run(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
  double_.release_stalls();
}

}  // namespace
}  // namespace ostrel::llm
