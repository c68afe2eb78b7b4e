// Questions put to the user while a request runs: every way a question ends.
#include "chat/requests/user_questions.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "requests_fixture.hpp"

namespace ostrel::chat {
namespace {

using AskAnswer = std::expected<app::AskResult, std::string>;

// "<kind>: <values>", to compare answers.
std::string shown_answer(const app::AskResult& result) {
  // The tag is looked up by the variant's index, so the tag list must keep the order of the
  // alternatives. A cancelled answer has no value and gives the bare tag; a multiple choice of a
  // and b ends in "a;b;".
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        const std::string kind(app::AskResult::tags[result.answer.index()]);
        if constexpr (std::is_same_v<T, app::AskCancelled>) {
          return kind;
        } else if constexpr (std::is_same_v<T, app::AskSelectedMany>) {
          std::string all;
          for (const auto& v : value.value) all += v + ";";
          return kind + ": " + all;
        } else {
          return kind + ": " + value.value;
        }
      },
      result.answer);
}

// Each test starts with r1 running in session s1. Asking blocks until the question ends, so `ask`
// runs it on a second thread while the test thread plays the user or stops the request. A test has
// to end the question it opened, since the future from std::async waits for its thread when
// destroyed.
class UserQuestions : public test_support::RequestsTest {
 protected:
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not permit.
  UserQuestions() { EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt)); }

  // Asks on its own thread and waits until the question is out.
  std::future<AskAnswer> ask(std::string call = "c1") {
    // Events pile up over a test, so a new question is recognised by the count growing and not by
    // an event being there.
    const auto asked_before = events(std::string(app::chat_ask_event)).size();
    // `call` is copied because `ask` returns while the thread is still waiting for an answer.
    auto answer = std::async(std::launch::async, [this, call] {
      return request_ask_response(chat_app, manager, "r1", call, "Which one?",
                                  std::vector<app::AskOption>{{"a", "A"}, {"b", "B"}}, "general");
    });
    // Tests submit as soon as this returns, which relies on the pending entry being stored before
    // the event goes out.
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_ask_event)).size() > asked_before; }));
    return answer;
  }
  std::expected<void, std::string> submit(app::AskResult result, std::string call = "c1") {
    return submit_ask_response_impl(manager, std::string("r1"), call, std::move(result));
  }
  // Reads both maps without a lock, so it belongs after the asking thread has returned.
  bool no_entries() { return manager.pending_asks->value.empty() && manager.pending_ask_payloads->value.empty(); }
};

TEST_F(UserQuestions, TheUsersAnswerReachesTheAskerUnchanged) {
  const std::vector<app::AskResult> answers = {
      {app::AskSelected{"a"}}, {app::AskSelectedMany{{"a", "b"}}}, {app::AskFreeText{"my own words"}}};
  for (const auto& given : answers) {
    // The three rounds reuse the key r1 and c1, which works because an answered question takes its
    // entries with it.
    auto asked = ask();
    ASSERT_TRUE(submit(given));
    auto answer = asked.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(shown_answer(*answer), shown_answer(given));
    EXPECT_TRUE(no_entries());
  }
  const auto asked = events(std::string(app::chat_ask_event));
  EXPECT_EQ(asked[0].payload.dump(),
            R"({"request_id":"r1","tool_call_id":"c1","question":"Which one?",)"
            R"("options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"kind":"general"})");
  // The same key answered twice: the second finds nothing.
  EXPECT_EQ(submit({app::AskSelected{"a"}}).error(), "No pending ask for request r1 tool_call_id c1");
}

TEST_F(UserQuestions, EveryOtherEndIsAnErrorAndLeavesNoEntry) {
  // `end` runs while the question is open, and `error` is what the waiting asker then receives. A
  // stop and a cancelled answer share one code; losing the channel, by release or replacement,
  // gives "Ask cancelled".
  struct Case {
    std::string what;
    std::function<void()> end;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"answered cancelled", [&] { ASSERT_TRUE(submit({app::AskCancelled{}})); }, "E_REQUEST_CANCELLED"},
      {"closed by the release", [&] { release_running_request(manager, "r1", "s1"); }, "Ask cancelled"},
      {"stopped", [&] { stop_chat_impl(manager, "r1"); }, "E_REQUEST_CANCELLED"},
      {"replaced by a question under the same key",
       [&] {
         // The first question's event is already counted, so waiting for one more makes sure the
         // second question has taken over the key before the answer is sent.
         const auto asked_before = events(std::string(app::chat_ask_event)).size();
         auto second = std::async(std::launch::async, [&] {
           return request_ask_response(chat_app, manager, "r1", "c1", "again?", std::nullopt, std::nullopt);
         });
         ASSERT_TRUE(eventually([&] { return events(std::string(app::chat_ask_event)).size() > asked_before; }));
         ASSERT_TRUE(submit({app::AskFreeText{"second"}}));
         // The answer goes to the newer question. The older asker must also not remove the newer
         // entry on its way out, or this submit could find nothing.
         EXPECT_EQ(std::get<app::AskFreeText>(second.get()->answer).value, "second");
       },
       "Ask cancelled"},
  };
  for (const auto& c : cases) {
    // r1 is still registered from the constructor or an earlier case, and registering it again
    // would be refused. Starting anew also matters after the "stopped" case: a stop carried over
    // would end the next question with E_REQUEST_CANCELLED instead of "Ask cancelled".
    release_running_request(manager, "r1", "s1");
    ASSERT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    auto asked = ask();
    c.end();
    auto answer = asked.get();
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
    EXPECT_TRUE(no_entries()) << c.what;
  }
}

TEST_F(UserQuestions, AnUnansweredQuestionTimesOutAndALateAnswerFindsNothing) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.0002");  // 300 s -> 60 ms
  auto asked = ask();
  // Blocks until the shortened limit has passed; the asker removes its entries before it returns,
  // which is why the late answer below finds none.
  EXPECT_EQ(asked.get().error(), "Ask timed out");
  EXPECT_TRUE(no_entries());
  EXPECT_EQ(submit({app::AskSelected{"a"}}).error(), "No pending ask for request r1 tool_call_id c1");
}

TEST_F(UserQuestions, AnAnswerWithoutRequestIdIsRefusedAndTheQuestionStaysOpen) {
  auto asked = ask();
  EXPECT_EQ(submit_ask_response_impl(manager, std::nullopt, "c1", {app::AskSelected{"a"}}).error(),
            "request_id is required");
  // The call id is part of the key, so an answer for another call of the same request doesn't
  // reach this question.
  EXPECT_EQ(submit({app::AskSelected{"x"}}, "other-call").error(),
            "No pending ask for request r1 tool_call_id other-call");
  EXPECT_EQ(manager.pending_asks->value.size(), 1u);
  // The two refused attempts must not have used up the channel, so the proper answer still gets
  // through.
  ASSERT_TRUE(submit({app::AskSelected{"b"}}));
  EXPECT_EQ(std::get<app::AskSelected>(asked.get()->answer).value, "b");
}

TEST_F(UserQuestions, AStoppedRequestIsNotAskedAtAll) {
  stop_chat_impl(manager, "r1");
  // Called on the test thread, with nobody to answer: it has to see the earlier stop and return
  // without waiting.
  auto answer = request_ask_response(chat_app, manager, "r1", "c1", "q", std::nullopt, std::nullopt);
  EXPECT_EQ(answer.error(), "E_REQUEST_CANCELLED");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(no_entries());
}

TEST_F(UserQuestions, AVerifiedScheduledRunGetsTheUnattendedAnswerAtOnce) {
  write_scheduled_run("task-1", "run-1", "running");
  // Verification needs the task and the live run record on disk as well as the task's own session,
  // so the files are written first and the session is named after the task.
  ASSERT_TRUE(register_running_request(manager, "sr", "scheduled::task-1", ScheduledRunIds{"task-1", "run-1"}));
  // Again no second thread, because the fixed answer comes back without a question being sent or
  // stored.
  auto answer = request_ask_response(chat_app, manager, "sr", "c1", "q", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer);
  const auto text = std::get<app::AskFreeText>(answer->answer).value;
  EXPECT_EQ(text,
            "This scheduled task is running unattended. Continue without asking the user; make a reasonable choice "
            "based on the task instructions and available context.");
  EXPECT_EQ(text.size(), 155u);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(no_entries());
}

TEST_F(UserQuestions, TheOpenQuestionIsListedWithItsRequest) {
  auto asked = ask();
  auto listed = get_running_requests_impl(manager);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed[0].pending_ask);
  EXPECT_EQ(listed[0].pending_ask->question, "Which one?");
  ASSERT_TRUE(submit({app::AskSelected{"a"}}));
  // Waits for the asker to finish, so its entry is gone before the list is read again. The request
  // itself is still running and stays listed.
  asked.get();
  EXPECT_FALSE(get_running_requests_impl(manager)[0].pending_ask);
}

}  // namespace
}  // namespace ostrel::chat
