// End-to-end: chats through the real executable, headless, over the bridge,
// with the chat model played by the loopback model service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <memory>

#include <fmt/core.h>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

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

// An answer kept for the turn's own streamed requests: the updates a finished
// turn starts in the background ask the same route without a stream.
ScriptedResponse for_turn(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

// The last streamed request among `requests`.
RecordedRequest last_turn_request(const std::vector<RecordedRequest>& requests) {
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->body.find(R"("stream":true)") != std::string::npos) return *it;
  return {};
}

// The executable with its chat role pointed at the model double, and one
// bridge client that keeps every event it has read.
class BridgeChat {
 public:
  explicit BridgeChat(std::map<std::string, std::string> env = {}) {
    env["OSTREL_REGION_US_TESSMAR_DOMAIN"] = model.base_url();
    env["LLM_API_KEY"] = "test-key";
    env["LLM_CHAT_PROVIDER"] = "openai";
    env["LLM_CHAT_MODEL"] = "gpt-test";
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.extra_env = env});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  ~BridgeChat() { model.release_stalls(); }

  BridgeAnswer start(const std::string& request_id, const std::string& session_id, const std::string& text) {
    return client->call("start_chat", {{"request", {{"request_id", request_id},
                                                   {"session_id", session_id},
                                                   {"messages", {{{"role", "user"}, {"content", text}}}}}}});
  }
  // The first event of that name whose payload passes `match`; others are kept for later waits.
  std::optional<OrderedJson> wait(const std::string& name, const std::function<bool(const OrderedJson&)>& match,
                                  std::chrono::milliseconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto& kept = seen_[name];
      for (auto it = kept.begin(); it != kept.end(); ++it)
        if (match(*it)) {
          auto found = *it;
          kept.erase(it);
          return found;
        }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      auto event = client->wait_event(name, left);
      if (!event) return std::nullopt;
      kept.push_back(event->payload);
    }
  }
  std::optional<OrderedJson> wait_for(const std::string& name, const std::string& request_id,
                                      std::chrono::milliseconds timeout = 30s) {
    return wait(name, [&](const OrderedJson& p) { return p.value("request_id", "") == request_id; }, timeout);
  }
  // The final event of a request: its "chat:done" content, or "error: " and its "chat:error" text.
  std::string ending(const std::string& request_id) {
    for (int i = 0; i < 300; ++i) {
      if (auto done = wait_for("chat:done", request_id, 100ms)) return (*done)["content"].get<std::string>();
      if (auto error = wait_for("chat:error", request_id, 100ms)) return "error: " + (*error)["error"].get<std::string>();
    }
    return "<no ending>";
  }
  bool idle() {
    for (int i = 0; i < 1000; ++i) {
      auto running = client->call("get_running_requests");
      if (running.ok && running.value.empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;

 private:
  std::map<std::string, std::vector<OrderedJson>> seen_;
};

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

// A model server with a context window of its own, as the local servers
// have: it counts a prompt with its own tokenizer (a token for every nine
// bytes of the request: under half the program's estimate, as a small model's
// chat template that renders no tool definitions counts), answers with that
// count in its usage, and refuses a prompt past its window with the count in
// its words (llama.cpp's); a strict one (vLLM's) also refuses an answer's
// limit that does not fit beside the prompt. Each streamed request is kept
// with its count. One that reports no usage leaves the program its estimate.
class WindowedServer {
 public:
  struct Seen {
    std::uint64_t counted = 0;
    std::uint64_t max_tokens = 0;
    bool refused = false;
    std::string body;
  };

  WindowedServer(LlmDouble& model, std::uint64_t window, bool strict, bool reports_usage = true)
      : model_(model), window_(window), strict_(strict), reports_usage_(reports_usage) {
    model_.observe_requests([this](const httplib::Request& request) { take(request); });
  }
  ~WindowedServer() { model_.observe_requests({}); }

  // What the next accepted request is answered.
  void say(std::string text) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(text));
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void take(const httplib::Request& request) {
    if (llm_route_of(request.method, request.path) != LlmRoute::openai_chat_completions) return;
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.value("stream", false)) return;
    Seen seen{.counted = request.body.size() / 9, .max_tokens = body.value("max_tokens", std::uint64_t{0}),
              .body = request.body};
    seen.refused = seen.counted > window_ || (strict_ && seen.counted + seen.max_tokens > window_);
    std::string text = "Answered.";
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
      if (!seen.refused && !answers_.empty()) {
        text = answers_.front();
        answers_.pop_front();
      }
    }
    std::vector<std::string> frames = {openai_text_frame(text), openai_finish_frame("stop")};
    if (reports_usage_) frames.push_back(openai_usage_frame(seen.counted, 20));
    frames.push_back(sse_done());
    ScriptedResponse answer =
        !seen.refused ? sse_response(frames)
        : strict_ ? error_response(400, json{{"object", "error"},
                                             {"message", fmt::format("This model's maximum context length is {} tokens. "
                                                                     "However, you requested {} tokens ({} in the "
                                                                     "messages, {} in the completion).",
                                                                     window_, seen.counted + seen.max_tokens,
                                                                     seen.counted, seen.max_tokens)},
                                             {"code", 400}}
                                            .dump())
                  : error_response(400, json{{"error",
                                              {{"code", 400},
                                               {"message", "the request exceeds the available context size, try "
                                                           "increasing it"},
                                               {"type", "exceed_context_size_error"},
                                               {"n_prompt_tokens", seen.counted},
                                               {"n_ctx", window_}}}}
                                            .dump());
    answer.for_streamed_request = true;
    model_.enqueue(LlmRoute::openai_chat_completions, answer);
  }

  LlmDouble& model_;
  const std::uint64_t window_;
  const bool strict_;
  const bool reports_usage_;
  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<Seen> seen_;
};

// A conversation as the page sends it: the turns so far, then the question.
json conversation_of(const std::vector<std::pair<std::string, std::string>>& turns, const std::string& question) {
  json messages = json::array();
  for (const auto& [asked, answered] : turns) {
    messages.push_back({{"role", "user"}, {"content", asked}});
    messages.push_back({{"role", "assistant"}, {"content", answered}});
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return messages;
}

BridgeAnswer start_conversation(BridgeChat& chat, const std::string& request_id, const std::string& session_id,
                                const json& messages) {
  return chat.client->call("start_chat", {{"request", {{"request_id", request_id},
                                                       {"session_id", session_id},
                                                       {"messages", messages}}}});
}

// A 32k window, as llama.cpp and vLLM list it, of a server that reports no
// usage: the answer keeps a quarter of it, so on the estimate alone a short
// chat reaches the model whole (a three-turn chat keeps what the user said,
// twelve turns keep every answer) and each request fits the window with its
// answer. A long chat leaves its oldest turns out, and the context report the
// page shows says how many.
TEST(ChatOverTheBridge, AThirtyTwoThousandTokenWindowKeepsShortChatsAndSaysWhenTurnsAreLeftOut) {
  BridgeChat chat;
  chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"gpt-test","context_length":32768}]})"));
  WindowedServer server(chat.model, 32768, true, false);

  std::vector<std::pair<std::string, std::string>> turns;
  const std::vector<std::pair<std::string, std::string>> chat_turns = {
      {"hello", "Hello! How can I help?"},
      {"my favourite colour is ochre", "Ochre is a warm earth colour."},
  };
  for (std::size_t i = 0; i < chat_turns.size(); ++i) {
    server.say(chat_turns[i].second);
    const std::string id = "r-short-" + std::to_string(i);
    ASSERT_TRUE(start_conversation(chat, id, "s-short", conversation_of(turns, chat_turns[i].first)).ok);
    EXPECT_EQ(chat.ending(id), chat_turns[i].second);
    turns.push_back(chat_turns[i]);
  }
  server.say("Your favourite colour is ochre.");
  ASSERT_TRUE(start_conversation(chat, "r-short-2", "s-short", conversation_of(turns, "what is my favourite colour?")).ok);
  EXPECT_EQ(chat.ending("r-short-2"), "Your favourite colour is ochre.");
  const std::string third = server.seen().back().body;
  for (const auto& [asked, answered] : turns) {
    EXPECT_NE(third.find(asked), std::string::npos) << asked;
    EXPECT_NE(third.find(answered), std::string::npos) << answered;
  }
  ASSERT_TRUE(chat.idle());

  turns.clear();
  for (int i = 1; i <= 11; ++i)
    turns.emplace_back(fmt::format("Question {}?", i), fmt::format("Answer {}: {}", i, std::string(600, 'a')));
  ASSERT_TRUE(start_conversation(chat, "r-twelve", "s-twelve", conversation_of(turns, "Question 12?")).ok);
  EXPECT_EQ(chat.ending("r-twelve"), "Answered.");
  const std::string twelfth = server.seen().back().body;
  for (const auto& [asked, answered] : turns) EXPECT_NE(twelfth.find(answered), std::string::npos) << asked;
  const auto usage = chat.wait_for("chat:context_usage", "r-twelve");
  ASSERT_TRUE(usage);
  EXPECT_EQ((*usage)["left_out_messages"], 0);
  EXPECT_EQ((*usage)["shortened_messages"], 0);
  ASSERT_TRUE(chat.idle());

  turns.clear();
  for (int i = 1; i <= 40; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(600, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1500, 'a')));
  ASSERT_TRUE(start_conversation(chat, "r-long", "s-long", conversation_of(turns, "What did you answer first?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "Answered.");
  const std::string long_body = server.seen().back().body;
  EXPECT_EQ(long_body.find(turns.front().second), std::string::npos) << "the oldest turns give way";
  EXPECT_NE(long_body.find(turns.back().second), std::string::npos) << "the latest turn stays whole";
  EXPECT_NE(long_body.find("What did you answer first?"), std::string::npos);
  const auto left_out = chat.wait_for("chat:context_usage", "r-long");
  ASSERT_TRUE(left_out);
  EXPECT_GT((*left_out)["left_out_messages"].get<int>(), 0) << left_out->dump();

  for (const auto& seen : server.seen()) {
    EXPECT_FALSE(seen.refused) << "every request fits the window with its answer: " << seen.counted << " + "
                               << seen.max_tokens;
    EXPECT_EQ(seen.max_tokens, 8192u);
  }
}

// An 8k window, listed truthfully, of a server that checks prompt and answer
// together (vLLM): the program's estimate of the agent's instructions and
// tools alone is past the window, yet the first chat is sent; the server's
// refusal counts the prompt, the retry's answer fits beside it, and from
// then on requests like the ones the server accepted are sent and fit: a
// long chat (whose older turns give way: the instructions fill most of such
// a window) and a new chat.
TEST(ChatOverTheBridge, AnEightThousandTokenWindowIsMeasuredByTheServersOwnCount) {
  BridgeChat chat;
  chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"gpt-test","max_model_len":8192}]})"));
  WindowedServer server(chat.model, 8192, true);

  server.say("I am an agent.");
  ASSERT_TRUE(chat.start("r-hello", "s-hello", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-hello"), "I am an agent.");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].refused) << "the answer's reserve did not fit beside the prompt";
  EXPECT_EQ(seen[0].max_tokens, 2048u);
  EXPECT_FALSE(seen[1].refused) << seen[1].counted << " + " << seen[1].max_tokens;
  EXPECT_LT(seen[1].max_tokens, 2048u);
  ASSERT_TRUE(chat.idle());

  std::vector<std::pair<std::string, std::string>> turns = {{"Hello! Who are you?", "I am an agent."}};
  for (int i = 1; i <= 10; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(1000, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1000, 'a')));
  server.say("You asked ten questions.");
  ASSERT_TRUE(start_conversation(chat, "r-long", "s-hello", conversation_of(turns, "What did I ask?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "You asked ten questions.");
  const auto left_out = chat.wait_for("chat:context_usage", "r-long");
  ASSERT_TRUE(left_out);
  EXPECT_GT((*left_out)["left_out_messages"].get<int>() + (*left_out)["shortened_messages"].get<int>(), 0);
  ASSERT_TRUE(chat.idle());
  server.say("Hello again.");
  ASSERT_TRUE(chat.start("r-new", "s-new", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-new"), "Hello again.");
  seen = server.seen();
  ASSERT_EQ(seen.size(), 4u) << "each request after the server's count is sent once and accepted";
  for (std::size_t i = 2; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].refused) << i << ": " << seen[i].counted << " + " << seen[i].max_tokens;
    EXPECT_GT(seen[i].max_tokens, 0u);
  }
  EXPECT_NE(seen[2].body.find("What did I ask?"), std::string::npos);
}

// A server whose window the program learns from a refusal (llama.cpp at
// 8,192, listing nothing): the refusal's count measures the retry, which the
// server accepts, and one refusal does not end later chats: a new chat's
// greeting is sent and answered.
TEST(ChatOverTheBridge, OneRefusalForALongChatEndsNoLaterChat) {
  BridgeChat chat;
  WindowedServer server(chat.model, 8192, false);
  std::vector<std::pair<std::string, std::string>> turns;
  for (int i = 1; i <= 8; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(1500, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1500, 'a')));
  ASSERT_TRUE(start_conversation(chat, "r-long", "s-long", conversation_of(turns, "And the last one?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "Answered.");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].refused) << seen[0].counted;
  EXPECT_FALSE(seen[1].refused) << seen[1].counted;
  EXPECT_NE(seen[1].body.find("And the last one?"), std::string::npos);
  ASSERT_TRUE(chat.idle());

  server.say("Hello! I am an agent.");
  ASSERT_TRUE(chat.start("r-new", "s-new", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-new"), "Hello! I am an agent.");
  seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].refused);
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
