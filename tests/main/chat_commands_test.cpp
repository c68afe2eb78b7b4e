// The chat request commands through the command table, in process, with the
// chat model played by the loopback model service: a tool that asks for
// approval and the ask tool, answered through their commands; what reaches
// the model of a long conversation, and how a silent model ends a turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "chat/requests/approvals.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "command_harness.hpp"
#include "infra/config/rate_limit.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

using infra::Json;
using infra::OrderedJson;

// One streamed OpenAI-compatible answer: text, or one tool call.

class ChatCommands : public ::testing::Test {
 protected:
  ChatCommands() {
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    harness.home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
    harness.home.set_env("LLM_API_KEY", "test-key");
    harness.home.set_env("LLM_CHAT_PROVIDER", "openai");
    harness.home.set_env("LLM_CHAT_MODEL", "gpt-test");
    infra::reset_rate_limit_state_for_tests();
    for (auto name : {"chat:progress", "chat:ask", "chat:approval_required", "chat:done", "chat:error"})
      harness.app.events.listen(name, [this, name = std::string(name)](const OrderedJson& payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
      });
  }
  ~ChatCommands() override {
    // Every worker ends before the application record goes.
    EXPECT_TRUE(eventually([&] { return harness.value("get_running_requests").empty(); }));
  }

  static bool eventually(const std::function<bool()>& ready) {
    for (int i = 0; i < 5000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ready();
  }
  std::vector<OrderedJson> seen(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<OrderedJson> picked;
    for (const auto& [event, payload] : events_)
      if (event == name) picked.push_back(payload);
    return picked;
  }
  OrderedJson wait_for(const std::string& name, std::size_t count = 1) {
    EXPECT_TRUE(eventually([&] { return seen(name).size() >= count; })) << name;
    auto all = seen(name);
    return all.size() >= count ? all[count - 1] : OrderedJson();
  }
  std::string start(const std::string& request_id, const std::string& session_id, const std::string& text) {
    auto id = harness.call("start_chat", {{"request", {{"request_id", request_id},
                                                      {"session_id", session_id},
                                                      {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    EXPECT_TRUE(id) << id.error();
    return id ? id->get<std::string>() : "";
  }

  CommandHarness harness;
  LlmDouble model;

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

TEST_F(ChatCommands, AnApprovalIsAnsweredThroughItsCommandAndRememberedForTheSession) {
  // A tool that changes something and asks first.
  chat::ToolRegistration offered({{"change_things", "changes things", Json{{"type", "object"}}}});
  std::optional<bool> answered;
  harness.tool_handlers->insert_or_assign("change_things", [&answered](const chat::ToolCallContext& call) -> std::expected<Json, std::string> {
    auto approved = chat::request_approval_response(
        call.app, call.manager,
        {call.request_id, call.call.id, "change_things", "Change things?", Json{{"summary", "change"}},
         app::ApprovalRememberOption{"approval.session.change", "session", std::nullopt}});
    if (!approved) return std::unexpected(approved.error());
    answered = *approved;
    return Json{{"approved", *approved}};
  });
  model.enqueue(LlmRoute::openai_chat_completions, model_calls("call_1", "change_things", Json{{"what", "x"}}));
  model.enqueue(LlmRoute::openai_chat_completions, model_says("Changed."));
  EXPECT_EQ(start("r1", "s1", "change things"), "r1");

  const auto asked = wait_for("chat:approval_required");
  EXPECT_EQ(asked["tool_call_id"], "call_1");
  auto listed = harness.value("get_running_requests");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["pending_approval"]["question"], "Change things?");
  // A window attaching now reads every progress item the request has sent, in order.
  std::vector<OrderedJson> sent;
  for (const auto& event : seen("chat:progress"))
    if (event["request_id"] == "r1") sent.push_back(event["progress"]);
  ASSERT_FALSE(sent.empty());
  const auto so_far = harness.value("get_running_request_progress", {{"requestId", "r1"}});
  ASSERT_TRUE(so_far.is_array());
  EXPECT_EQ(std::vector<OrderedJson>(so_far.begin(), so_far.end()), sent);
  EXPECT_EQ(harness.value("get_running_request_progress", {{"requestId", "not-running"}}), IpcJson::array());

  EXPECT_EQ(harness.call("submit_approval_response", {{"toolCallId", "call_1"}, {"approved", true}}).error(),
            "request_id is required");
  EXPECT_EQ(harness.call("submit_approval_response",
                         {{"requestId", "r1"}, {"toolCallId", "call_1"}, {"approved", true}, {"rememberForSession", true}}),
            CommandResult(IpcJson(nullptr)));
  EXPECT_EQ(wait_for("chat:done")["content"], "Changed.");
  EXPECT_EQ(answered, std::optional(true));
  // A finished request keeps nothing.
  EXPECT_TRUE(eventually([&] { return harness.value("get_running_request_progress", {{"requestId", "r1"}}).empty(); }));

  // Remembered for the session: the key is recorded.
  EXPECT_TRUE(chat::session_has_remembered_approval(*harness.app.states.find<chat::ChatManager>(), "s1",
                                                    "approval.session.change"));
}

TEST_F(ChatCommands, TheAskToolPutsTheModelsQuestionToTheUser) {
  model.enqueue(LlmRoute::openai_chat_completions,
                model_calls("call_q", "ask", Json{{"question", "Red or blue?"},
                                                  {"options", {" red ", "", {{"id", "b"}}, {{"id", "b"}, {"label", "Blue"}}}}}));
  model.enqueue(LlmRoute::openai_chat_completions, model_says("Blue it is."));
  start("r1", "s1", "pick a colour");

  const auto asked = wait_for("chat:ask");
  EXPECT_EQ(asked.dump(), R"({"request_id":"r1","tool_call_id":"call_q","question":"Red or blue?",)"
                          R"("options":[{"id":"red","label":"red"},{"id":"b","label":"Blue"}],"kind":"general"})");
  EXPECT_EQ(harness.value("get_running_requests")[0]["pending_ask"], asked);
  EXPECT_EQ(harness.call("submit_ask_response", {{"requestId", "r1"}, {"toolCallId", "nope"},
                                                 {"result", {{"kind", "selected"}, {"value", "b"}}}})
                .error(),
            "No pending ask for request r1 tool_call_id nope");
  EXPECT_EQ(harness.call("submit_ask_response", {{"requestId", "r1"}, {"toolCallId", "call_q"},
                                                 {"result", {{"kind", "selected_many"}, {"value", {"red", "Blue"}}}}}),
            CommandResult(IpcJson(nullptr)));
  EXPECT_EQ(wait_for("chat:done")["content"], "Blue it is.");
  EXPECT_NE(model.requests_to(LlmRoute::openai_chat_completions).at(1).body.find(R"(red, Blue)"), std::string::npos);
}

TEST_F(ChatCommands, StopChatAnswersNullForAnyIdAndEndsAWaitingQuestion) {
  EXPECT_EQ(harness.call("stop_chat", {{"requestId", "never-started"}}), CommandResult(IpcJson(nullptr)));
  model.enqueue(LlmRoute::openai_chat_completions, model_calls("call_q", "ask", Json{{"question", "Sure?"}}));
  start("r1", "s1", "ask me");
  wait_for("chat:ask");
  EXPECT_EQ(harness.call("stop_chat", {{"requestId", "r1"}}), CommandResult(IpcJson(nullptr)));
  EXPECT_EQ(wait_for("chat:done").dump(), R"({"request_id":"r1","content":"[Stopped by user]"})");
  EXPECT_TRUE(seen("chat:error").empty());
}


// A long conversation under a small input budget, with the system prompt and
// the built-in tools' definitions taking most of it: older turns give way, the
// newest question and its attachment handle reach the model as the user wrote
// them.
TEST_F(ChatCommands, TheNewestQuestionOfALongConversationReachesTheModelWhole) {
  harness.home.set_env("LLM_INPUT_TOKEN_BUDGET", "20000");
  const std::filesystem::path notes = harness.home.path() / "notes.txt";
  { std::ofstream(notes) << "meeting notes\n"; }
  Json messages = Json::array();
  for (int turn = 1; turn < 40; ++turn) {
    messages.push_back({{"role", "user"}, {"content", fmt::format("Question {}: {}", turn, std::string(600, 'q'))}});
    messages.push_back({{"role", "assistant"}, {"content", fmt::format("Answer {}: {}", turn, std::string(1500, 'a'))}});
  }
  const std::string question =
      "Who has the most open tasks in the attached notes, and which of them are overdue? " + std::string(900, 'z') +
      " END-OF-QUESTION";
  messages.push_back({{"role", "user"},
                      {"content", question},
                      {"attachments", {{{"name", "notes.txt"}, {"path", notes.string()}}}}});
  model.enqueue(LlmRoute::openai_chat_completions, model_says("Ana."));
  ASSERT_TRUE(harness.call("start_chat", {{"request", {{"request_id", "r1"}, {"session_id", "s1"}, {"messages", messages}}}}));
  EXPECT_EQ(wait_for("chat:done")["content"], "Ana.");

  // The turn's own request: the mission progress update after it asks without a stream.
  std::vector<test::RecordedRequest> requests = model.requests_to(LlmRoute::openai_chat_completions);
  std::erase_if(requests, [](const auto& request) { return !Json::parse(request.body).value("stream", false); });
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  std::string asked;
  for (const Json& message : body["messages"])
    if (message["role"] == "user" && message["content"].is_string() &&
        message["content"].get<std::string>().starts_with("Who has"))
      asked = message["content"];
  EXPECT_TRUE(asked.starts_with(question + "\n")) << asked;
  EXPECT_NE(asked.find("notes.txt [txt text] -> @upload:"), std::string::npos) << asked;
  // The oldest turns give way; the first question stays only as the mission's objective in the progress pack.
  for (const Json& message : body["messages"]) {
    const std::string content = message["content"].is_string() ? message["content"].get<std::string>() : message.dump();
    const Json pack = Json::parse(content, nullptr, false);
    if (pack.is_object() && pack.value("mode", "") == "progress_v1") {
      EXPECT_TRUE(pack["mission"]["objective"].get<std::string>().starts_with("Question 1:"));
      continue;
    }
    EXPECT_EQ(content.find("Question 1:"), std::string::npos) << "the oldest turns give way";
  }
}

// The check that refuses a question counts what the fitting counts: a
// question of 20,000 characters fits beside the tool definitions of a
// 12,000-token budget but not beside them and the system prompt, so it is
// refused before anything is sent. Under the default budget the same question
// is sent whole, in a request that stays within the budget.
TEST_F(ChatCommands, AQuestionTooLongForTheInputBudgetFailsTheTurnNamingTheSetting) {
  const std::string question = "Summarise this: " + std::string(20000, 'x');
  harness.home.set_env("LLM_INPUT_TOKEN_BUDGET", "12000");
  start("r1", "s1", question);
  const auto failed = wait_for("chat:error");
  const std::string error = failed["error"].get<std::string>();
  EXPECT_NE(error.find("with the system prompt and the tool definitions it needs about"),
            std::string::npos)
      << failed;
  EXPECT_NE(error.find("Shorten the message or raise LLM_INPUT_TOKEN_BUDGET."), std::string::npos) << failed;
  EXPECT_TRUE(model.requests_to(LlmRoute::openai_chat_completions).empty());

  harness.home.set_env("LLM_INPUT_TOKEN_BUDGET", "");
  model.enqueue(LlmRoute::openai_chat_completions, model_says("A row of x."));
  start("r2", "s2", question);
  EXPECT_EQ(wait_for("chat:done")["content"], "A row of x.");
  const auto sent = model.requests_to(LlmRoute::openai_chat_completions).at(0);
  EXPECT_NE(sent.body.find(question), std::string::npos);
  // About four characters a token: the request stays well inside 64,000 tokens.
  EXPECT_LT(sent.body.size(), 64000u * 4);
}

// A server with a small window: its refusal states the window and counts the
// prompt, which the retry fits and later turns keep; where the agent's
// instructions and tool definitions alone do not fit it, the turn says so by
// the server's count of them alone (a one-token request of them, asked once)
// instead of sending the retry, and the next turn asks the server again (it
// may have been given a larger window since), which refuses again and is
// named again by the same count.
TEST_F(ChatCommands, ASmallWindowStatedInARefusalIsNamedAndAskedAgainWhenTheInstructionsDoNotFit) {
  const auto refusal = [](std::uint64_t counted) {
    return error_response(400, fmt::format(R"({{"detail":"The prompt has {} tokens, but the model takes at most 4096, prompt and answer (`--max-model-len`)."}})",
                                           counted));
  };
  const std::string words =
      "MODEL_PROVIDER_ERROR: The model's context window is 4096 tokens, and at most 3840 of them hold a prompt beside "
      "the answer, but the agent's instructions and tool definitions alone take 16250 tokens as the server counts "
      "them, so no message fits beside them. Use a model with a longer context window, or start the model server "
      "with a larger context size if the model allows it.";
  model.enqueue(LlmRoute::openai_chat_completions, refusal(16290));
  model.enqueue(LlmRoute::openai_chat_completions, refusal(16250));
  start("r1", "s1", "Hello!");
  EXPECT_EQ(wait_for("chat:error")["error"].get<std::string>(), words);
  const auto sent = model.requests_to(LlmRoute::openai_chat_completions);
  ASSERT_EQ(sent.size(), 2u) << "no retry that cannot fit";
  const Json asked = Json::parse(sent[1].body);
  EXPECT_EQ(asked["max_tokens"], 1);
  EXPECT_EQ(asked["stream"], false);

  model.enqueue(LlmRoute::openai_chat_completions, refusal(16302));
  start("r2", "s2", "Hello again!");
  EXPECT_EQ(wait_for("chat:error", 2)["error"].get<std::string>(), words);
  EXPECT_EQ(model.requests_to(LlmRoute::openai_chat_completions).size(), 3u)
      << "the server is asked again, the instructions' count is not";
}

// A stream the server ends mid-answer fails the turn with the transport's
// words and, for the user, the cause.
TEST_F(ChatCommands, AStreamCutMidAnswerNamesTheCause) {
  ScriptedResponse cut = sse_response({openai_text_frame("The answer "), openai_text_frame("starts")});
  cut.reset_after_pieces = true;
  model.enqueue(LlmRoute::openai_chat_completions, cut);
  start("r1", "s1", "hello");
  const std::string error = wait_for("chat:error")["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("Stream error: error decoding response body")) << error;
  EXPECT_TRUE(error.ends_with(
      "MODEL_PROVIDER_ERROR: The model service closed the connection mid-answer, before the answer was complete."))
      << error;
}

// The budget follows the chat model's context length where the endpoint's
// model listing gives it, less the answer's reserve; where it says nothing the
// budget is 64,000 tokens. A 40-turn conversation reaches the model whole
// under both a large reported context and no report; a small reported context
// makes older turns give way.
TEST_F(ChatCommands, TheInputBudgetFollowsTheModelsContextLengthFromItsListing) {
  struct Case {
    std::string model;
    std::string listing;
    bool answers_whole;
  };
  const std::vector<Case> cases = {
      {"listed-without-length", R"({"data":[{"id":"listed-without-length","owned_by":"me"}]})", true},
      {"listed-with-large-context", R"({"data":[{"id":"listed-with-large-context","max_model_len":131072}]})", true},
      {"listed-with-small-context", R"({"data":[{"id":"listed-with-small-context","context_length":40000}]})", false},
  };
  Json messages = Json::array();
  for (int turn = 1; turn <= 40; ++turn) {
    messages.push_back({{"role", "user"}, {"content", fmt::format("Question {}: {}", turn, std::string(600, 'q'))}});
    messages.push_back({{"role", "assistant"}, {"content", fmt::format("Answer {}: {}", turn, std::string(1500, 'a'))}});
  }
  messages.push_back({{"role", "user"}, {"content", "What did you answer first?"}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    harness.home.set_env("LLM_CHAT_MODEL", c.model);
    model.enqueue(LlmRoute::openai_models, json_response(c.listing));
    ScriptedResponse answer = model_says("The first one.");
    answer.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, answer);
    const std::string id = "r" + std::to_string(i);
    ASSERT_TRUE(harness.call("start_chat", {{"request", {{"request_id", id}, {"session_id", "s" + std::to_string(i)},
                                                         {"messages", messages}}}}));
    EXPECT_EQ(wait_for("chat:done", i + 1)["content"], "The first one.") << c.model;
    const auto listed = model.requests_to(LlmRoute::openai_models);
    ASSERT_EQ(listed.size(), i + 1);
    EXPECT_EQ(listed.back().path, "/desktop/llm/v1/models");

    std::string body;
    for (const auto& request : model.requests_to(LlmRoute::openai_chat_completions))
      if (Json::parse(request.body).value("model", "") == c.model && Json::parse(request.body).value("stream", false))
        body = request.body;
    ASSERT_FALSE(body.empty()) << c.model;
    std::size_t whole = 0;
    for (int turn = 1; turn <= 40; ++turn)
      if (body.find(fmt::format("Answer {}: {}", turn, std::string(1500, 'a'))) != std::string::npos) ++whole;
    if (c.answers_whole) {
      EXPECT_EQ(whole, 40u) << c.model;
    } else {
      EXPECT_LT(whole, 40u) << c.model;
      EXPECT_NE(body.find(fmt::format("Answer 40: {}", std::string(1500, 'a'))), std::string::npos)
          << "the latest answer stays whole";
    }
    EXPECT_NE(body.find("What did you answer first?"), std::string::npos);
  }
}


// A model service that accepts the request and never answers: the turn ends
// with the reason the wait gave up, in words the user can read (the address
// stays in the log).
TEST_F(ChatCommands, AStallBeforeTheFirstByteEndsTheTurnWithItsReason) {
  ScriptedResponse silent = model_says("never sent");
  silent.stall_before_head = true;
  model.enqueue(LlmRoute::openai_chat_completions, silent);
  start("r1", "s1", "hello");
  const auto failed = wait_for("chat:error");
  EXPECT_EQ(failed["error"], "The model service sent no response within 90 seconds");
  model.release_stalls();
}


// A stream cut with a bare "[DONE]" and a replay that gets no answer in time
// (a server that answers one request at a time, busy with another chat): the
// turn names the wait that ended and its setting, not the network.
TEST_F(ChatCommands, AnEmptyStreamWhoseReplayGetsNoAnswerNamesTheWaitNotTheNetwork) {
  ScriptedResponse cut = sse_response({sse_done()});
  cut.for_streamed_request = true;
  model.enqueue(LlmRoute::openai_chat_completions, cut);
  ScriptedResponse busy = model_says("too late");
  busy.for_streamed_request = false;
  busy.stall_before_head = true;
  model.enqueue(LlmRoute::openai_chat_completions, busy);
  start("r1", "s1", "hello");
  EXPECT_TRUE(eventually([&] { return !seen("chat:done").empty() || !seen("chat:error").empty(); }));
  const std::string ending = !seen("chat:done").empty() ? seen("chat:done")[0]["content"].get<std::string>()
                                                         : seen("chat:error")[0]["error"].get<std::string>();
  EXPECT_NE(ending.find("got no answer within 90 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait"),
            std::string::npos)
      << ending;
  EXPECT_EQ(ending.find("network"), std::string::npos) << ending;
  model.release_stalls();
}

// A machine without a Secret Service: with LLM_API_KEY set, the own endpoint's
// models are listed and the endpoint saved without a key, and the chat goes to
// it with that key. A key typed anyway is held for this run only; without
// LLM_API_KEY an endpoint saved with no key gets an error that names what works,
// and a turn fails asking for the key.
TEST_F(ChatCommands, WithoutAKeyringTheOwnEndpointChatsWithLlmApiKey) {
  runtime::memory_credential_store().set_unavailable(true);
  harness.home.set_env("LLM_API_KEY", "sk-from-env");
  const std::string base_url = model.base_url() + "/v1";
  model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"own-chat"},{"id":"own-embed"}]})"));
  EXPECT_EQ(harness.value("fetch_custom_llm_models", {{"baseUrl", base_url}, {"apiKey", ""}}).size(), 2u);
  EXPECT_EQ(model.requests_to(LlmRoute::openai_models).at(0).header("authorization"), "Bearer sk-from-env");

  const Json endpoint{{"base_url", base_url},
                      {"chat_model", "own-chat"},
                      {"multimodal_model", "own-chat"},
                      {"embedding_model", "own-embed"}};
  EXPECT_TRUE(harness.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "sk-typed"}}));
  EXPECT_EQ(harness.value("get_custom_llm_key_source"), "memory");

  EXPECT_EQ(harness.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", nullptr}}),
            CommandResult(IpcJson(nullptr)));
  EXPECT_EQ(harness.value("get_user_preferences")["custom_llm_endpoint"]["chat_model"], "own-chat");

  model.enqueue(LlmRoute::openai_chat_completions, model_says("Hello from your endpoint."));
  start("r1", "s1", "hello");
  EXPECT_EQ(wait_for("chat:done")["content"], "Hello from your endpoint.");
  const auto sent = model.requests_to(LlmRoute::openai_chat_completions).at(0);
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-from-env");
  EXPECT_EQ(Json::parse(sent.body)["model"], "own-chat");

  harness.home.set_env("LLM_API_KEY", "");
  EXPECT_EQ(harness.value("get_custom_llm_key_source"), IpcJson(nullptr));
  EXPECT_EQ(harness.call("save_custom_llm_endpoint", {{"endpoint", endpoint}}).error(), "Custom LLM API key is required");
  // The endpoint kept without its key, and nothing else to serve the turn: its failure asks for that key.
  const std::size_t turns = model.requests_to(LlmRoute::openai_chat_completions).size();
  start("r2", "s1", "hello again");
  const std::string failure = wait_for("chat:error")["error"].get<std::string>();
  EXPECT_TRUE(failure.starts_with("LLM_ENDPOINT_KEY_MISSING: The API key of your LLM endpoint " + base_url + " is missing."))
      << failure;
  EXPECT_EQ(model.requests_to(LlmRoute::openai_chat_completions).size(), turns);

  runtime::memory_credential_store().set_unavailable(false);
  EXPECT_TRUE(harness.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "sk-typed"}}));
  EXPECT_EQ(harness.value("get_custom_llm_key_source"), "keyring");
}

}  // namespace
}  // namespace ostrel::test
