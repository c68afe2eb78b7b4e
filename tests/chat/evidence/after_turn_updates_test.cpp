// What a finished chat turn updates in the background, against the model
// double: the mission progress the curator writes (stored only while it fits
// the mission, numbered above what an earlier run stored), and the summary
// of the history that fell out of the model's context. Failures and late
// answers end in one log event and change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr std::string_view curator_prompt = "You are mission_progress_curator";
constexpr std::string_view summary_prompt = "You compress an OLDER span of a chat session";
constexpr std::string_view router_prompt = "You are mission_router";

std::string completion(std::string_view text) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

std::string progress_reply(std::uint32_t mission_revision) {
  return Json{{"status", "done"},
              {"completed_items", {"checked claim 1"}},
              {"current_focus", "claim 2"},
              {"next_action", "read claim 2"},
              {"mission_revision", mission_revision}}
      .dump();
}

class AfterTurnUpdates : public test_support::TurnTest {
 protected:
  // A one-shot answer kept for the side request whose prompt holds `prompt`.
  void side_answer(std::string_view prompt, test::ScriptedResponse response) {
    response.for_streamed_request = false;
    response.for_body_containing = std::string(prompt);
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(response));
  }

  fs::path runtime_file(const std::string& session_id) {
    return runtime::get_session_state(*manager.sessions, session_id).value().session_dir / "session.runtime.json";
  }
  Json stored_runtime(const std::string& session_id) {
    auto parsed = infra::json_parse(test::read_text(runtime_file(session_id)));
    EXPECT_TRUE(parsed);
    return parsed.value_or(Json::object());
  }

  std::vector<test::RecordedRequest> side_requests(std::string_view prompt) const {
    std::vector<test::RecordedRequest> found;
    for (const auto& request : llm_double.requests_to(test::LlmRoute::openai_chat_completions))
      if (request.body.find(prompt) != std::string::npos) found.push_back(request);
    return found;
  }
};

TEST_F(AfterTurnUpdates, TheCuratorsProgressIsStoredWithTheSession) {
  side_answer(curator_prompt, test::json_response(completion(progress_reply(1))));
  answer("Claim 1 holds: the prior art lacks the hinge.");
  ASSERT_TRUE(run(request_saying("check the claims of the hinge patent")));

  const Json mission = stored_runtime("s1")["mission"];
  EXPECT_EQ(mission["progress_revision"], 1) << mission.dump();
  EXPECT_EQ(mission["progress"]["status"], "complete");
  EXPECT_EQ(mission["progress"]["current_focus"], "claim 2");
  EXPECT_EQ(mission["progress"]["completed_items"], Json({"checked claim 1"}));

  const auto events = logged.events("session.mission.progress");
  ASSERT_EQ(events.size(), 1u) << logged.log();
  EXPECT_EQ(events[0]["status"], "updated");
  EXPECT_EQ(events[0]["request_id"], "r1");
  EXPECT_EQ(events[0]["progress_revision"], 1);
  EXPECT_EQ(events[0]["update_seq"], mission["progress_update_seq"]);
  EXPECT_EQ(logged.events("memory.update"), (std::vector<Json>{Json{{"status", "deferred_to_chat_sync"}}}));

  // The curator saw the user's message and the final answer.
  const auto curator = side_requests(curator_prompt);
  ASSERT_EQ(curator.size(), 1u);
  EXPECT_NE(curator[0].body.find("check the claims of the hinge patent"), std::string::npos);
  EXPECT_NE(curator[0].body.find("the prior art lacks the hinge"), std::string::npos);
}

TEST_F(AfterTurnUpdates, AfterARestartANewUpdateIsNumberedAboveTheStoredOne) {
  side_answer(curator_prompt, test::json_response(completion(progress_reply(1))));
  answer("First answer.");
  ASSERT_TRUE(run(request_saying("check the claims of the hinge patent")));
  const std::uint64_t first_seq = stored_runtime("s1")["mission"]["progress_update_seq"].get<std::uint64_t>();

  // What an earlier run of the program left on disk: its own update numbers.
  Json stored = stored_runtime("s1");
  stored["mission"]["progress_update_seq"] = 1700000000000ull;
  stored["mission"]["progress_revision"] = 5;
  test::write_text(runtime_file("s1"), stored.dump(2));
  runtime::forget_session_state(*manager.sessions, "s1");

  side_answer(router_prompt, test::json_response(completion(R"({"relation": "continue", "confidence": 0.9})")));
  side_answer(curator_prompt, test::json_response(completion(progress_reply(1))));
  answer("Second answer.");
  app::ChatRequest again = request_saying("check the claims of the hinge patent");
  again.messages.push_back({"assistant", "First answer.", {}});
  again.messages.push_back({"user", "and claim 2?", {}});
  ASSERT_TRUE(run(again, "r2"));

  const Json mission = stored_runtime("s1")["mission"];
  EXPECT_EQ(mission["progress_revision"], 6) << logged.log();
  EXPECT_EQ(mission["progress_update_seq"], first_seq + 1);
  const auto events = logged.events("session.mission.progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["status"], "updated");
}

TEST_F(AfterTurnUpdates, AFailedLateOrStaleProgressChangesNothing) {
  struct Case {
    const char* name;
    test::ScriptedResponse reply;
    const char* status;
  };
  test::ScriptedResponse stalled = test::json_response(completion(progress_reply(1)));
  stalled.stall_before_head = true;
  const std::vector<Case> cases = {
      {"a stalled curator", stalled, "timeout"},
      {"an error status", test::error_response(400, R"({"error": {"message": "bad request"}})"), "curator_failed"},
      {"a progress for another mission revision", test::json_response(completion(progress_reply(9))),
       "dropped_stale_revision"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session_id = "s" + std::to_string(++n);
    side_answer(curator_prompt, c.reply);
    answer("An answer.");
    app::ChatRequest request = request_saying("check the claims of the hinge patent");
    request.session_id = session_id;
    ASSERT_TRUE(run(request, "r" + std::to_string(n)));

    const auto events = logged.events("session.mission.progress");
    ASSERT_EQ(events.size(), static_cast<std::size_t>(n)) << logged.log();
    const Json& event = events.back();
    EXPECT_EQ(event["status"], c.status) << event.dump();
    if (event["status"] == "timeout") {
      EXPECT_EQ(event["timeout_secs"], 10);
      EXPECT_TRUE(event["update_seq"].is_number_unsigned());
    }
    if (event["status"] == "curator_failed") {
      EXPECT_TRUE(event["reason"].get<std::string>().starts_with("Mission progress curator API error")) << event;
    }
    if (event["status"] == "dropped_stale_revision") {
      EXPECT_EQ(event["current_revision"], 1);
      EXPECT_EQ(event["current_progress_update_seq"], 0);
    }
    const auto live = runtime::find_session_state(*manager.sessions, session_id);
    ASSERT_TRUE(live && live->mission);
    EXPECT_EQ(live->mission->progress_revision, 0u);
    EXPECT_EQ(live->mission->progress_update_seq, 0u);
  }
}

// A conversation of `count` messages, alternating user and assistant and
// ending with a user message: the first `short_count` of 200 ASCII
// characters, the others of `chars`.
app::ChatRequest long_conversation(const std::string& session_id, std::size_t count, std::size_t chars,
                                   std::size_t short_count = 0) {
  app::ChatRequest request;
  request.session_id = session_id;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string marker = "message-" + std::to_string(i) + " ";
    const std::size_t size = i < short_count ? 200 : chars;
    request.messages.push_back({i % 2 == 0 ? "user" : "assistant", marker + std::string(size - marker.size(), 'x'), {}});
  }
  return request;
}

TEST_F(AfterTurnUpdates, ALongConversationAppendsOneSummaryOfItsOlderSpan) {
  home.set_env("CONTEXT_AUTOCOMPACT_PCT", "75");
  side_answer(summary_prompt, test::json_response(completion("  The user weighed hinge designs.  ")));
  answer("Done.");
  // Eight short messages, then 23 of about 2200 tokens each: above the
  // 48000-token threshold, with an older span short enough to be read whole.
  ASSERT_TRUE(run(long_conversation("s1", 31, 8800, 8)));

  const auto events = logged.events("session.history.evicted_span_summary");
  ASSERT_EQ(events.size(), 1u) << logged.log();
  EXPECT_EQ(events[0]["status"], "appended");
  EXPECT_EQ(events[0]["span_start"], 0);
  const std::uint64_t span_end = events[0]["span_end"].get<std::uint64_t>();
  EXPECT_EQ(span_end, 8u) << "31 messages and the answer, the newest 24 kept raw";

  const Json summary = stored_runtime("s1")["history_summary"];
  EXPECT_EQ(summary["evicted_span_summaries"], Json({"The user weighed hinge designs."}));
  EXPECT_EQ(summary["summarized_message_count"], span_end);

  // The summariser saw the older span only: the newest 24 messages stay raw.
  const auto requests = side_requests(summary_prompt);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("message-0 "), std::string::npos);
  EXPECT_NE(requests[0].body.find("message-" + std::to_string(span_end - 1) + " "), std::string::npos);
  EXPECT_EQ(requests[0].body.find("message-" + std::to_string(span_end) + " "), std::string::npos);
  EXPECT_EQ(requests[0].body.find("message-30 "), std::string::npos);
}

TEST_F(AfterTurnUpdates, NoSummaryStartsBelowTheThresholdOrWithinTheRawTail) {
  home.set_env("CONTEXT_AUTOCOMPACT_PCT", "75");
  struct Case {
    const char* name;
    std::size_t messages;
    std::size_t chars;
    const char* input_budget;  // nullptr: the default
  };
  const std::vector<Case> cases = {
      {"all messages within the raw tail", 23, 20000, nullptr},
      {"below 48000 tokens", 31, 5000, nullptr},
      {"a budget above 64000 raises the threshold", 31, 7000, "100000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.input_budget) home.set_env("LLM_INPUT_TOKEN_BUDGET", c.input_budget);
    answer("Done.");
    const std::string id = std::to_string(++n);
    ASSERT_TRUE(run(long_conversation("s" + id, c.messages, c.chars), "r" + id));
    EXPECT_TRUE(side_requests(summary_prompt).empty());
    EXPECT_TRUE(logged.events("session.history.evicted_span_summary").empty());
  }
}

TEST_F(AfterTurnUpdates, ALaterSummaryContinuesFromTheEndOfThePreviousOne) {
  home.set_env("CONTEXT_AUTOCOMPACT_PCT", "75");
  // The session as an earlier turn left it: two messages summarised.
  const std::string previous = "A" + std::string(600, 'b');
  Json stored = {{"history_summary", {{"evicted_span_summaries", {"first span", previous}}, {"summarized_message_count", 2}}}};
  test::write_text(runtime_file("s1"), stored.dump(2));
  runtime::forget_session_state(*manager.sessions, "s1");

  side_answer(summary_prompt, test::json_response(completion("The user narrowed the hinge designs.")));
  answer("Done.");
  ASSERT_TRUE(run(long_conversation("s1", 31, 8800, 8)));

  const auto requests = side_requests(summary_prompt);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(std::string(600, 'b')), std::string::npos);
  EXPECT_EQ(requests[0].body.find("Ab"), std::string::npos) << "only the last 600 characters are handed on";
  EXPECT_EQ(requests[0].body.find("message-1 "), std::string::npos) << "the summarised messages are not sent again";
  EXPECT_NE(requests[0].body.find("message-2 "), std::string::npos);

  const auto events = logged.events("session.history.evicted_span_summary");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["span_start"], 2);
  EXPECT_EQ(events[0]["span_end"], 8);
  EXPECT_EQ(stored_runtime("s1")["history_summary"],
            Json({{"evicted_span_summaries", {"first span", previous, "The user narrowed the hinge designs."}},
                  {"summarized_message_count", 8}}));
}

TEST_F(AfterTurnUpdates, AFailedOrLateSummaryChangesNothing) {
  home.set_env("CONTEXT_AUTOCOMPACT_PCT", "75");
  test::ScriptedResponse stalled = test::json_response(completion("too late"));
  stalled.stall_before_head = true;
  const std::vector<std::pair<test::ScriptedResponse, const char*>> cases = {
      {stalled, "summary_timeout"},
      {test::error_response(400, R"({"error": {"message": "bad request"}})"), "summary_failed"},
  };
  int n = 0;
  for (const auto& [reply, status] : cases) {
    SCOPED_TRACE(status);
    const std::string session_id = "s" + std::to_string(++n);
    side_answer(summary_prompt, reply);
    answer("Done.");
    ASSERT_TRUE(run(long_conversation(session_id, 31, 8800, 8), "r" + std::to_string(n)));

    const auto events = logged.events("session.history.evicted_span_summary");
    ASSERT_EQ(events.size(), static_cast<std::size_t>(n)) << logged.log();
    EXPECT_EQ(events.back()["status"], status);
    if (events.back()["status"] == "summary_failed") {
      EXPECT_TRUE(events.back()["reason"].get<std::string>().starts_with("History summary API error 400"))
          << events.back();
    }
    const auto live = runtime::find_session_state(*manager.sessions, session_id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->history_summary, runtime::HistorySummaryState{});
  }
}

TEST_F(AfterTurnUpdates, TheApplicationsExitEndsAnUpdateStillWaitingOnTheModel) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the curator's full 10 s
  test::ScriptedResponse stalled = test::json_response(completion(progress_reply(1)));
  stalled.stall_before_head = true;
  side_answer(curator_prompt, stalled);
  answer("An answer.");
  // The request ends without waiting for its updates.
  ASSERT_TRUE(process_chat(chat_app, manager, "r1", stop.get_token(), request_saying("check the hinge patent")));
  ASSERT_TRUE(llm_double.wait_for_requests(2));

  manager.after_turn_tasks->runner.request_stop();  // what the exit asks of every background worker
  ASSERT_TRUE(wait_for_after_turn_updates(manager, infra::deadline_after(std::chrono::seconds(30))));
  const auto events = logged.events("session.mission.progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["status"], "curator_failed");
  EXPECT_EQ(events[0]["reason"], "the application is shutting down");
  EXPECT_EQ(runtime::find_session_state(*manager.sessions, "s1")->mission->progress_revision, 0u);
}

}  // namespace
}  // namespace ostrel::chat
