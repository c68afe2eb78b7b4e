// The one-shot model calls against the loopback model service in each wire
// format: titles, image analysis, the mission router and progress curator,
// the history summary, the scheduler intent router (with their fallback from
// the memory model to the chat model) and Gemini embeddings.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "llm/oneshot/image_analysis.hpp"
#include "llm/oneshot/memory_calls.hpp"
#include "llm/oneshot/session_title.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;

// Braces decide the JSON shape here: the extra level around the message pair makes choices an
// array holding one object. With one level less the initializer would turn choices into that
// object itself, and the reply would no longer have the shape of a chat completion.
std::string openai_answer(const std::string& text) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}
// The content value is an array with one text block, so the text sits one level deeper than a
// plain string. An empty text still produces a block; the case without a block is written out as
// raw JSON in the title test.
std::string anthropic_answer(const std::string& text) {
  return Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}
// Two arrays are nested here, candidates and parts, each with one entry. The brace levels around
// the content pair and the text pair create them, so they must stay balanced when the reply is
// extended.
std::string gemini_answer(const std::string& text) {
  return Json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}}.dump();
}

// GoogleTest builds a new fixture for each test, so the double's recorded requests start at zero
// and the indexes used in a test count from its own first call. Tests queue the replies first,
// then make the call, then read back what was sent.
class OneShotCalls : public ::testing::Test {
 protected:
  // The members exist before this body runs, so the environment variable is set after the double
  // is constructed but before the test body makes its first model call. Log state is reset here
  // and again in the destructor, so that it does not carry over from one test to the next.
  OneShotCalls() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    infra::reset_log_state_for_tests();
  }
  ~OneShotCalls() override { infra::reset_log_state_for_tests(); }

  // The base URL differs on purpose: for Gemini it has no trailing slash, for the other providers
  // it has one. The tests expect /v1/chat/completions and /v1beta/models/..., so the client has to
  // join both forms without doubling or losing a slash.
  RoleConfig role(LlmProvider provider, std::string model) const {
    std::string base = llm.base_url() + (provider == LlmProvider::Gemini ? "/v1beta" : "/v1/");
    return RoleConfig{std::move(model), "sk-test", base, true, provider};
  }
  // The index counts the requests to this one route since the fixture was built, over all calls of
  // the test, not just the latest call. Asking for a request that was not sent throws from at()
  // and fails the test instead of reading past the end.
  Json body_of(LlmRoute route, std::size_t index = 0) const {
    return Json::parse(llm.requests_to(route).at(index).body);
  }

  // Declared first, so it is constructed before the double and the service and destroyed after
  // them.
  test::TempHome home;
  test::LlmDouble llm;
  // Each test fills in just the roles its calls use, and may replace a role between calls, since
  // the service is passed anew to each of them.
  LlmService service;
};

// A stored mission as the session state holds it.
runtime::SessionMission stored_mission() {
  // Revision 3 of the mission matches mission_revision 3 in its progress. The curator test answers
  // with that same number, so change both together.
  auto mission = infra::read_json<runtime::SessionMission>(infra::OrderedJson::parse(R"({
      "objective_raw": "Review the patent claims", "constraints": ["EU only"],
      "progress": {"status": "in_progress", "completed_items": ["claim 1"], "current_focus": "claim 2",
                   "pending_items": [], "blockers": [], "next_action": "read claim 2", "evidence_refs": [],
                   "based_on_turn_id": null, "mission_revision": 3, "updated_at_ms": 5},
      "progress_revision": 2, "progress_update_seq": 4, "source": "user_reset", "revision": 3,
      "created_at_ms": 1, "updated_at_ms": 5})"));
  // A parse failure is recorded here without ending the test, and the next line then hands back an
  // empty mission. The error text is read only when the expectation fails, which matters because a
  // successful result has none.
  EXPECT_TRUE(mission.has_value()) << mission.error();
  return mission.value_or(runtime::SessionMission{});
}

// Covers the cleaning of a good title, the request that goes out, and the three ways a call can
// fail: a reply without content, a plain error body and an HTML error page.
TEST_F(OneShotCalls, SessionTitleOverOpenAi) {
  service.chat = role(LlmProvider::OpenAi, "chat-m");
  // The model wraps its answer in a code fence with a language tag. Both fence lines have to go,
  // leaving only the line between them.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("```text\nLogin Fix\n```")));
  auto title = generate_session_title(service, "sess-1", "my login fails", {"log.txt (text/plain)"}, "en");
  ASSERT_TRUE(title.has_value()) << title.error();
  EXPECT_EQ(*title, "Login Fix");
  auto request = llm.requests_to(LlmRoute::openai_chat_completions).at(0);
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("x-result-id"), "sess-1");
  auto body = Json::parse(request.body);
  EXPECT_EQ(body["max_tokens"], 32);
  EXPECT_EQ(body["model"], "chat-m");
  EXPECT_EQ(body["stream"], false);
  // The user message is itself JSON text held in a string, so it has to be parsed a second time
  // before its attachments can be compared.
  EXPECT_EQ(Json::parse(body["messages"][1]["content"].get<std::string>())["attachments"],
            Json({"log.txt (text/plain)"}));

  // A null content arrives with a successful status, so it is the reading of the reply that has to
  // turn it into an error, not the status check.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(R"({"choices":[{"message":{"content":null}}]})"));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").error(), "Session title model returned empty content");
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(500, "boom"));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").error(),
            "Session title API error 500 Internal Server Error: boom");
  // For an HTML error page just the title text goes into the error, with its entities decoded:
  // &lt;edge&gt; becomes <edge>. The markup around it is left out.
  llm.enqueue(LlmRoute::openai_chat_completions,
              test::error_response(502, "<html><title>Proxy &lt;edge&gt; failed</title></html>", "text/html"));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").error(),
            "Session title API error 502 Bad Gateway: Proxy <edge> failed");
}

// The same title call in the two other formats. The wording for an empty answer depends on the
// format, so the exact strings below differ from each other and from the OpenAI one.
TEST_F(OneShotCalls, SessionTitleOverAnthropicAndGemini) {
  service.chat = role(LlmProvider::Anthropic, "claude-x");
  // The answer carries a label with a full-width colon in front and a Chinese full stop at the
  // end. Both are stripped, and only the four characters between them remain.
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer("标题：会话命名。")));
  EXPECT_EQ(generate_session_title(service, "s", "name this", {}, "zh").value(), "会话命名");
  EXPECT_EQ(body_of(LlmRoute::anthropic_messages)["max_tokens"], 32);
  // An empty content array has no text block at all, and it still ends as an empty title rather
  // than as a parse failure.
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(R"({"content":[]})"));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").error(), "Session title model returned an empty title");

  service.chat = role(LlmProvider::Gemini, "gemini-pro");
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer("Patent Review")));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").value(), "Patent Review");
  // In this format the model name is part of the path and not only of the configuration, so the
  // path shows which model was asked.
  EXPECT_EQ(llm.requests_to(LlmRoute::gemini_generate_content).at(0).path, "/v1beta/models/gemini-pro:generateContent");
  // Blanks alone count as no content.
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer("  ")));
  EXPECT_EQ(generate_session_title(service, "s", "x", {}, "en").error(), "Session title returned empty content");
}

// Three rounds over one double: a refused first model and a good second one, two unusable answers,
// and one model in both roles. The request indexes and the final count run across all three.
TEST_F(OneShotCalls, SchedulerRouterFallsBackFromTheMemoryModelToTheChatModel) {
  service.memory = role(LlmProvider::OpenAi, "mem-m");
  service.chat = role(LlmProvider::OpenAi, "chat-m");
  // Two user turns: the last one is the turn to classify, the one before it is context.
  const SchedulerIntentPromptInput prompt{"zh", "2026-03-01 09:30", "CST +08:00", {"hello", "remind me in 15 minutes"}};
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(429, "slow down"));
  // The model's loose kind "schedule", together with a delay of 15 minutes, is read as the
  // router's own kind "create_one_time".
  llm.enqueue(LlmRoute::openai_chat_completions,
              test::json_response(openai_answer(R"({"kind":"schedule","after_minutes":15,"prompt":"stretch"})")));
  auto decision = classify_scheduler_intent(service, "req-1", prompt);
  ASSERT_TRUE(decision.has_value()) << decision.error();
  EXPECT_EQ(decision->kind, "create_one_time");
  EXPECT_EQ(decision->after_minutes, 15);
  // Request 0 is the one refused with 429, request 1 the retry with the other model. Their order
  // shows that the memory model is asked first.
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions, 0)["model"], "mem-m");
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions, 1)["model"], "chat-m");
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions, 1)["max_tokens"], 500);
  // The prompt is built from the inputs: the latest turn apart from the earlier ones.
  const PromptTexts built = build_scheduler_intent_router_prompt(prompt);
  // The prompt is built a second time from the same input and compared with what was sent, so this
  // checks that the texts reach the wire unchanged, whatever their wording.
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions, 0)["messages"][0]["content"], built.system);
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions, 0)["messages"][1]["content"], built.user);
  EXPECT_NE(built.user.find("Latest user turn:\nremind me in 15 minutes\n"), std::string::npos);

  // Both answers without JSON: the second parser error is the result.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("no idea")));
  // The text of the first answer, "no idea", leaves no trace in the error; only the second answer
  // is quoted.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("still none")));
  EXPECT_EQ(classify_scheduler_intent(service, "r", prompt).error(),
            "Scheduler intent router response is not valid JSON: still none");

  // One model when both roles name the same one.
  service.chat.model = "mem-m";
  // Just one reply is queued, since a second attempt with the same model is not expected.
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(400, "bad"));
  EXPECT_EQ(classify_scheduler_intent(service, "r", prompt).error(),
            "Scheduler intent router API error 400 Bad Request: bad");
  // Two requests from the first round, two from the second and one from the third make five. A
  // sixth would mean that the shared model had been asked twice.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 5u);
}

// A reply that can be judged, even a blank one, leads on to the chat model, but a failure to reach
// the service does not. With Gemini as the memory provider there is no second attempt either.
TEST_F(OneShotCalls, SchedulerRouterStopsAtATransportFailureAndOnGeminiTriesOnce) {
  service.memory = role(LlmProvider::Anthropic, "claude-mem");
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails and no HTTP status exists. The error then carries network_error in the place of a
  // status.
  service.memory.base_url = "http://127.0.0.1:1/v1";
  service.chat = role(LlmProvider::Anthropic, "claude-chat");
  auto failed = classify_scheduler_intent(service, "r", {});
  EXPECT_TRUE(failed.error().starts_with("Scheduler intent router API error network_error: ")) << failed.error();
  // The chat role does point at the double, so an empty request list proves that the fallback was
  // not tried.
  EXPECT_TRUE(llm.requests().empty());

  // Assigning the role again also restores the base URL of the double, which was overwritten
  // above.
  service.memory = role(LlmProvider::Anthropic, "claude-mem");
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer("  ")));
  // The blank first answer counts as a failed attempt, so this second reply belongs to the chat
  // model. Its "clarify" is read as "needs_clarification".
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer(R"({"kind":"clarify"})")));
  EXPECT_EQ(classify_scheduler_intent(service, "r", {})->kind, "needs_clarification");

  // The chat role stays on Anthropic with no reply queued for it. The 503 has to come back as the
  // result of the single Gemini attempt.
  service.memory = role(LlmProvider::Gemini, "gemini-mem");
  llm.enqueue(LlmRoute::gemini_generate_content, test::error_response(503, "down"));
  EXPECT_EQ(classify_scheduler_intent(service, "r", {}).error(),
            "Scheduler intent router API error 503 Service Unavailable: down");
  EXPECT_EQ(llm.requests_to(LlmRoute::gemini_generate_content).size(), 1u);
}

// The fallback must repeat the same question: the loop below checks that both requests carry one
// request id and one prompt and differ only in the model.
TEST_F(OneShotCalls, MissionRouterSendsItsPromptAndFallsBackToTheChatModel) {
  service.memory = role(LlmProvider::OpenAi, "mem-m");
  service.chat = role(LlmProvider::OpenAi, "chat-m");
  const auto mission = stored_mission();
  const std::vector<std::string> recent = {"earlier ask", "Now do X instead"};
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(502, "gateway"));
  // Three loose forms are accepted in one answer: the JSON stands in a code fence, "New-Task" is
  // read as ExplicitSwitch, and the confidence "0.9" is a string that becomes the number 0.9.
  llm.enqueue(LlmRoute::openai_chat_completions,
              test::json_response(openai_answer(
                  R"(```json
{"relation":"New-Task","confidence":"0.9","objective_candidate":"do X","evidence_quote":"do X instead"}
```)")));
  auto decision = classify_session_mission(service, "req-9", mission, "Now do X instead", recent);
  ASSERT_TRUE(decision.has_value()) << decision.error();
  EXPECT_EQ(decision->relation, MissionRelation::ExplicitSwitch);
  EXPECT_DOUBLE_EQ(decision->confidence, 0.9);
  EXPECT_EQ(decision->objective_candidate, "do X");

  const PromptTexts built = build_mission_decision_prompt(mission, "Now do X instead", recent);
  for (std::size_t i = 0; i < 2; ++i) {
    auto request = llm.requests_to(LlmRoute::openai_chat_completions).at(i);
    EXPECT_EQ(request.header("x-result-id"), "req-9");
    auto body = Json::parse(request.body);
    EXPECT_EQ(body["model"], i == 0 ? "mem-m" : "chat-m");
    EXPECT_EQ(body["max_tokens"], 500);
    // The key has to be absent, not null or zero, so that the model's own default applies.
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_EQ(body["messages"][0]["content"], built.system);
    EXPECT_EQ(body["messages"][1]["content"], built.user);
  }

  // Both answers without JSON: the parser's error for the second one.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("cannot say")));
  // As with the scheduler, the first answer is dropped and only the second one is quoted.
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("still none")));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {}).error(),
            "Mission decision response is not valid JSON: still none");
}

// Goes through the failures in turn and checks after each group how many requests were sent, which
// shows where the router stops.
TEST_F(OneShotCalls, MissionRouterFailures) {
  const auto mission = stored_mission();
  // A transport failure ends the call before the chat model is tried.
  service.memory = role(LlmProvider::OpenAi, "mem-m");
  // The port has no listener, so this attempt fails before there is a status to judge.
  service.memory.base_url = "http://127.0.0.1:1/v1";
  service.chat = role(LlmProvider::OpenAi, "chat-m");
  auto unreachable = classify_session_mission(service, "r", mission, "x", {});
  EXPECT_TRUE(unreachable.error().starts_with("Mission router API error network_error: ")) << unreachable.error();
  EXPECT_TRUE(llm.requests().empty());

  // The same model in both roles: one attempt, its error is the result.
  service.memory = role(LlmProvider::OpenAi, "same-m");
  // Falling back would repeat the question to the same model, so the router gives up after the
  // first answer. The single queued reply fits that.
  service.chat = role(LlmProvider::OpenAi, "same-m");
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(R"({"choices":[{"message":{"content":null}}]})"));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {}).error(), "Mission router returned empty content");
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 1u);

  // Gemini: one attempt with the memory model; errors carry the call's label.
  service.memory = role(LlmProvider::Gemini, "gemini-mem");
  llm.enqueue(LlmRoute::gemini_generate_content, test::error_response(503, "down"));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {}).error(),
            "Mission decision router API error 503 Service Unavailable: down");
  // A blank answer and, further down, one without JSON are both final here, although in the OpenAI
  // format such answers lead to a second attempt when the models differ.
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer(" ")));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {}).error(),
            "Mission decision router returned empty content");
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer("no json")));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {}).error(),
            "Mission decision response is not valid JSON: no json");
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer(R"({"relation":"refine"})")));
  EXPECT_EQ(classify_session_mission(service, "r", mission, "x", {})->relation, MissionRelation::Refine);
  // One request each for the 503, the blank answer, the text without JSON and the good answer:
  // four calls, four requests.
  EXPECT_EQ(llm.requests_to(LlmRoute::gemini_generate_content).size(), 4u);
  // The same limit of 500 as in the OpenAI body, but under the field names of this format.
  EXPECT_EQ(body_of(LlmRoute::gemini_generate_content)["generationConfig"]["maxOutputTokens"], 500);
}

// The blank first answer forces the fallback, so the progress that is checked comes from the chat
// model. Afterwards both attempts fail twice, with the kinds of failure in opposite order.
TEST_F(OneShotCalls, ProgressCuratorOverAnthropic) {
  service.memory = role(LlmProvider::Anthropic, "claude-mem");
  service.chat = role(LlmProvider::Anthropic, "claude-chat");
  const auto mission = stored_mission();
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer(" \n ")));
  // Each field is off in its own way and is still read: "Done" becomes "complete", a bare string
  // becomes a list of one, "+3" becomes 3, and the word "null" becomes an empty text.
  llm.enqueue(LlmRoute::anthropic_messages,
              test::json_response(anthropic_answer(
                  R"({"status":"Done","completed_items":"claim 2","mission_revision":"+3","next_action":"null"})")));
  auto progress = curate_session_mission_progress(service, "req-4", mission, "check claim 2", "Claim 2 is fine.");
  ASSERT_TRUE(progress.has_value()) << progress.error();
  EXPECT_EQ(progress->status, "complete");
  EXPECT_EQ(progress->completed_items, std::vector<std::string>{"claim 2"});
  EXPECT_EQ(progress->mission_revision, 3u);
  EXPECT_EQ(progress->next_action, "");

  const PromptTexts built = build_mission_progress_prompt(mission, "check claim 2", "Claim 2 is fine.");
  auto body = body_of(LlmRoute::anthropic_messages, 1);
  EXPECT_EQ(body["model"], "claude-chat");
  EXPECT_EQ(body["max_tokens"], 700);
  // The user turn is message 0, not 1 as in the OpenAI format, because the system text is not one
  // of the messages. Its content is an array of blocks.
  EXPECT_EQ(body["messages"][0]["content"][0]["text"], built.user);

  // Both models fail: the last error is the result.
  llm.enqueue(LlmRoute::anthropic_messages, test::error_response(429, "slow"));
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer("")));
  EXPECT_EQ(curate_session_mission_progress(service, "r", mission, "x", "y").error(),
            "Mission progress curator returned empty content");
  // The reverse order of the pair above: empty first, then an HTTP error. Together the pairs show
  // that the later failure wins whichever kind it is, not that one kind outranks the other.
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer("   ")));
  llm.enqueue(LlmRoute::anthropic_messages, test::error_response(500, "oops"));
  EXPECT_EQ(curate_session_mission_progress(service, "r", mission, "x", "y").error(),
            "Mission progress curator API error 500 Internal Server Error: oops");
}

// The summary call returns the trimmed text or an error, never a blank summary, and the caller can
// end it early with a stop token.
TEST_F(OneShotCalls, HistorySummaryTrimmedOrEmptyAndBoundedByItsCaller) {
  service.memory = role(LlmProvider::OpenAi, "mem-m");
  // This call takes its token limit from the service, unlike the titles and routers with their
  // fixed limits, so a distinct value is set and looked for in the body.
  service.memory_max_tokens = 1200;
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("\n  The user asked X.  \n")));
  EXPECT_EQ(summarize_history_span(service, "r", "user: hi", "", "en").value(), "The user asked X.");
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions)["max_tokens"], 1200);
  // With an empty prior summary the text starts directly with the older turns; no heading for a
  // prior summary is sent.
  EXPECT_EQ(body_of(LlmRoute::openai_chat_completions)["messages"][1]["content"],
            "Older turns to summarize (oldest to newest):\nuser: hi\n");
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer(" \n ")));
  EXPECT_EQ(summarize_history_span(service, "r", "user: hi", "", "en").error(), "History summary returned empty content");

  // A model that accepts and never answers: the caller's stop ends the call.
  auto stalled = test::json_response(openai_answer("late"));
  stalled.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_chat_completions, stalled);
  std::stop_source bound;
  // The thread uses the stop source by reference. It is declared after the source, so it is
  // destroyed and thereby joined first; swapping the two declarations would leave the thread with
  // a dangling reference. The 100 milliseconds are real time.
  std::jthread timer([&bound] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bound.request_stop();
  });
  // A stop from the caller is reported like a lost connection, with network_error in the place of
  // a status, and not as a separate kind of result.
  auto abandoned = summarize_history_span(service, "r", "user: hi", "", "en", bound.get_token());
  EXPECT_TRUE(abandoned.error().starts_with("History summary API error network_error: ")) << abandoned.error();
  // Released only after the abandoned call has returned. Releasing sooner could let the answer
  // "late" through and turn the expected error into a success.
  llm.release_stalls();

  service.memory = role(LlmProvider::Gemini, "gemini-mem");
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer("")));
  EXPECT_EQ(summarize_history_span(service, "r", "user: hi", "", "en").error(), "History summary returned empty content");
}

// A 429 is tried up to three times in all, while a 503 ends the call at once. The request count is
// cumulative, so each step is checked by how much it grows.
TEST_F(OneShotCalls, ImageAnalysisRetriesRateLimitsOnly) {
  service.multimodal = role(LlmProvider::OpenAi, "vision-m");
  const std::vector<VisionInput> images = {{"", "image/jpeg", "AAAA"}};
  // Without images the call ends before a request is made; the count of exactly 3 further down
  // confirms that.
  EXPECT_EQ(analyze_images(service, "r", "what", {}).error(), "No image inputs provided for multimodal analysis");

  for (int i = 0; i < 3; ++i) {
    llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(429, "rate limit"));
  }
  auto limited = analyze_images(service, "r", "what", images);
  // The prefix sets an exhausted rate limit apart from other failures, so callers can recognise it
  // by the start of the text. The 503 below comes without it.
  EXPECT_TRUE(limited.error().starts_with("IMAGE_ANALYSIS_RETRYABLE_ERROR: ")) << limited.error();
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 3u);

  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(503, "down"));
  EXPECT_EQ(analyze_images(service, "r", "what", images).error(), "Image analysis API error 503 Service Unavailable: down");
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_chat_completions).size(), 4u);

  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(429, "wait"));
  llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(openai_answer("\n A cat on a mat. \n")));
  EXPECT_EQ(analyze_images(service, "r", "what", images).value(), "A cat on a mat.");
  // Four requests came before this call, so its 429 is at index 4 and the answered retry at index
  // 5.
  auto body = body_of(LlmRoute::openai_chat_completions, 5);
  // Part 0 of the user message is the question, so the first image is part 1. Its type and base64
  // data are joined into a data URL.
  EXPECT_EQ(body["messages"][1]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,AAAA");
}

// Here the images are given by URL alone, with neither a type nor data, and the question is empty.
// Both are accepted.
TEST_F(OneShotCalls, ImageAnalysisOverAnthropicAndGemini) {
  service.multimodal = role(LlmProvider::Anthropic, "claude-v");
  llm.enqueue(LlmRoute::anthropic_messages, test::json_response(anthropic_answer("A chart.")));
  EXPECT_EQ(analyze_images(service, "r", "", {{"https://x.test/a.png", std::nullopt, std::nullopt}}).value(),
            "A chart.");
  // Compared with the service's own field rather than a number, so the test holds when that
  // default changes.
  EXPECT_EQ(body_of(LlmRoute::anthropic_messages)["max_tokens"], service.multimodal_max_tokens);

  service.multimodal = role(LlmProvider::Gemini, "gemini-v");
  // The TIFF image is turned down before a request is sent, as the empty route on the next line
  // shows. The PNG address further down does get through.
  EXPECT_FALSE(analyze_images(service, "r", "", {{"https://x.test/scan.tiff", std::nullopt, std::nullopt}}).has_value());
  EXPECT_TRUE(llm.requests_to(LlmRoute::gemini_generate_content).empty());
  llm.enqueue(LlmRoute::gemini_generate_content, test::json_response(gemini_answer(" ")));
  EXPECT_EQ(analyze_images(service, "r", "", {{"https://x.test/a.png", std::nullopt, std::nullopt}}).error(),
            "Image analysis model returned empty content");
}

// Unlike the image call, embeddings are retried after a 503: one call produces both requests, and
// its vectors come from the second.
TEST_F(OneShotCalls, GeminiEmbeddings) {
  // The name already begins with models/, which the path needs as well. The expected path has that
  // prefix once, so it must not be added again.
  service.embedding = role(LlmProvider::Gemini, "models/text-embedding-004");
  llm.enqueue(LlmRoute::gemini_batch_embed_contents, test::error_response(503, "busy"));
  llm.enqueue(LlmRoute::gemini_batch_embed_contents,
              test::json_response(R"({"embeddings":[{"values":[1,2]},{"values":[0.5]}]})"));
  auto vectors = embed_texts(service, "r", {"a", "b"});
  ASSERT_TRUE(vectors.has_value()) << vectors.error();
  // One vector per text, in the order of the texts. Their lengths differ, 2 and 1, and nothing
  // evens them out; whole numbers in the reply become floats.
  EXPECT_EQ(*vectors, (std::vector<EmbeddingVector>{{1.0f, 2.0f}, {0.5f}}));
  auto requests = llm.requests_to(LlmRoute::gemini_batch_embed_contents);
  // Has to end the test on a mismatch, because the lines below index the second request without a
  // bounds check.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1beta/models/text-embedding-004:batchEmbedContents");
  // Entry 1 belongs to the second text, "b". The model name is repeated inside the entry, in
  // addition to the path.
  EXPECT_EQ(Json::parse(requests[1].body)["requests"][1],
            Json::parse(R"({"model":"models/text-embedding-004","content":{"parts":[{"text":"b"}]}})"));

  llm.enqueue(LlmRoute::gemini_batch_embed_contents, test::error_response(401, "no"));
  EXPECT_EQ(embed_texts(service, "r", {"a"}).error(), "Gemini embedding API error 401 Unauthorized: no");
}

}  // namespace
}  // namespace ostrel::llm
