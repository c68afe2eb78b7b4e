// The dispatcher's refusals and their order, dispatch by exact name through
// the turn's registry, and the ask round trip.
#include <gtest/gtest.h>

#include <future>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/user_questions.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/ask/ask_tool.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Returns the name it was called under, so a test can tell from the answer that the handler ran
// and for which call.
std::expected<Json, std::string> echo_name(const ToolCallContext& context) {
  return Json{{"ran", context.call.name}};
}

// Sends single calls through the dispatcher with a chosen enabled set, request id and turn state.
class Dispatch : public test_support::RequestsTest {
 protected:
  std::expected<Json, std::string> call(const std::string& name, const std::set<std::string>& enabled,
                                        Json input = Json::object(), std::string request_id = "r1") {
    // The registry is rebuilt for each call, so handlers added after construction, such as the ask
    // tool in the derived fixture, are picked up.
    turn.tools = test_support::registry_of(handlers);
    // The call id is fixed to "c1"; the ask tests use the same id to address their answers.
    return execute_tool({.app = chat_app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = session,
                         .call = {"c1", name, std::move(input)},
                         .request_id = request_id,
                         .turn = turn,
                         .step = 1},
                        enabled);
  }
  // A verified scheduled run under the request id "sr".
  void start_scheduled_run() {
    // The stored run and the running request must carry the same task and run ids; the record is
    // written before the request that refers to it is registered.
    write_scheduled_run("task-1", "run-1", "running");
    ASSERT_TRUE(register_running_request(manager, "sr", "scheduled::task-1", ScheduledRunIds{"task-1", "run-1"}));
  }

  runtime::SessionState session;
  ToolTurnContext turn;
  ToolHandlers handlers{{"images", echo_name}, {"scheduler", echo_name}, {"files", echo_name}};
};

// Cases are built so that a later refusal would also apply where possible. The first one names the
// scheduler inside a scheduled run but leaves it out of the enabled set, and the disabled error
// must win.
TEST_F(Dispatch, RefusalsComeInTheirOrder) {
  start_scheduled_run();
  struct Case {
    std::string what;
    std::string name;
    std::set<std::string> enabled;
    std::string request_id;
    bool images_only;
    std::string error_or_code;
  };
  const std::vector<Case> cases = {
      {"not enabled beats every later check", "scheduler", {"images"}, "sr", true, "TOOL_DISABLED: 'scheduler'"},
      {"an empty set refuses everything", "files", {}, "r1", false, "TOOL_DISABLED: 'files'"},
      {"enabled only in another case", "files", {"Files", " files"}, "r1", false, "TOOL_DISABLED: 'files'"},
      {"scheduler in a verified scheduled run", "scheduler", {"scheduler"}, "sr", true,
       "Tool 'scheduler' is disabled during unattended scheduled runs to avoid recursive scheduled tasks."},
      {"images after an images-only turn", "images", {"images"}, "sr", true, "IMAGE_INTENT_REQUIRED"},
      {"an unknown name reaches the MCP path", "nothing_here", {"nothing_here"}, "r1", true,
       "Unknown tool: nothing_here"},
  };
  for (const auto& c : cases) {
    // `turn` is shared by all cases, so the flag is set every time and does not leak from one case
    // to the next.
    turn.latest_user_turn_images_only = c.images_only;
    auto answer = call(c.name, c.enabled, Json::object(), c.request_id);
    ASSERT_FALSE(answer) << c.what;
    const auto code = llm::extract_runtime_error_code(answer.error());
    // Expected values are either a bare code or a full text. IMAGE_INTENT_REQUIRED matches through
    // the code read from the structured error; "TOOL_DISABLED: 'files'" is compared as the whole
    // message. On a mismatch the full error is printed.
    EXPECT_EQ(code && *code == c.error_or_code ? c.error_or_code : answer.error(), c.error_or_code) << c.what;
  }
}

TEST_F(Dispatch, TheImageIntentErrorIsStructuredAndOnlyStopsImages) {
  turn.latest_user_turn_images_only = true;
  auto refused = call("images", {"images", "files"});
  ASSERT_FALSE(refused);
  // The whole object is compared, so an added or reworded field fails the test too.
  EXPECT_EQ(Json::parse(refused.error()),
            (Json{{"error", "IMAGE_INTENT_REQUIRED"},
                  {"error_code", "IMAGE_INTENT_REQUIRED"},
                  {"reason", "The latest user turn only attached image files. Do not run images until the user says "
                             "what they want."},
                  {"hint", "Reply by acknowledging the image and asking what the user wants to know or do with it."},
                  {"retryable", false}}));
  // The flag is still set here: it holds back images but lets files run.
  EXPECT_EQ(*call("files", {"images", "files"}), (Json{{"ran", "files"}}));
  turn.latest_user_turn_images_only = false;
  EXPECT_EQ(*call("images", {"images"}), (Json{{"ran", "images"}}));
}

// The scheduler refusal needs both the tool name and a scheduled run. Each half is tried alone:
// files under "sr", and the scheduler under "r1", which is not registered as a scheduled run.
TEST_F(Dispatch, AScheduledRunRunsEveryOtherToolAndAnAttendedRequestRunsTheScheduler) {
  start_scheduled_run();
  EXPECT_EQ(*call("files", {"files"}, Json::object(), "sr"), (Json{{"ran", "files"}}));
  EXPECT_EQ(*call("scheduler", {"scheduler"}, Json::object(), "r1"), (Json{{"ran", "scheduler"}}));
}

// Each odd spelling is enabled as written, so it passes the enabled check and fails only at the
// lookup. The error quotes the name untrimmed.
TEST_F(Dispatch, NamesAreMatchedExactly) {
  for (std::string name : {"Files", " files", "files "}) {
    auto answer = call(name, {name});
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "Unknown tool: " + name);
  }
}

class AskRoundTrip : public Dispatch {
 protected:
  AskRoundTrip() {
    register_ask_tool(handlers);
    // Registered without scheduled ids, "r1" counts as attended, so its questions go to the user.
    // A constructor cannot use the ASSERT macros, hence EXPECT.
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
  }

  // Starts an ask call on another thread, because it blocks until someone answers, and returns
  // once its event is out. The caller can then submit an answer or stop the request before calling
  // get(). A call that is never answered would block there.
  std::future<std::expected<Json, std::string>> ask_with(Json input) {
    // Counted before the call starts, so the second ask in a test waits for its own event and is
    // not satisfied by the first one's.
    const auto before = events(std::string(app::chat_ask_event)).size();
    auto answer = std::async(std::launch::async, [this, input] { return call("ask", {"ask"}, input); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_ask_event)).size() > before; }));
    return answer;
  }
};

TEST_F(AskRoundTrip, TheQuestionAndItsUsableOptionsReachTheUserAndTheAnswerComesBack) {
  // Of five options two survive: " a " becomes id and label "a", and the object with " b" and "B "
  // is trimmed. The empty string, the number and the object without a label are dropped.
  auto asked = ask_with(Json{{"question", "Which?"},
                             {"options", Json::array({" a ", "", 7, Json{{"id", "x"}}, Json{{"id", " b"}, {"label", "B "}}})}});
  ASSERT_TRUE(submit_ask_response_impl(manager, std::string("r1"), "c1", {app::AskSelectedMany{{"a", "b"}}}));
  // Several selected ids come back as one string joined by a comma and a space.
  EXPECT_EQ(*asked.get(), (Json{{"response", "a, b"}}));
  const auto shown = events(std::string(app::chat_ask_event)).back().payload;
  EXPECT_EQ(shown["question"], "Which?");
  EXPECT_EQ(shown["options"].dump(), R"([{"id":"a","label":"a"},{"id":"b","label":"B"}])");

  // Wrong types do not fail the call: a question that is no string becomes "Please clarify", and
  // options that are no list are left out, either missing or null.
  auto plain = ask_with(Json{{"question", 3}, {"options", "not a list"}});
  ASSERT_TRUE(submit_ask_response_impl(manager, std::string("r1"), "c1", {app::AskFreeText{"mine"}}));
  EXPECT_EQ(*plain.get(), (Json{{"response", "mine"}}));
  const auto second = events(std::string(app::chat_ask_event)).back().payload;
  EXPECT_EQ(second["question"], "Please clarify");
  EXPECT_FALSE(second.contains("options") && !second["options"].is_null());
}

// Both ways out must wake the blocked call with the same error. The cancel answers one question by
// its call id, while the stop names only the request.
TEST_F(AskRoundTrip, AStoppedOrCancelledQuestionFailsTheCall) {
  auto cancelled = ask_with(Json{{"question", "q"}});
  ASSERT_TRUE(submit_ask_response_impl(manager, std::string("r1"), "c1", {app::AskCancelled{}}));
  EXPECT_EQ(cancelled.get().error(), "E_REQUEST_CANCELLED");

  auto stopped = ask_with(Json{{"question", "q"}});
  stop_chat_impl(manager, "r1");
  EXPECT_EQ(stopped.get().error(), "E_REQUEST_CANCELLED");
}

TEST_F(AskRoundTrip, AScheduledRunIsAnsweredWithoutAsking) {
  start_scheduled_run();
  // Called directly on this thread: the answer must come at once, since nobody would reply and a
  // wait would hang the test.
  auto answer = call("ask", {"ask"}, Json::object(), "sr");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["response"], std::string(unattended_ask_answer));
  EXPECT_TRUE(events(std::string(app::chat_ask_event)).empty());
}

}  // namespace
}  // namespace ostrel::chat
