// End-to-end: chats through the real executable, headless, over the bridge,
// with the chat model played by the loopback model service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "support/bridge_chat.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

ScriptedResponse stalled(ScriptedResponse response, std::optional<std::size_t> after_pieces) {
  if (after_pieces) response.stall_after_pieces = after_pieces;
  else response.stall_before_head = true;
  return response;
}

TEST(ChatOverTheBridge, ChatsRunAndEndWhetherTheyAnswerAskFailOrAreStopped) {
  BridgeChat chat;
  auto& model = chat.model;
  const auto route = LlmRoute::openai_chat_completions;

  // A chat whose model calls a tool that does not exist, reads the error and answers.
  model.enqueue(route, for_turn(model_calls("call_1", "no_such_tool", json::object())));
  model.enqueue(route, for_turn(model_says("Done without it.")));
  auto started = chat.start("r-tool", "s-tool", "use a tool");
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value, "r-tool");
  EXPECT_TRUE(chat.wait_for("chat:progress", "r-tool"));
  EXPECT_EQ(chat.ending("r-tool"), "Done without it.");
  EXPECT_NE(model.requests_to(route).at(1).body.find("no_such_tool"), std::string::npos);

  // A question, listed while open, answered through submit_ask_response.
  model.enqueue(route,
                for_turn(model_calls("call_q", "ask", {{"question", "Red or blue?"}, {"options", {"red", "blue"}}})));
  model.enqueue(route, for_turn(model_says("Blue then.")));
  ASSERT_TRUE(chat.start("r-ask", "s-ask", "pick").ok);
  auto asked = chat.wait_for("chat:ask", "r-ask");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["question"], "Red or blue?");
  auto running = chat.client->call("get_running_requests");
  ASSERT_TRUE(running.ok);
  ASSERT_EQ(running.value.size(), 1u);
  EXPECT_EQ(running.value[0]["pending_ask"], *asked);
  auto answered = chat.client->call("submit_ask_response", {{"requestId", "r-ask"}, {"toolCallId", "call_q"},
                                                             {"result", {{"kind", "selected"}, {"value", "blue"}}}});
  ASSERT_TRUE(answered.ok) << answered.error;
  EXPECT_TRUE(answered.value.is_null());
  EXPECT_EQ(chat.ending("r-ask"), "Blue then.");
  EXPECT_NE(last_turn_request(model.requests_to(route)).body.find(R"(\"response\":\"blue\")"), std::string::npos);

  // A question the user cancels: the ask fails with the stop text, which ends the turn as a stop.
  model.enqueue(route, for_turn(model_calls("call_c", "ask", {{"question", "Go on?"}})));
  ASSERT_TRUE(chat.start("r-cancel", "s-cancel", "ask me").ok);
  ASSERT_TRUE(chat.wait_for("chat:ask", "r-cancel"));
  ASSERT_TRUE(chat.client->call("submit_ask_response", {{"requestId", "r-cancel"}, {"toolCallId", "call_c"},
                                                         {"result", {{"kind", "cancelled"}}}}).ok);
  EXPECT_EQ(chat.ending("r-cancel"), "[Stopped by user]");
  ASSERT_TRUE(chat.idle());

  // Stops: before the first token, in the middle of the stream, and while a question waits.
  model.enqueue(route, for_turn(stalled(model_says("never"), std::nullopt)));
  ASSERT_TRUE(chat.start("r-stop1", "s-stop", "wait").ok);
  ASSERT_TRUE(model.wait_for_requests_to(route, model.requests_to(route).size() + 1));
  ASSERT_TRUE(chat.client->call("stop_chat", {{"requestId", "r-stop1"}}).ok);
  EXPECT_EQ(chat.ending("r-stop1"), "[Stopped by user]");

  model.enqueue(route, for_turn(stalled(sse_response({openai_text_frame("Half an ans"), openai_text_frame("wer"),
                                                      openai_finish_frame("stop"), sse_done()}),
                                        1)));
  ASSERT_TRUE(chat.start("r-stop2", "s-stop2", "stream").ok);
  ASSERT_TRUE(model.wait_for_requests_to(route, model.requests_to(route).size() + 1));
  std::this_thread::sleep_for(300ms);  // the first piece is out; the rest waits
  ASSERT_TRUE(chat.client->call("stop_chat", {{"requestId", "r-stop2"}}).ok);
  EXPECT_EQ(chat.ending("r-stop2"), "[Stopped by user]");

  model.enqueue(route, for_turn(model_calls("call_s", "ask", {{"question", "Still there?"}})));
  ASSERT_TRUE(chat.start("r-stop3", "s-stop3", "ask then stop").ok);
  ASSERT_TRUE(chat.wait_for("chat:ask", "r-stop3"));
  ASSERT_TRUE(chat.client->call("stop_chat", {{"requestId", "r-stop3"}}).ok);
  EXPECT_EQ(chat.ending("r-stop3"), "[Stopped by user]");
  ASSERT_TRUE(chat.idle());
  EXPECT_EQ(chat.client->call("submit_ask_response", {{"requestId", "r-stop3"}, {"toolCallId", "call_s"},
                                                       {"result", {{"kind", "free_text"}, {"value", "yes"}}}})
                .error,
            "No pending ask for request r-stop3 tool_call_id call_s");
}

TEST(ChatOverTheBridge, RequestsAreAdmittedUpToTheLimitAndRunInParallel) {
  BridgeChat chat(std::map<std::string, std::string>{{"AGENT_MAX_CONCURRENT_TASKS", "3"}});
  auto& model = chat.model;
  const auto route = LlmRoute::openai_chat_completions;
  for (int i = 1; i <= 3; ++i)
    model.enqueue(route, for_turn(stalled(model_says("Answer " + std::to_string(i)), std::nullopt)));
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(chat.start("r" + std::to_string(i), "s" + std::to_string(i), "hello").ok) << i;
  ASSERT_TRUE(model.wait_for_requests_to(route, 3));

  EXPECT_EQ(chat.start("r4", "s1", "busy").error, "E_SESSION_BUSY");
  EXPECT_EQ(chat.start("r5", "s5", "full").error, "E_GLOBAL_LIMIT");
  EXPECT_EQ(chat.start("r1", "s6", "same id").error, "E_REQUEST_ID_IN_USE: request 'r1' is already running");
  auto running = chat.client->call("get_running_requests");
  ASSERT_TRUE(running.ok);
  EXPECT_EQ(running.value.size(), 3u);

  model.release_stalls();
  std::set<std::string> answers;
  for (int i = 1; i <= 3; ++i) answers.insert(chat.ending("r" + std::to_string(i)));
  EXPECT_EQ(answers, (std::set<std::string>{"Answer 1", "Answer 2", "Answer 3"}));
  ASSERT_TRUE(chat.idle());
  // The freed slots take new requests.
  model.enqueue(route, for_turn(model_says("Next.")));
  ASSERT_TRUE(chat.start("r5", "s5", "now").ok);
  EXPECT_EQ(chat.ending("r5"), "Next.");
}

// The session is free by the time its "chat:done" is read: a message sent
// at once is admitted, every time.
TEST(ChatOverTheBridge, ASessionTakesItsNextMessageAsSoonAsTheAnswerIsDone) {
  BridgeChat chat;
  const auto route = LlmRoute::openai_chat_completions;
  for (int i = 0; i < 30; ++i) {
    const std::string id = "r-again-" + std::to_string(i);
    // Every other turn calls a tool first, so its end runs the after-tool paths too.
    if (i % 2 == 1) chat.model.enqueue(route, for_turn(model_calls("call_" + std::to_string(i), "no_such_tool", json::object())));
    chat.model.enqueue(route, for_turn(model_says("Answer " + std::to_string(i))));
    const BridgeAnswer started = chat.start(id, "s-again", "again");
    ASSERT_TRUE(started.ok) << i << ": " << started.error;
    ASSERT_TRUE(chat.wait_for("chat:done", id, 60s)) << i;
  }
}

TEST(ChatOverTheBridge, AFailedTurnIsReportedAndAnUnansweredQuestionTimesOut) {
  // Waits and retries shortened: the 300 s question wait lasts 3 s here.
  BridgeChat chat(std::map<std::string, std::string>{{"OSTREL_TEST_TIME_SCALE", "0.01"}});
  auto& model = chat.model;
  const auto route = LlmRoute::openai_chat_completions;

  // Nothing scripted: every model call is answered 500.
  ASSERT_TRUE(chat.start("r-fail", "s1", "hello").ok);
  const auto failed = chat.ending("r-fail");
  EXPECT_TRUE(failed.starts_with("error: ")) << failed;
  ASSERT_TRUE(chat.idle());

  // The process keeps serving: a question nobody answers times out and the model is told.
  model.requests();
  auto before = model.requests_to(route).size();
  model.enqueue(route, for_turn(model_calls("call_t", "ask", {{"question", "Anyone?"}})));
  model.enqueue(route, for_turn(model_says("No answer, going on.")));
  ASSERT_TRUE(chat.start("r-timeout", "s-timeout", "ask").ok);
  ASSERT_TRUE(chat.wait_for("chat:ask", "r-timeout"));
  EXPECT_EQ(chat.ending("r-timeout"), "No answer, going on.");
  auto requests = model.requests_to(route);
  ASSERT_GT(requests.size(), before + 1);
  EXPECT_NE(last_turn_request(requests).body.find("Ask timed out"), std::string::npos);
}

// A server with one worker that refuses a null content, as llama-cpp-python's
// does: the title waits for the answer instead of standing before it, a
// tool call's result reaches the model and the answer follows, and a window
// too small is named in the server's words, not as a network fault.
TEST(ChatOverTheBridge, AOneRequestAtATimeServerAnswersToolCallsTitlesAndNamesASmallWindow) {
  BridgeChat chat;
  auto& model = chat.model;
  model.serve_one_at_a_time();
  const auto route = LlmRoute::openai_chat_completions;
  auto null_refused = error_response(
      500, R"({"detail":[{"type":"string_type","loc":["body","messages",2,"content"],"msg":"Input should be a valid string","input":null}]})");
  null_refused.for_body_containing = R"("content":null)";
  model.enqueue(route, null_refused);
  model.enqueue(route, for_turn(model_calls("call_1", "no_such_tool", json::object())));
  model.enqueue(route, for_turn(model_says("Done without it.")));
  auto title = json_response(R"({"choices":[{"message":{"content":"Tool use"}}]})");
  title.for_body_containing = "chat session titles";
  model.enqueue(route, title);

  ASSERT_TRUE(chat.start("r-tool", "s-tool", "use a tool").ok);
  const auto titled = chat.client->call("generate_chat_session_title",
                                        {{"request", {{"session_id", "s-tool"}, {"content", "use a tool"}}}}, 60s);
  ASSERT_TRUE(titled.ok) << titled.error;
  EXPECT_EQ(titled.value["title"], "Tool use");
  EXPECT_EQ(chat.ending("r-tool"), "Done without it.");
  const auto sent = model.requests_to(route);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_NE(sent[0].body.find(R"("stream":true)"), std::string::npos) << "the answer goes first, the title waits";
  const json continued = json::parse(last_turn_request(sent).body);
  std::optional<json> call_message;
  for (const json& message : continued["messages"])
    if (message.contains("tool_calls")) call_message = message;
  ASSERT_TRUE(call_message) << continued.dump();
  EXPECT_EQ((*call_message)["tool_calls"][0]["id"], "call_1");
  EXPECT_EQ((*call_message)["content"], "") << "a call without text goes with an empty text";
  ASSERT_TRUE(chat.idle());

  // An empty stream, then the replay's refusal: the window is learned, and
  // with the agent's instructions and tools alone past it the turn ends
  // saying so with the server's count, not as a network fault.
  model.enqueue(route, for_turn(sse_response({})));
  auto refused = error_response(400, R"({"error":{"message":"This model's maximum context length is 2048 tokens. However, you requested 9706 tokens (7658 in the messages, 2048 in the completion). Please reduce the length of the messages or completion.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})");
  refused.for_body_containing = "long question";
  refused.for_streamed_request = false;
  model.enqueue(route, refused);
  ASSERT_TRUE(chat.start("r-window", "s-window", "a long question").ok);
  EXPECT_EQ(chat.ending("r-window"),
            "error: MODEL_PROVIDER_ERROR: The model's context window is 2048 tokens, but the server counted 7658 "
            "tokens in the prompt, and even the agent's instructions and tool definitions alone leave no room for a "
            "message beside the answer. Use a model with a longer context window, or start the model server with a "
            "larger context size if the model allows it.");
}

// Where no session folder can be made (here the sessions folder is a file, as
// a disk that refuses writes would refuse it), the chat fails with that error
// instead of writing into a folder shared by every session.
TEST(ChatOverTheBridge, AChatWhoseFolderCannotBeMadeFailsWithTheDiskError) {
  BridgeChat chat;
  const fs::path sessions = chat.app->home() / "Documents" / "Ostrel" / "sessions";
  fs::create_directories(sessions);
  fs::rename(sessions, sessions.string() + ".kept");
  std::ofstream(sessions) << "not a folder";

  ASSERT_TRUE(chat.start("r-disk", "s-disk", "hello").ok);
  const auto failed = chat.ending("r-disk");
  EXPECT_EQ(failed, "error: Failed to create session folder: Not a directory");
  EXPECT_TRUE(chat.model.requests_to(LlmRoute::openai_chat_completions).empty());
  ASSERT_TRUE(chat.idle());

  fs::remove(sessions);
  fs::rename(sessions.string() + ".kept", sessions);
  chat.model.enqueue(LlmRoute::openai_chat_completions, model_says("Hello."));
  ASSERT_TRUE(chat.start("r-again", "s-disk", "hello").ok);
  EXPECT_EQ(chat.ending("r-again"), "Hello.");
  EXPECT_TRUE(fs::is_directory(sessions / "s-disk"));
  EXPECT_FALSE(fs::exists(sessions / "default"));
}

}  // namespace
}  // namespace ostrel::test
