// The scheduling step of a chat turn against the loopback model service: the
// router's answers that leave the turn alone, the confirmation answered by a
// local stand-in for the user, tasks created on disk, the answer texts in
// three languages, and the turns that never reach the router.
#include <gtest/gtest.h>

#include <functional>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "infra/clock.hpp"
#include "chat/scheduler/scheduling_intent.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "launch_agent_double.hpp"
#include "scheduling_fixture.hpp"
#include "support/llm_double.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using test::LlmRoute;

// A chat-completions answer whose text is `content`.
std::string router_answer(const std::string& content) {
  // The extra brace level around the message object makes "choices" a list of one, and the
  // router's reply is read from that entry's text, so a decision reaches it as JSON inside a JSON
  // string.
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
}

// A complete, valid decision that tests spoil one field at a time. With the clock at 2030-01-01
// 00:00 UTC its ten minutes give 00:10 UTC, which the texts show as 08:10 local time. The null
// name makes the task take its name from the prompt.
Json reminder_answer(double confidence) {
  return Json{{"kind", "create_one_time"}, {"confidence", confidence},    {"prompt", "check the build"},
              {"name", nullptr},           {"trigger_mode", "after_minutes"}, {"after_minutes", 10},
              {"run_immediately_also", false}};
}

// Stands in for the user: records each question and gives the scripted answer.
struct UserDouble {
  // Holds its own strings because the responder receives views, which need not outlive the call.
  // The tests read these records after the turn has returned.
  struct Asked {
    std::string request_id, tool_call_id, question, kind;
    std::vector<app::AskOption> options;
  };
  // Read each time a question is put, so a test can change it between runs. An error here stands
  // for a question that failed, as opposed to one the user answered.
  std::expected<app::AskResult, std::string> answer = app::AskResult{app::AskSelected{"create"}};
  std::vector<Asked> asked;
  // Called after the question is recorded and before the answer goes back, which lets a test
  // change the world, such as the clock, while the user is still thinking.
  std::function<void()> while_asked;  // runs while the question is open

  // The returned callable keeps a pointer to this object, so the double must outlive every turn
  // that was given it.
  AskUser responder() {
    return [this](ChatApp&, ChatManager&, std::string_view request_id, std::string_view tool_call_id,
                  std::string_view question, std::optional<std::vector<app::AskOption>> options,
                  std::optional<std::string> kind) {
      // An absent kind is recorded as "" and absent options as an empty list, so the records do
      // not tell absent from empty.
      asked.push_back({std::string(request_id), std::string(tool_call_id), std::string(question), kind.value_or(""),
                       options.value_or(std::vector<app::AskOption>{})});
      if (while_asked) while_asked();
      return answer;
    };
  }
};

// Declaration order matters: the agent double is built from the home inside `logged`, and `app`
// from `emitter`, so each must come after what it uses. Every test gets a fresh fixture, hence an
// empty task store, no questions and an unused stop source.
class SchedulingIntent : public ::testing::Test {
 protected:
  // Both models point at the same loopback double and share one reply queue. When the first
  // model's answer fails, the second takes the next queued reply, so the order of enqueueing
  // decides which model gets what.
  SchedulingIntent() {
    logged.home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    service.memory = {"mem-m", "sk-test", llm.base_url() + "/v1/", true, llm::LlmProvider::OpenAi};
    service.chat = {"chat-m", "sk-test", llm.base_url() + "/v1/", true, llm::LlmProvider::OpenAi};
  }
  // Runs before the members are destroyed, so a reply still held back by a stall is let go while
  // the double exists.
  ~SchedulingIntent() override { llm.release_stalls(); }

  // Queues one reply for one router call. A test that runs several turns must call this before
  // each of them.
  void router_says(const Json& decision) {
    llm.enqueue(LlmRoute::openai_chat_completions, test::json_response(router_answer(decision.dump())));
  }

  // The result has three outcomes: an error fails the turn, an empty optional leaves it to the
  // agent, and a string is the finished answer. The messages are moved into the fixture's request
  // first, so that the separate message list and the request passed along describe the same
  // conversation.
  std::expected<std::optional<std::string>, std::string> run(std::vector<app::ChatMessageInput> messages,
                                                             std::string_view reply_language = "en",
                                                             std::string session_id = "s1") {
    request.messages = std::move(messages);
    const std::stop_token token = stop.get_token();
    return maybe_create_scheduler_task_from_intent_router({.preference_language = preference,
                                                           .request_id = "r1",
                                                           .session_id = session_id,
                                                           .messages = request.messages,
                                                           .reply_language = reply_language,
                                                           .app = app,
                                                           .manager = manager,
                                                           .service = service,
                                                           .token = token,
                                                           .request = request,
                                                           .ask_user = user.responder()});
  }
  std::expected<std::optional<std::string>, std::string> run_saying(std::string text,
                                                                    std::string_view reply_language = "en") {
    return run({{"user", std::move(text), {}}}, reply_language);
  }

  // An unreadable store makes value() throw, which fails the test instead of passing for an empty
  // list.
  std::vector<SchedulerTask> tasks() const { return read_scheduler_tasks().value(); }
  bool logged_text(std::string_view piece) const { return logged.log().find(piece) != std::string::npos; }

  test::LoggedHome logged{"debug"};
  test_support::LaunchAgentDouble agent{logged.home};
  test_support::ScopedSchedulingClock clock;
  test::LlmDouble llm;
  llm::LlmService service;
  ChatManager manager;
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  app::ChatRequest request;
  std::optional<std::string> preference;
  UserDouble user;
  // A stop request cannot be taken back, so after one every later run in the same test starts out
  // cancelled.
  std::stop_source stop;
};

// Worded to pass the local gate that comes before the router. The tests of skipped turns reuse it
// so that something other than the wording has to keep the router out.
const char* const directive = "remind me in 10 minutes to check the build";

// Each case must end in success with an empty optional, whether the router failed, was unsure or
// gave an unusable decision. The log line is what tells these reasons apart.
TEST_F(SchedulingIntent, RouterAnswersThatCreateNothingLeaveTheTurnToTheAgent) {
  struct Case {
    std::string label;
    std::vector<test::ScriptedResponse> answers;  // memory model, then chat model
    std::vector<std::string> logged;
  };
  // These three variants keep the confidence at 0.95, which would otherwise create a task at once,
  // so the changed field alone is what prevents it. The past time, 2029-12-31 09:00, lies almost a
  // day before the fixed local time of 2030-01-01 08:00.
  Json no_minutes = reminder_answer(0.95);
  no_minutes.erase("after_minutes");
  Json bad_time = reminder_answer(0.95);
  bad_time["trigger_mode"] = "at_local_datetime";
  bad_time["local_datetime"] = "2029-12-31 09:00";
  Json both = reminder_answer(0.95);
  both["run_immediately_also"] = true;
  // Two replies are queued where the first one is unusable and the second model is tried; with two
  // provider errors, the 502 from the second is the one logged. A readable decision, even one that
  // is later rejected, uses up a single reply.
  for (const auto& c : std::vector<Case>{
           {"nonsense",
            {test::json_response(router_answer("sure, I will remind you")),
             test::json_response(router_answer("no JSON here either"))},
            {"intent router skipped after classifier error: Scheduler intent router",
             R"("status":"classifier_failed")", R"("error_code":"Scheduler intent router)"}},
           {"low confidence",
            {test::json_response(router_answer(reminder_answer(0.74).dump()))},
            {"no preflight create (kind=create_one_time confidence=0.74 dual_intent=false)"}},
           {"not a schedule",
            {test::json_response(router_answer(Json{{"kind", "not_scheduler"}, {"confidence", 0.9}}.dump()))},
            {"no preflight create (kind=not_scheduler confidence=0.90 dual_intent=false)"}},
           {"now and later",
            {test::json_response(router_answer(both.dump()))},
            {"no preflight create (kind=create_one_time confidence=0.95 dual_intent=true)"}},
           {"missing minutes",
            {test::json_response(router_answer(no_minutes.dump()))},
            {R"("status":"invalid_decision")", R"("kind":"create_one_time")", R"("confidence":0.95)",
             R"("error_code":"after_minutes is required when trigger_mode=after_minutes)"}},
           {"past time",
            {test::json_response(router_answer(bad_time.dump()))},
            {R"("status":"invalid_decision")", R"("error_code":"local_datetime must be in the future")"}},
           {"provider errors",
            {test::error_response(504, "upstream timed out"), test::error_response(502, "bad gateway")},
            {R"("status":"classifier_failed")", R"("error_code":"Scheduler intent router API error 502 Bad Gateway: bad gateway")"}},
       }) {
    // Each case starts with an empty log. Both the first and the last case expect
    // "classifier_failed", so a line left over from an earlier case could satisfy a later check.
    infra::reset_log_state_for_tests();
    std::filesystem::remove(logged.home.user_data_root() / "app.log");
    for (const auto& answer : c.answers) llm.enqueue(LlmRoute::openai_chat_completions, answer);
    auto outcome = run_saying(directive);
    ASSERT_TRUE(outcome) << c.label << ": " << outcome.error();
    // Dereferencing gives the inner optional, so this checks that there is no answer text, not
    // that the call failed.
    EXPECT_FALSE(*outcome) << c.label;
    for (const auto& piece : c.logged) EXPECT_TRUE(logged_text(piece)) << c.label << ": " << piece << "\n" << logged.log();
  }
  // Nothing clears the store or the recorded questions between cases, so one check after the loop
  // covers them all.
  EXPECT_TRUE(tasks().empty());
  EXPECT_TRUE(user.asked.empty());
}

TEST_F(SchedulingIntent, UnreachableRouterOrAStopDuringItLeavesTheTurnAlone) {
  // Only the memory model is sent to a port where no listener is expected. The chat model still
  // points at the double, so an empty request list there proves that it was not tried as a
  // fallback.
  service.memory.base_url = "http://127.0.0.1:1/v1";
  auto unreachable = run_saying(directive);
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(*unreachable);
  EXPECT_TRUE(logged_text("Scheduler intent router API error network_error: ")) << logged.log();
  EXPECT_TRUE(llm.requests().empty());  // no second model after a network failure

  service.memory = service.chat;
  test::ScriptedResponse stalled = test::json_response(router_answer(reminder_answer(0.95).dump()));
  // The reply is held back before its head, which keeps the router call open until the stop
  // arrives. Without this the valid 0.95 decision could create a task before the stop took effect.
  stalled.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_chat_completions, stalled);
  // Waiting for one request is enough because the unreachable part above never got to the double.
  // The stop therefore comes while the call is in flight, not before it, and the thread is joined
  // when the test ends.
  std::jthread stopper([this] {
    if (llm.wait_for_requests(1)) stop.request_stop();
  });
  auto stopped = run_saying(directive);
  ASSERT_TRUE(stopped);
  // A stop during the router call is logged but still yields an empty optional. A cancel while the
  // user is being asked is different: it comes back as an error.
  EXPECT_FALSE(*stopped);
  EXPECT_TRUE(logged_text(R"("error_code":"E_REQUEST_CANCELLED")")) << logged.log();
  EXPECT_TRUE(tasks().empty());
}

TEST_F(SchedulingIntent, TurnsThatNeverReachTheRouter) {
  app::ChatAttachmentInput attachment;
  attachment.name = "build.log";
  struct Case {
    std::string label;
    std::vector<app::ChatMessageInput> messages;
    std::string session_id = "s1";
  };
  // The last two cases show that the latest user message decides: a blank one or a plain thank-you
  // is not passed over in favour of the scheduling request before it. In the first case the
  // session id alone keeps the router out.
  for (const auto& c : std::vector<Case>{
           {"scheduled run", {{"user", directive, {}}}, "scheduled::task-1"},
           {"no messages", {}},
           {"no user message", {{"assistant", directive, {}}}},
           {"attachment", {{"user", directive, {attachment}}}},
           {"empty latest", {{"user", directive, {}}, {"assistant", "ok", {}}, {"user", "  \n", {}}}},
           {"gate says no", {{"user", directive, {}}, {"user", "thanks, that is all", {}}}},
       }) {
    auto outcome = run(c.messages, "en", c.session_id);
    ASSERT_TRUE(outcome) << c.label;
    EXPECT_FALSE(*outcome) << c.label;
  }
  // No reply was queued in this test, and the list covers all the cases together.
  EXPECT_TRUE(llm.requests().empty());
  EXPECT_TRUE(logged_text("[scheduler-router] request=r1 skipped local scheduler intent gate"));
}

TEST_F(SchedulingIntent, ConfidentRequestCreatesTheTaskAtOnce) {
  router_says(reminder_answer(0.95));
  std::vector<app::ChatMessageInput> messages;
  // Seven earlier user turns and the latest one make eight. A window of six holds turns 3 to 7 and
  // the latest, so turn 3 is numbered 1 and turn 2 must be missing; the assistant's message takes
  // no place in the count.
  for (int i = 1; i <= 7; ++i) messages.push_back({"user", "earlier turn " + std::to_string(i), {}});
  messages.push_back({"assistant", "noted", {}});
  // The padding is there to be trimmed: the prompt is checked below for the bare text directly
  // after its heading.
  messages.push_back({"user", std::string("  ") + directive + "  ", {}});
  auto outcome = run(messages);
  ASSERT_TRUE(outcome) << outcome.error();
  // Ten minutes after 00:00 UTC, shown in the local zone (UTC+8).
  EXPECT_EQ(*outcome, "Scheduled task created. It will run at 2030-01-01 08:10.");
  EXPECT_TRUE(user.asked.empty());

  const auto stored = tasks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].prompt, "check the build");
  EXPECT_EQ(stored[0].name, "Scheduler - check the build");
  EXPECT_EQ(stored[0].one_time_at, "2030-01-01T00:10:00Z");
  EXPECT_EQ(stored[0].created_via, "chat_router");
  EXPECT_TRUE(stored[0].enabled);
  EXPECT_TRUE(logged_text(R"("status":"created")")) << logged.log();
  EXPECT_TRUE(logged_text(R"("task_id":")" + stored[0].id + "\""));

  // The router sees the latest six user turns; the session id names the call.
  const auto sent = llm.requests_to(LlmRoute::openai_chat_completions).at(0);
  const std::string user_prompt = Json::parse(sent.body)["messages"][1]["content"];
  EXPECT_NE(user_prompt.find(std::string("Latest user turn:\n") + directive + "\n"), std::string::npos) << user_prompt;
  EXPECT_NE(user_prompt.find("1. earlier turn 3\n"), std::string::npos) << user_prompt;
  EXPECT_EQ(user_prompt.find("earlier turn 2"), std::string::npos) << user_prompt;
  EXPECT_NE(user_prompt.find("Current local datetime:\n2030-01-01 08:00\n"), std::string::npos) << user_prompt;
  EXPECT_NE(user_prompt.find("Timezone:\nCST +08:00\n"), std::string::npos) << user_prompt;
}

// At 0.8 the router's decision needs the user's consent, between the 0.74 that is dropped and the
// 0.95 that is carried out unasked.
TEST_F(SchedulingIntent, LessCertainRequestAsksTheUserFirst) {
  struct Case {
    std::expected<app::AskResult, std::string> answer;
    std::expected<std::optional<std::string>, std::string> outcome;
    // Counts everything stored so far, not what the case adds: the first case creates a task and
    // the others must leave the total at 1.
    std::size_t tasks;
  };
  const std::optional<std::string> created = "Scheduled task created. It will run at 2030-01-01 08:10.";
  const std::optional<std::string> declined = "No scheduled task was created.";
  // Consent is exactly one selected option whose id is "create". A different letter case, the same
  // id in a multiple choice or the word typed as free text all count as a refusal. Errors pass
  // through unchanged, and a cancelled question becomes E_REQUEST_CANCELLED.
  for (const auto& c : std::vector<Case>{
           {app::AskResult{app::AskSelected{"create"}}, created, 1},
           {app::AskResult{app::AskSelected{"skip"}}, declined, 1},
           {app::AskResult{app::AskSelected{"Create"}}, declined, 1},
           {app::AskResult{app::AskSelectedMany{{"create"}}}, declined, 1},
           {app::AskResult{app::AskFreeText{"create"}}, declined, 1},
           {std::unexpected(std::string("Ask timed out")), std::unexpected(std::string("Ask timed out")), 1},
           {std::unexpected(std::string("E_REQUEST_CANCELLED")), std::unexpected(std::string("E_REQUEST_CANCELLED")), 1},
           {app::AskResult{app::AskCancelled{}}, std::unexpected(std::string("E_REQUEST_CANCELLED")), 1},
       }) {
    router_says(reminder_answer(0.8));
    user.answer = c.answer;
    EXPECT_EQ(run_saying(directive), c.outcome);
    EXPECT_EQ(tasks().size(), c.tasks);
  }
  EXPECT_TRUE(logged_text(R"("status":"confirmation_declined")"));

  // A yes given after the reminder's time still creates it, counted from the yes.
  router_says(reminder_answer(0.8));
  user.answer = app::AskResult{app::AskSelected{"create"}};
  // The clock moves from 00:00 to 00:12 UTC while the question is open, past the proposed 00:10.
  // Ten minutes from the answer give 00:22 UTC, shown as 08:22. The moment is captured by value
  // because the clock function outlives this lambda.
  user.while_asked = [] {
    const auto later = infra::now() + std::chrono::minutes(12);
    infra::set_clock_for_tests([later] { return later; });
  };
  EXPECT_EQ(run_saying(directive), "Scheduled task created. It will run at 2030-01-01 08:22.");
  EXPECT_EQ(tasks().size(), 2u);

  ASSERT_FALSE(user.asked.empty());
  // The first question was asked before the clock moved, so it still names 08:10. Its call id is a
  // fixed prefix followed by the request id.
  const auto& asked = user.asked.front();
  EXPECT_EQ(asked.request_id, "r1");
  EXPECT_EQ(asked.tool_call_id, "scheduler-router-confirm-r1");
  EXPECT_EQ(asked.kind, "scheduler_intent_router_confirm");
  EXPECT_EQ(asked.question, "Create this scheduled task for 2030-01-01 08:10?\n\nTask: check the build");
  ASSERT_EQ(asked.options.size(), 2u);
  EXPECT_EQ(asked.options[0].id, "create");
  EXPECT_EQ(asked.options[0].label, "Create scheduled task");
  EXPECT_EQ(asked.options[1].id, "skip");
  EXPECT_EQ(asked.options[1].label, "Do not create");
}

// The chat language is tried first and the saved preference is the fallback. Ids such as "create"
// stay the same in every language, so the scripted answers need no translation.
TEST_F(SchedulingIntent, AnswersComeInTheChatLanguage) {
  struct Case {
    std::string chat_language;
    std::optional<std::string> preference;
    std::string question, create_label, skip_label, created, declined;
  };
  // "cn" is accepted as Chinese and wins over a Japanese preference, while the unknown "xx" falls
  // back to that preference. The two remaining cases set a supported chat language against a
  // different preference.
  for (const auto& c : std::vector<Case>{
           {"cn", "ja", "要创建这个定时任务吗？执行时间：2030-01-01 08:10\n\n任务内容：check the build", "创建定时任务", "不创建",
            "已创建定时任务，将于 2030-01-01 08:10 执行。", "已取消创建定时任务。"},
           {"ja", "zh", "2030-01-01 08:10 にこの定時タスクを作成しますか?\n\nタスク: check the build", "定時タスクを作成",
            "作成しない", "定時タスクを作成しました。2030-01-01 08:10 に実行します。", "定時タスクは作成されませんでした。"},
           {"xx", "ja", "2030-01-01 08:10 にこの定時タスクを作成しますか?\n\nタスク: check the build", "定時タスクを作成",
            "作成しない", "定時タスクを作成しました。2030-01-01 08:10 に実行します。", "定時タスクは作成されませんでした。"},
           {"en", "zh", "Create this scheduled task for 2030-01-01 08:10?\n\nTask: check the build",
            "Create scheduled task", "Do not create", "Scheduled task created. It will run at 2030-01-01 08:10.",
            "No scheduled task was created."},
       }) {
    preference = c.preference;
    // Clears the previous case's questions so that the two expected below are this case's: one for
    // the run that creates and one for the run that declines.
    user.asked.clear();
    router_says(reminder_answer(0.8));
    user.answer = app::AskResult{app::AskSelected{"create"}};
    EXPECT_EQ(run_saying(directive, c.chat_language).value(), c.created) << c.chat_language;
    router_says(reminder_answer(0.8));
    user.answer = app::AskResult{app::AskSelected{"skip"}};
    EXPECT_EQ(run_saying(directive, c.chat_language).value(), c.declined) << c.chat_language;
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(user.asked[0].question, c.question);
    EXPECT_EQ(user.asked[0].options.at(0).label, c.create_label);
    EXPECT_EQ(user.asked[0].options.at(1).label, c.skip_label);
  }
  // The router is told the preferred language.
  const auto sent = llm.requests_to(LlmRoute::openai_chat_completions).back();
  const std::string user_prompt = Json::parse(sent.body)["messages"][1]["content"];
  // The last case chats in English with "zh" preferred, so this shows that the router's prompt
  // carries the preference and not the chat language.
  EXPECT_TRUE(user_prompt.starts_with("Fallback UI language:\nzh\n")) << user_prompt;
}

TEST_F(SchedulingIntent, TaskThatCannotBeStoredFailsTheRequest) {
  const auto dir = scheduler_dir().value();
  std::filesystem::create_directories(dir);
  // The file must be broken before the turn starts. Unlike an unusable router decision, which
  // leaves the turn to the agent, a store that cannot be read ends the turn with an error.
  test::write_text(dir / "tasks.json", "{broken");
  router_says(reminder_answer(0.95));
  auto outcome = run_saying(directive);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Failed to parse scheduler tasks ")) << outcome.error();
}

}  // namespace
}  // namespace ostrel::chat
