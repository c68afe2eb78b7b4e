// The approval gate: decisions made without the user, the user's decision
// and every other end of the wait, with the progress items each reports.
#include "chat/requests/approvals.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "requests_fixture.hpp"

namespace ostrel::chat {
namespace {

using app::ChatPermissionMode;
using infra::Json;
using Decision = std::expected<bool, std::string>;

const app::ApprovalRememberOption remember_code{"approval.session.local_code_execution", "session",
                                               "local_code_execution"};

// Admits r1 in session s1 up front, so a test can ask at once. The outcome is checked twice: as
// the returned decision and as the last "approval_resolved" item among the recorded events.
class Approvals : public test_support::RequestsTest {
 protected:
  Approvals() { admit("r1", "s1"); }

  // The mode is stored after the request is registered. A failed ASSERT returns from admit only,
  // so the calling test goes on, with no mode stored for that request.
  void admit(const std::string& request, const std::string& session,
             ChatPermissionMode mode = ChatPermissionMode::default_permissions,
             std::optional<ScheduledRunIds> run = std::nullopt) {
    ASSERT_TRUE(register_running_request(manager, request, session, std::move(run)));
    remember_request_permission_mode(manager, request, mode);
  }

  // "Run this?" is the text put to the user, while the resolved item takes its question from the
  // proposal's summary, "run a script".
  ApprovalRequest request(std::string_view request_id = "r1", std::string_view call = "c1") {
    return {request_id, call, "exec", "Run this?", Json{{"summary", "run a script"}, {"action", "run"}},
            remember_code};
  }
  // Asks on its own thread; waits until "chat:approval_required" is out.
  std::future<Decision> ask(ApprovalRequest asked) {
    // Counted before the thread starts, so a question left from an earlier ask cannot end the
    // wait: with one event already seen, it takes a second.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    // The call blocks until a decision or another end of the wait, so it needs a thread of its
    // own. asked is copied because that thread outlives the parameter.
    auto decision = std::async(std::launch::async, [this, asked] { return request_approval_response(chat_app, manager, asked); });
    // Tests submit as soon as ask returns, so they rely on the approval being open by the time the
    // event goes out.
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    return decision;
  }
  std::expected<void, std::string> submit(bool approved, bool remember = false, std::string call = "c1") {
    return submit_approval_response_impl(manager, std::string("r1"), call, approved, remember);
  }
  // The "result" of the last "approval_resolved" item.
  infra::OrderedJson last_resolution() {
    infra::OrderedJson last;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      if (e.payload["progress"]["type"] == "approval_resolved") last = e.payload["progress"];
    return last;
  }
  std::size_t resolutions() {
    std::size_t count = 0;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      count += e.payload["progress"]["type"] == "approval_resolved";
    return count;
  }
};

TEST_F(Approvals, FullAccessApprovesWithoutAskingAnyone) {
  admit("full", "s-full", ChatPermissionMode::full_access);
  EXPECT_EQ(request_approval_response(chat_app, manager, request("full")), true);
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
  const auto item = last_resolution();
  // The timestamp is copied from the item because it changes with each run. Comparing dumps of
  // ordered JSON checks the order of the members too, not just their values.
  EXPECT_EQ(item.dump(),
            infra::OrderedJson::parse(R"({"type":"approval_resolved","toolName":"approval","status":"completed",
              "args":{"question":"run a script","tool_name":"exec"},
              "result":{"approval_source":"full_access","approved":true,"auto_approved":true,
                        "proposal":{"action":"run","summary":"run a script"}},
              "toolCallId":"approval::c1","timestamp":)" + std::to_string(item["timestamp"].get<std::uint64_t>()) + "}")
                .dump());
}

TEST_F(Approvals, AVerifiedScheduledRunFollowsItsOwnModeAndNeverWaits) {
  write_scheduled_run("task-1", "run-1", "running");
  struct Case {
    ChatPermissionMode mode;
    Decision expected;
    std::string status;
    std::string source;
  };
  const std::string refused = "needs approval; nobody can give it during an unattended scheduled run";
  const std::vector<Case> cases = {
      {ChatPermissionMode::full_access, true, "completed", "full_access"},
      // The review gives no verdict yet: that asks, and nobody can answer.
      {ChatPermissionMode::auto_review, std::unexpected(refused), "failed", ""},
      {ChatPermissionMode::default_permissions, std::unexpected(refused), "failed", ""},
  };
  for (const auto& c : cases) {
    admit("sr", "scheduled::task-1", c.mode, ScheduledRunIds{"task-1", "run-1"});
    EXPECT_EQ(request_approval_response(chat_app, manager, request("sr")), c.expected);
    const auto item = last_resolution();
    EXPECT_EQ(item["status"], c.status);
    // A refusal has no approval_source, and value() turns the missing member into the empty string
    // those cases expect.
    EXPECT_EQ(item["result"].value("approval_source", ""), c.source);
    if (!c.expected) {
      EXPECT_EQ(item["result"]["error"], refused);
    }
    // The cases share one request id and one session id, so each must be released before the next
    // registers them with its own mode.
    release_running_request(manager, "sr", "scheduled::task-1");
  }
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
  EXPECT_TRUE(manager.pending_approvals->value.empty());
}

TEST_F(Approvals, TheUsersDecisionIsReportedAndARememberedOneApprovesLaterAsks) {
  auto first = ask(request());
  const auto required = events(std::string(app::chat_approval_required_event)).back().payload;
  EXPECT_EQ(required.dump(),
            R"({"request_id":"r1","tool_call_id":"c1","tool_name":"exec","question":"Run this?",)"
            R"("proposal":{"action":"run","summary":"run a script"},)"
            R"("remember_option":{"key":"approval.session.local_code_execution","scope":"session",)"
            R"("family":"local_code_execution"}})");
  ASSERT_TRUE(submit(true, /*remember=*/true));
  // The resolved item is out and the pending entry gone before the call returns, so after get()
  // the checks below need no polling.
  EXPECT_EQ(first.get(), true);
  EXPECT_EQ(last_resolution()["status"], "completed");
  EXPECT_FALSE(last_resolution()["result"].contains("auto_approved"));
  EXPECT_TRUE(manager.pending_approvals->value.empty() && manager.pending_approval_payloads->value.empty());

  // Any tool of the session with that key: approved from memory.
  auto later = request("r1", "c2");
  later.tool_name = "python";
  EXPECT_EQ(request_approval_response(chat_app, manager, later), true);
  EXPECT_EQ(last_resolution()["result"]["approval_source"], "session_memory");
  EXPECT_EQ(events(std::string(app::chat_approval_required_event)).size(), 1u);
}

// A denial is an ordinary value, false, not an error: the submit succeeds and the wait ends
// normally. The remember flag counts only with an approval.
TEST_F(Approvals, ADeniedApprovalIsNotRemembered) {
  auto first = ask(request());
  ASSERT_TRUE(submit(false, /*remember=*/true));
  EXPECT_EQ(first.get(), false);
  EXPECT_FALSE(session_has_remembered_approval(manager, "s1", remember_code.key));
  EXPECT_EQ(last_resolution()["result"]["approved"], false);
}

TEST_F(Approvals, RememberingForARequestWithoutSessionFailsAndLeavesTheApprovalOpen) {
  auto asked = ask(request());
  {
    // Drops only the link from r1 to its session and leaves the wait itself alone. The braces end
    // the lock before submit has to look up the session.
    std::lock_guard lock(manager.running_registry->mutex);
    manager.running_registry->value.session_by_request.erase("r1");
  }
  EXPECT_EQ(submit(true, true).error(), "No active session found for approval request r1");
  EXPECT_EQ(manager.pending_approvals->value.size(), 1u);
  // Without remember no session is needed, so the same open approval can still be answered.
  ASSERT_TRUE(submit(true, false));
  EXPECT_EQ(asked.get(), true);
}

TEST_F(Approvals, EveryOtherEndOfTheWaitIsAnErrorWithItsStatus) {
  struct Case {
    std::string what;
    std::function<void()> end;
    std::string error;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"stopped", [&] { stop_chat_impl(manager, "r1"); }, "E_REQUEST_CANCELLED", "stopped"},
      {"released", [&] { release_running_request(manager, "r1", "s1"); }, "Approval cancelled", "stopped"},
      {"timed out", [&] { home.set_env("OSTREL_TEST_TIME_SCALE", "0.0002"); }, "Approval timed out", "failed"},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh r1: the fixture has already admitted it, and a stop mark kept from
    // the first case would end the next ask before its question. After the "released" case this
    // releases r1 a second time.
    release_running_request(manager, "r1", "s1");
    admit("r1", "s1");
    // The shortened time must be in place before the wait begins, while a stop or release has to
    // hit a wait already open. This case stands last, so the scale does not reach the others.
    if (c.what == "timed out") c.end();
    auto asked = ask(request());
    if (c.what != "timed out") c.end();
    EXPECT_EQ(asked.get(), Decision(std::unexpected(c.error))) << c.what;
    const auto item = last_resolution();
    EXPECT_EQ(item["status"], c.status) << c.what;
    EXPECT_EQ(item["result"]["error"], c.error) << c.what;
    EXPECT_TRUE(manager.pending_approvals->value.empty() && manager.pending_approval_payloads->value.empty());
  }
  // A decision after the wait ended finds nothing.
  EXPECT_EQ(submit(true).error(), "No pending approval for request r1 tool_call_id c1");
  EXPECT_EQ(submit_approval_response_impl(manager, std::nullopt, "c1", true, false).error(), "request_id is required");
}

TEST_F(Approvals, AStoppedRequestIsNotAskedAndReportsNothing) {
  stop_chat_impl(manager, "r1");
  // The stop mark is already set, so the call returns at once and needs no thread. events()
  // without a name takes in all events, so neither a question nor a resolved item was sent.
  EXPECT_EQ(request_approval_response(chat_app, manager, request()), Decision(std::unexpected("E_REQUEST_CANCELLED")));
  EXPECT_TRUE(events().empty());
}

TEST_F(Approvals, AutoReviewWithoutVerdictAsksWithoutTheRememberOption) {
  admit("ar", "s-ar", ChatPermissionMode::auto_review);
  // The key is remembered here, yet the ask below still goes to the user: under auto_review
  // session memory does not stand in for the verdict.
  remember_session_approval(manager, "s-ar", remember_code.key);
  auto asked = request("ar");
  // Capturing by reference holds because decision is declared after asked: the destructor of a
  // std::async future waits for its thread, so asked outlives it even if an assertion returns
  // early.
  auto decision = std::async(std::launch::async, [&] { return request_approval_response(chat_app, manager, asked); });
  ASSERT_TRUE(eventually([&] { return !events(std::string(app::chat_approval_required_event)).empty(); }));
  EXPECT_FALSE(events(std::string(app::chat_approval_required_event))[0].payload.contains("remember_option"));
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("ar"), "c1", true, false));
  EXPECT_EQ(decision.get(), true);

  // The manual variant skips the review: the remembered key approves.
  EXPECT_EQ(request_approval_response_internal(chat_app, manager, request("ar", "c2"), false), true);
  EXPECT_EQ(last_resolution()["result"]["approval_source"], "session_memory");
}

TEST(ApprovalItems, ResolvedItemsFollowTheirInputs) {
  infra::EventEmitter emitter;
  ChatApp app{emitter};
  std::vector<infra::OrderedJson> items;
  emitter.listen(std::string(app::chat_progress_event),
                 [&](const infra::OrderedJson& payload) { items.push_back(payload["progress"]); });
  // No summary: the question is the empty text; a blank error and source are left out.
  emit_approval_resolution_progress(app, "r1", "c1", "exec", Json{{"action", "x"}},
                                    {.approved = true, .auto_approved = true, .source = " ", .status = "completed",
                                     .error = "  "});
  emit_approval_failed_progress(app, "r1", "c1", "exec", Json::object(), "Approval cancelled");
  // The status depends on the exact error text: "Approval cancelled" gives "stopped", but a longer
  // text that merely starts with E_REQUEST_CANCELLED gives "failed".
  emit_approval_failed_progress(app, "r1", "c1", "exec", Json::object(), "E_REQUEST_CANCELLED: more");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["args"].dump(), R"({"question":"","tool_name":"exec"})");
  EXPECT_EQ(items[0]["result"].dump(), R"({"approved":true,"auto_approved":true,"proposal":{"action":"x"}})");
  EXPECT_EQ(items[1]["status"], "stopped");
  EXPECT_EQ(items[1]["result"].dump(), R"({"approved":false,"error":"Approval cancelled","proposal":{}})");
  EXPECT_EQ(items[2]["status"], "failed");
}

TEST(ApprovalItems, TheGuardrailActionFallsBackToTheToolName) {
  // The action wins if it is a string with more than blanks, then the tool name, then the fixed
  // word "tool". The chosen text is trimmed, so " run " gives "run".
  EXPECT_EQ(guardrail_action_for_approval(" exec ", Json{{"action", " run "}}), "run");
  EXPECT_EQ(guardrail_action_for_approval(" exec ", Json{{"action", "  "}}), "exec");
  EXPECT_EQ(guardrail_action_for_approval(" exec ", Json{{"action", 3}}), "exec");
  EXPECT_EQ(guardrail_action_for_approval("  ", Json::array()), "tool");
}

TEST_F(Approvals, RememberedKeysAreTrimmedAndKeptPerSession) {
  // Both parts are trimmed before storing, so this lands as "k" under "s1". The blank key that
  // follows is dropped, which leaves one entry in the set.
  remember_session_approval(manager, " s1 ", " k ");
  remember_session_approval(manager, "s1", "  ");
  EXPECT_TRUE(session_has_remembered_approval(manager, "s1", "k"));
  EXPECT_FALSE(session_has_remembered_approval(manager, "s2", "k"));
  EXPECT_FALSE(session_has_remembered_approval(manager, "s1", " "));
  EXPECT_EQ(manager.session_approvals->value.at("s1"), (std::set<std::string>{"k"}));
}

}  // namespace
}  // namespace ostrel::chat
