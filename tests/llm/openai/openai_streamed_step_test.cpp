// The OpenAI-compatible streamed step end to end against the loopback model service.
#include <gtest/gtest.h>


#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "llm/model_context_length.hpp"
#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/llm_double.hpp"
#include "support/raw_answer_server.hpp"
#include "../streamed_step_fixture.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;

test::ScriptedResponse silent(test::ScriptedResponse response) {
  response.stall_before_head = true;
  return response;
}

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
  // An older exchange the retry budget leaves out, so the retry after the too-long refusal differs.
  service.input_token_budget = 20000;
  service.input_token_budget_retry = 10000;
  messages = {{"user", {TextBlock{std::string(30000, 'q')}}},
              {"assistant", {TextBlock{std::string(30000, 'a')}}},
              {"user", {TextBlock{"hi"}}}};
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
  EXPECT_LT(sent[3].dump().size(), sent[2].dump().size()) << "the retry is fitted to the smaller budget";
  messages = {{"user", {TextBlock{"hi"}}}};

  // A too-long refusal whose retry would send the same body again fails with the server's words.
  enqueue(test::error_response(413, "Prompt is too long"));
  const std::size_t before = bodies().size();
  auto same = run();
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "OpenAI-compatible API error 413 Payload Too Large: Prompt is too long");
  EXPECT_EQ(bodies().size(), before + 1);

  // A refusal no fallback answers fails at once.
  enqueue(test::error_response(401, "bad key"));
  auto unauthorised = run();
  ASSERT_FALSE(unauthorised);
  EXPECT_EQ(unauthorised.error(), "OpenAI-compatible API error 401 Unauthorized: bad key");

  // A proxy's HTML error page is told by its title, without markup.
  enqueue(test::error_response(502, "<!DOCTYPE html>\n<html><head><title>Upstream unreachable</title></head>"
                                    "<body><h1>502</h1></body></html>", "text/html"));
  auto proxied = run();
  ASSERT_FALSE(proxied);
  EXPECT_EQ(proxied.error(), "OpenAI-compatible API error 502 Bad Gateway: Upstream unreachable");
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

// A turn's later steps send their earlier messages from the texts kept for
// them: the bytes must be those of a body built afresh, also when a refusal
// switches the reasoning fallback on and a later request goes without it.
TEST_F(OpenAiStep, MessagesSentFromTheirKeptFormsGoAsBuiltAfresh) {
  messages = {{"user", {TextBlock{"q \u00e9\"quoted\""}}},
              {"assistant", {TextBlock{"calling"}, ToolUseBlock{"c", "f", Json{{"path", "a/b"}, {"n", 1.5}}}}},
              {"user", {ToolResultBlock{"c", Json{{"status", "ok"}, {"rows", {1, 2}}}}}},
              {"assistant", {TextBlock{"done"}}},
              {"user", {ContextPayloadBlock{"progress_v1", Json{{"step", 2}}}, TextBlock{"next?"}}}};
  tools = {{"f", "Reads", Json{{"type", "object"}}}};
  auto sent_bodies = [&] {
    const std::size_t before = double_.requests_to(LlmRoute::openai_chat_completions).size();
    enqueue(test::error_response(400, "Thinking is enabled: reasoning_content is missing for assistant tool call message"));
    enqueue(test::sse_response({test::openai_text_frame("ok"), test::sse_done()}));
    auto result = run();
    EXPECT_TRUE(result) << result.error();
    std::vector<std::string> bodies;
    const auto requests = double_.requests_to(LlmRoute::openai_chat_completions);
    for (std::size_t i = before; i < requests.size(); ++i) bodies.push_back(requests[i].body);
    return bodies;
  };
  const std::vector<std::string> afresh = sent_bodies();
  ASSERT_EQ(afresh.size(), 2u);

  std::vector<KeptMessageForm> forms;
  for (const AnthropicMessage& message : messages) forms.push_back({.measure = measure_message(message)});
  for (KeptMessageForm& form : forms) {
    message_measures.push_back(form.measure);
    kept_forms.push_back(&form);
  }
  EXPECT_EQ(sent_bodies(), afresh) << "the forms filled";
  ASSERT_TRUE(forms[1].openai_text.has_value());
  EXPECT_TRUE(forms[1].openai_reasoning_fallback) << "the last request sent the fallback";
  EXPECT_EQ(sent_bodies(), afresh) << "the forms taken, then made again for the other fallback";
  kept_forms[2] = nullptr;  // a message changed for this request is converted afresh
  forms[2].openai_text = "{\"stale\":true}";
  EXPECT_EQ(sent_bodies(), afresh);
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
      {silent(test::model_says("late")), "", "openai_empty_stream_non_stream_replay_failed"},
  };
  for (const Case& c : cases) {
    enqueue(test::sse_response({test::openai_reasoning_frame("only thoughts"), test::sse_done()}));
    enqueue(c.replay);
    auto result = run();
    double_.release_stalls();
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

// Against a server that answers one request at a time: the replay is
// answered only because the stalled stream was closed before it went out.
TEST_F(OpenAiStep, AStallBeforeTheFirstPayloadIsReplayedOnceAfterItsConnectionIsClosed) {
  double_.serve_one_at_a_time();
  test::ScriptedResponse stalled = test::sse_response({test::openai_text_frame("late")});
  stalled.stall_after_pieces = 0;
  enqueue(stalled);
  enqueue(test::json_response(
      R"({"choices":[{"message":{"content":"replayed"}}],"usage":{"prompt_tokens":812,"completion_tokens":4}})"));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "replayed");
  // The replay sent the attempt's body: its usage counts the prompt that
  // attempt was fitted to, and the result says what that fitting was, as a
  // streamed answer of the same request does, for the count to be learned.
  EXPECT_EQ(result->usage.input_tokens, 812u);
  EXPECT_GT(result->context_compaction.estimated_total_tokens_after, 0u);
  enqueue(test::model_says("streamed"));
  auto streamed = run();
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(result->context_compaction, streamed->context_compaction);
  EXPECT_EQ(double_.abandoned_bodies(), 1u);

  // A replay that does not answer either: the step names the wait that ended and its setting.
  enqueue(stalled);
  enqueue(silent(test::model_says("late")));
  auto failed = run();
  double_.release_stalls();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The model service sent no "
            "response within 90 seconds: it took the request but no answer began "
            "(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running "
            "and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.");

  // A refused replay fails with the server's words, as a refusal of the stream would.
  enqueue(stalled);
  enqueue(test::error_response(503, R"({"error":{"message":"busy"}})"));
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "OpenAI-compatible API error 503 Service Unavailable: busy");
}

// A server reading a long prompt keeps the stream alive with comments
// (": ping") and sends its first token later than the first-chunk wait.
TEST_F(OpenAiStep, KeepAliveCommentsHoldTheFirstChunkWaitWithinTheFollowUpBound) {
  test::ScriptedResponse reading = test::sse_response({});
  for (int i = 0; i < 20; ++i) reading.pieces.push_back(": ping\n\n");  // 1 s of pings; the wait is 540 ms
  reading.pieces.push_back(test::openai_text_frame("Hello after a long read"));
  reading.pieces.push_back(test::sse_done());
  reading.delay = std::chrono::milliseconds(50);
  enqueue(reading);
  auto answered = run();
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->text, "Hello after a long read");

  // Pings that stop: the first-chunk wait counts from the last one; no
  // replay reads the prompt a second time.
  test::ScriptedResponse stopped = test::sse_response({": ping\n\n", ": ping\n\n", test::openai_text_frame("late")});
  stopped.stall_after_pieces = 2;
  enqueue(stopped);
  auto quiet = run();
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(quiet.error().starts_with(
      "Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The model service kept the "
      "connection alive while it read the prompt, then sent nothing for 90 seconds and no answer began "
      "(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS"))
      << quiet.error();
  double_.release_stalls();

  // Pings without end: the whole wait ends at the follow-up time-out.
  home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "60");  // 360 ms at this scale
  test::ScriptedResponse endless = test::sse_response({});
  for (int i = 0; i < 400; ++i) endless.pieces.push_back(": ping\n\n");
  endless.delay = std::chrono::milliseconds(10);
  enqueue(endless);
  auto bounded = run();
  ASSERT_FALSE(bounded);
  EXPECT_TRUE(bounded.error().starts_with(
      "Stream timeout - no data received for 60 seconds MODEL_PROVIDER_ERROR: The model service kept the "
      "connection alive but no answer began within 60 seconds (LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS"))
      << bounded.error();
  EXPECT_EQ(bodies().size(), 3u) << "no replay after a stream that was alive";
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

// A server that takes the request and closes the connection without a word:
// the step's error names it for the user, the client's own text kept before.
TEST_F(OpenAiStep, AServerThatClosesWithoutAnAnswerIsNamed) {
  test::RawAnswerServer server("");
  service.chat.base_url = server.base_url() + "/v1";
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("POST " + server.base_url() + "/v1/chat/completions: ")) << result.error();
  EXPECT_NE(result.error().find("MODEL_PROVIDER_ERROR: The model server at " + server.base_url().substr(7) +
                                " closed the connection without sending an answer."),
            std::string::npos)
      << result.error();
}

// A server that dies inside a chunk of its event stream ends the step with a
// body failure, after the text it sent reached the page; the turn names it as
// a connection closed mid-answer.
TEST_F(OpenAiStep, AStreamCutInsideAChunkFailsAfterItsTextWasShown) {
  const std::string frames = test::openai_text_frame("Hello, ") + test::openai_text_frame("world");
  char size[16];
  std::snprintf(size, sizeof(size), "%zx\r\n", frames.size());
  test::RawAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                         std::string(size) + frames + "\r\n" + "200\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"wor");
  service.chat.base_url = server.base_url() + "/v1";
  auto result = run(true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Stream error: error decoding response body")) << result.error();
  EXPECT_EQ(draft_text(), "Hello, world");
  const std::string named = with_named_stream_cause(result.error());
  EXPECT_TRUE(named.starts_with(result.error())) << "the raw cause stays for the log and the model";
  EXPECT_NE(named.find("MODEL_PROVIDER_ERROR: The model service closed the connection mid-answer"), std::string::npos);
  EXPECT_EQ(with_named_stream_cause("OpenAI-compatible API error 400 Bad Request: no"),
            "OpenAI-compatible API error 400 Bad Request: no");
}

// A refusal in a server's words for a prompt longer than the model's window
// is retried once, fitted to the window the answer states (the answer's limit
// included), and the window is kept for the later requests to that endpoint
// and model.
// The retry after an input-too-long refusal fits the messages the step was
// handed to the retry's budget, not the ones its first send already fitted or
// trimmed: it sends what a first fit to that budget sends.
TEST_F(OpenAiStep, TheRetryOfATooLongPromptSendsWhatAFreshFitToItsBudgetSends) {
  struct Case {
    std::string name;
    std::uint32_t budget;
    bool ends_with_assistant;
    bool kept_forms;
  };
  const std::vector<Case> cases = {
      {"the first send fitted nothing", 64000, false, false},
      {"the first send fitted the messages", 2600, false, false},
      {"the first send fitted them, with kept forms", 2600, false, true},
      {"the first send dropped a trailing assistant message", 64000, true, false},
      {"trimmed and fitted, with kept forms", 2600, true, true},
  };
  const std::uint32_t retry_budget = 1200;
  for (const Case& c : cases) {
    messages.clear();
    for (int i = 0; i < 6; ++i) {
      messages.push_back({"user", {TextBlock{"question " + std::to_string(i) + " " + std::string(2400, 'a' + i)}}});
      messages.push_back({"assistant", {TextBlock{"answer " + std::to_string(i) + " " + std::string(2400, 'm' + i)}}});
    }
    messages.push_back({"user", {TextBlock{"the newest question"}}});
    if (c.ends_with_assistant) messages.push_back({"assistant", {TextBlock{"a prefill"}}});
    std::vector<KeptMessageForm> forms;
    message_measures.clear();
    kept_forms.clear();
    if (c.kept_forms) {
      for (const AnthropicMessage& message : messages) forms.push_back({.measure = measure_message(message)});
      for (KeptMessageForm& form : forms) {
        message_measures.push_back(form.measure);
        kept_forms.push_back(&form);
      }
    }

    service.input_token_budget = retry_budget;
    enqueue(test::model_says("fresh"));
    ASSERT_TRUE(run()) << c.name;
    const Json fresh = bodies().back()["messages"];

    service.input_token_budget = c.budget;
    service.input_token_budget_retry = retry_budget;
    for (KeptMessageForm& form : forms) form.spare_copy.reset();
    const std::size_t before = bodies().size();
    enqueue(test::error_response(413, "Prompt is too long"));
    enqueue(test::model_says("retried"));
    auto result = run();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->text, "retried");
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), before + 2) << c.name;
    EXPECT_NE(sent[before]["messages"], fresh) << c.name << ": the first send is fitted to the larger budget";
    EXPECT_EQ(sent[before + 1]["messages"], fresh) << c.name;
    // What the step handed back for the next request is each message as it was handed over.
    std::size_t handed_back = 0;
    for (std::size_t i = 0; i < forms.size(); ++i)
      if (forms[i].spare_copy) {
        ++handed_back;
        EXPECT_TRUE(*forms[i].spare_copy == messages[i]) << c.name << ": message " << i;
      }
    if (c.kept_forms) {
      EXPECT_GT(handed_back, 0u) << c.name;
    }
  }
}

// The texts of the messages of `body` joined, to see which turns a request kept.
std::string sent_texts(const Json& body) {
  std::string texts;
  for (const Json& message : body["messages"])
    if (message["content"].is_string()) texts += message["content"].get<std::string>() + "\n";
  return texts;
}

// Ten exchanges of 3,000 characters each way: about 15,000 estimated tokens.
std::vector<AnthropicMessage> long_conversation() {
  std::vector<AnthropicMessage> conversation;
  for (int i = 0; i < 10; ++i) {
    conversation.push_back({"user", {TextBlock{"question " + std::to_string(i) + " " + std::string(3000, 'q')}}});
    conversation.push_back({"assistant", {TextBlock{"answer " + std::to_string(i) + " " + std::string(3000, 'a')}}});
  }
  conversation.push_back({"user", {TextBlock{"the newest question"}}});
  return conversation;
}

// A refusal that states the window and counts the prompt: the retry fits the
// window as the server counts (the estimate runs high or low beside it), the
// answer gets at most a quarter of the window and what the prompt leaves, and
// a refusal caused by the answer's limit alone keeps the whole conversation.
// Later requests of the same endpoint and model fit the window so measured.
TEST_F(OpenAiStep, ATooLongPromptIsRetriedFittedToTheWindowTheServerStates) {
  struct Case {
    std::string server;
    std::string refusal;
    std::optional<std::uint64_t> window;
    std::uint64_t counted = 0;
    bool keeps_every_turn = false;
  };
  const std::vector<Case> cases = {
      {"Ollama", R"({"error":{"message":"prompt too long; exceeded max context length by 98 tokens"}})", std::nullopt},
      {"transformers serve", R"({"detail":"The prompt has 8290 tokens, but the model takes at most 8192, prompt and answer (`--max-model-len`)."})", 8192, 8290},
      {"llama.cpp", R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":9000,"n_ctx":6000}})", 6000, 9000},
      {"vLLM", R"({"object":"error","message":"This model's maximum context length is 16384 tokens. However, you requested 23000 tokens (7000 in the messages, 16000 in the completion).","code":400})", 16384, 7000, true},
  };
  service.max_tokens = 16000;
  messages = long_conversation();
  for (const Case& c : cases) {
    service.chat.model = "model-" + std::to_string(&c - cases.data());
    const std::size_t before = bodies().size();
    enqueue(test::error_response(400, c.refusal));
    enqueue(test::model_says("fits"));
    auto result = run();
    ASSERT_TRUE(result) << c.server << ": " << result.error();
    EXPECT_EQ(result->text, "fits");
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), before + 2) << c.server;
    EXPECT_EQ(sent[before]["max_tokens"], 16000);
    LlmService later = service;
    follow_known_chat_model_context_length(later);
    if (!c.window) {
      EXPECT_FALSE(later.chat_context_window) << c.server;
      EXPECT_EQ(sent[before + 1]["max_tokens"], 16000) << c.server;
      continue;
    }
    ASSERT_TRUE(later.chat_context_window) << c.server;
    EXPECT_EQ(later.chat_context_window->tokens, *c.window) << c.server;
    ASSERT_TRUE(later.chat_context_window->estimate_excess) << c.server;
    const std::int64_t excess = *later.chat_context_window->estimate_excess;
    // What the refused request was estimated at, less what the server counted.
    EXPECT_GT(excess, 0) << c.server << ": the estimate runs above these servers' counts";
    EXPECT_EQ(later.max_tokens, *c.window / 4) << c.server;
    // The largest estimate whose count fits beside the answer's quarter (and the eighth spare its limit keeps),
    // by the refused prompt's difference and by its rate (its count for each estimated token), whichever
    // leaves less.
    const std::uint64_t quarter = *c.window / 4;
    const std::uint64_t real = std::min<std::uint64_t>(quarter, 4096);
    const std::int64_t room = static_cast<std::int64_t>(*c.window - std::max(quarter, real + real / 7));
    const auto refused_estimate = static_cast<std::int64_t>(later.chat_context_window->counted_estimate);
    EXPECT_EQ(later.input_token_budget,
              std::min(room + excess, room * refused_estimate / (refused_estimate - excess)))
        << c.server;

    const Json& retry = sent[before + 1];
    const std::uint64_t answer = retry["max_tokens"].get<std::uint64_t>();
    EXPECT_LE(answer, *c.window / 4) << c.server;
    const std::string kept = sent_texts(retry);
    const std::uint64_t estimated = estimate_text_tokens("sys") + estimate_text_tokens(kept) + 8 * retry["messages"].size();
    EXPECT_LE(static_cast<std::int64_t>(estimated) - excess + static_cast<std::int64_t>(answer),
              static_cast<std::int64_t>(*c.window))
        << c.server << ": prompt and answer fit the window, as the server counts";
    EXPECT_LE(static_cast<std::int64_t>(estimated) * (refused_estimate - excess) / refused_estimate +
                  static_cast<std::int64_t>(answer),
              static_cast<std::int64_t>(*c.window))
        << c.server << ": and as its count for each estimated token says";
    EXPECT_NE(kept.find("the newest question"), std::string::npos) << c.server;
    EXPECT_EQ(kept.find("answer 0 " + std::string(3000, 'a')) != std::string::npos, c.keeps_every_turn) << c.server;
    EXPECT_NE(kept.find("answer 9 " + std::string(3000, 'a')), std::string::npos) << c.server << ": the latest turn stays";

    // A new chat on the same server is sent, its answer fitted beside it.
    const std::vector<AnthropicMessage> conversation = std::exchange(messages, {{"user", {TextBlock{"Hello!"}}}});
    LlmService kept_service = std::exchange(service, later);
    enqueue(test::model_says("Hello."));
    auto greeted = run();
    ASSERT_TRUE(greeted) << c.server << ": " << greeted.error();
    EXPECT_EQ(bodies().back()["max_tokens"], *c.window / 4) << c.server;
    service = std::move(kept_service);
    messages = conversation;
  }

  // Where the window cannot hold even the instructions and the tool
  // definitions, the retry is not sent: the server is asked to count them
  // alone (a one-token request without a stream, refused too), and the step
  // fails saying so with that count; where that request gets no count, with
  // the refused prompt's.
  messages = {{"user", {TextBlock{"hi"}}}};
  tools = {{"f", std::string(4000, 'd'), Json{{"type", "object"}, {"properties", Json::object()}}}};
  const std::string refusal =
      R"({"detail":"The prompt has 1200 tokens, but the model takes at most 512, prompt and answer (`--max-model-len`)."})";
  for (const bool counted : {true, false}) {
    service.chat.model = counted ? "tiny-window" : "tiny-window-uncounted";
    const std::size_t before = bodies().size();
    enqueue(test::error_response(400, refusal));
    enqueue(counted ? test::error_response(
                          400, R"({"detail":"The prompt has 1190 tokens, but the model takes at most 512, prompt and answer (`--max-model-len`)."})")
                    : test::error_response(500, "{}"));
    auto refused = run();
    ASSERT_FALSE(refused);
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), before + 2);
    const Json& asked = sent.back();
    EXPECT_EQ(asked["max_tokens"], 1);
    EXPECT_EQ(asked["stream"], false);
    EXPECT_EQ(asked["tools"], sent[before]["tools"]);
    ASSERT_EQ(asked["messages"].size(), 2u);
    EXPECT_EQ(asked["messages"][0], sent[before]["messages"][0]) << "the system prompt as the step sends it";
    EXPECT_EQ(asked["messages"][1]["role"], "user");
    if (counted)
      EXPECT_EQ(refused.error(),
                "MODEL_PROVIDER_ERROR: The model's context window is 512 tokens, and at most 384 of them hold a "
                "prompt beside the answer, but the agent's instructions and tool definitions alone take 1190 tokens "
                "as the server counts them, so no message fits beside them. Use a model with a longer context "
                "window, or start the model server with a larger context size if the model allows it.");
    else
      EXPECT_EQ(refused.error(),
                "MODEL_PROVIDER_ERROR: The model's context window is 512 tokens, but the server counted 1200 tokens "
                "in the prompt, and even the agent's instructions and tool definitions alone leave no room for a "
                "message beside the answer. Use a model with a longer context window, or start the model server "
                "with a larger context size if the model allows it.");
  }
}

// The window a refusal stated holds while the server accepts no more: an
// answer whose prompt and answer together outgrow it (the server was started
// again with a larger context) lets it lapse, and the budgets go back to the
// listing's or the default. An answer's count of its prompt also measures
// later prompts, and a prompt as large as one the server accepted is never
// refused here.
TEST_F(OpenAiStep, AStatedWindowLapsesWhenTheServerAcceptsMoreAndAnswersMeasureLaterPrompts) {
  service.chat.model = "restarted";
  service.max_tokens = 16000;
  messages = long_conversation();
  enqueue(test::error_response(400, R"({"detail":"The prompt has 8290 tokens, but the model takes at most 8192, prompt and answer (`--max-model-len`)."})"));
  enqueue(test::model_says("fits"));
  ASSERT_TRUE(run());
  LlmService later = service;
  follow_known_chat_model_context_length(later);
  ASSERT_TRUE(later.chat_context_window);
  EXPECT_EQ(later.chat_context_window->tokens, 8192u);

  // An answer within the window: its count measures the next prompts.
  ProviderUsage usage{.input_tokens = 5000, .output_tokens = 100, .usage_observed = true};
  remember_answered_prompt(service.chat, usage, 9000);
  later = service;
  follow_known_chat_model_context_length(later);
  ASSERT_TRUE(later.chat_context_window);
  EXPECT_EQ(later.chat_context_window->estimate_excess, 4000);
  EXPECT_EQ(later.chat_context_window->accepted_prompt_tokens, 5000u);
  EXPECT_EQ(later.input_token_budget, 8192u - 2340u + 4000u) << "the answer's quarter and the eighth spare beside it";

  // An answer past the window: the stated window no longer holds.
  usage = {.input_tokens = 12000, .output_tokens = 900, .usage_observed = true};
  remember_answered_prompt(service.chat, usage, 16000);
  later = service;
  follow_known_chat_model_context_length(later);
  EXPECT_FALSE(later.chat_context_window);
  EXPECT_EQ(later.input_token_budget, kDefaultInputTokenBudget);
  EXPECT_EQ(later.max_tokens, 16000u);

  // A count without usage, or without an estimate, teaches nothing.
  remember_answered_prompt(service.chat, ProviderUsage{.input_tokens = 1}, 16000);
  remember_answered_prompt(service.chat, ProviderUsage{.input_tokens = 1, .usage_observed = true}, 0);
  const ContextWindow known = remember_refused_prompt(service.chat, 8192, std::nullopt, 0);
  EXPECT_EQ(known.estimate_excess, 16000 - 12000);
  EXPECT_EQ(known.accepted_prompt_tokens, 0u) << "what the server accepted in another window does not count";
}

// llama-cpp-python's server answers a prompt longer than its window with an
// empty 200 stream; the non-stream replay then gets the refusal. It is read
// as the stream's own refusal would be: the window is learned, the retry fits
// it, and a retry refused again fails with the server's words.
TEST_F(OpenAiStep, AReplayRefusedForALongPromptIsRetriedFittedToTheStatedWindow) {
  const std::string refusal =
      R"({"error":{"message":"This model's maximum context length is 2048 tokens. However, you requested 2058 tokens (10 in the messages, 2048 in the completion). Please reduce the length of the messages or completion.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})";
  service.chat.model = "smollm2";
  enqueue(test::sse_response({}));
  enqueue(test::error_response(400, refusal));
  enqueue(test::model_says("fits"));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "fits");
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["stream"], false);
  EXPECT_EQ(sent[2]["stream"], true);
  EXPECT_EQ(sent[2]["max_tokens"], 512) << "prompt and answer fit the stated window";
  LlmService later = service;
  follow_known_chat_model_context_length(later);
  ASSERT_TRUE(later.chat_context_window);
  EXPECT_EQ(later.chat_context_window->tokens, 2048u);

  enqueue(test::sse_response({}));
  enqueue(test::error_response(400, refusal));
  enqueue(test::sse_response({}));
  enqueue(test::error_response(400, refusal));
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "OpenAI-compatible API error 400 Bad Request: This model's maximum context length is 2048 tokens. "
            "However, you requested 2058 tokens (10 in the messages, 2048 in the completion). Please reduce the "
            "length of the messages or completion. (invalid_request_error, context_length_exceeded)");
  EXPECT_EQ(bodies().size(), 7u) << "one retry, then no more";
}

TEST(PromptTokensFromError, TheServersOwnCountIsRead) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"However, you requested 9706 tokens (7658 in the messages, 2048 in the completion).", 7658},
      {"The prompt has 8290 tokens, but the model takes at most 8192", 8290},
      {R"({"n_prompt_tokens":9000,"n_ctx":6000})", 9000},
      {"However, your request has 8290 input tokens.", 8290},
      {"Requested tokens (7658) exceed context window of 2048", 7658},
      {"prompt is too long: 39723 tokens > 32768 maximum", 39723},
      {"input length and `max_tokens` exceed context limit: 188240 + 21333 > 200000, decrease input length", 188240},
      {"The input token count (40039) exceeds the maximum number of tokens allowed (32768).", 40039},
      {"prompt too long; exceeded max context length by 98 tokens", std::nullopt},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(prompt_tokens_from_error(text), tokens) << text;
}

}  // namespace
}  // namespace ostrel::llm
