// The tool-mutation gate: its three request operations over the approval
// round trip (approved, declined, error; the remember choice applied only on
// approval through the approval-response command), the working folder check
// and the declined-approval value.
#include "chat/approvals/approval_gate.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/requests_fixture.hpp"

namespace ostrel::chat {
namespace {

using app::ChatPermissionMode;
using infra::Json;
using Decision = std::expected<bool, std::string>;

// The last member stays empty. The event JSON checked further down then carries only key and
// scope, with no null entry in its place.
const app::ApprovalRememberOption remember_change{"approval.session.change", "session", std::nullopt};

// Each test starts with request r1 running in session s1. A call that asks the user blocks until
// it is answered, so such calls run on a second thread while the test thread plays the user.
class ApprovalGate : public test_support::RequestsTest {
 protected:
  ApprovalGate() { admit("r1", "s1"); }

  // Returns void because ASSERT_TRUE needs that. A failed registration leaves only this helper,
  // before any mode is stored for the request.
  void admit(const std::string& request, const std::string& session,
             ChatPermissionMode mode = ChatPermissionMode::default_permissions,
             std::optional<ScheduledRunIds> run = std::nullopt) {
    ASSERT_TRUE(register_running_request(manager, request, session, std::move(run)));
    remember_request_permission_mode(manager, request, mode);
  }

  // Asks on its own thread with the remember option; waits until the event is out.
  std::future<Decision> ask(std::string call) {
    // Counted before the thread starts. If it were taken later, the new event could already be in
    // the count and the wait below would never see it grow.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    // The call id is captured by value because the thread outlives this function's parameter.
    auto decision = std::async(std::launch::async, [this, call] {
      return request_tool_mutation_approval_with_remember_option(chat_app, manager, "r1", call, "runtime",
                                                                 "Change it?", Json{{"summary", "change"}},
                                                                 remember_change);
    });
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    // A future from std::async blocks in its destructor until the thread ends, so each caller has
    // to answer or stop the request or the test hangs.
    return decision;
  }
};

TEST_F(ApprovalGate, TheUsersAnswerDecidesAndOnlyAnApprovalIsRemembered) {
  // Declined with "remember": not remembered, so the next change asks again.
  auto declined = ask("c1");
  // The last two arguments are the answer and the remember choice. The approval is already pending
  // here because ask() returned only after its event was out.
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1", false, true));
  // A decline is the value false, not an error; an expected that holds an error would not compare
  // equal to false.
  EXPECT_EQ(declined.get(), false);
  EXPECT_FALSE(session_has_remembered_approval(manager, "s1", remember_change.key));

  auto approved = ask("c2");
  // The last event belongs to c2; the one before it came from c1.
  const auto event = events(std::string(app::chat_approval_required_event)).back().payload;
  EXPECT_EQ(event["remember_option"].dump(), R"({"key":"approval.session.change","scope":"session"})");
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c2", true, true));
  EXPECT_EQ(approved.get(), true);
  EXPECT_TRUE(session_has_remembered_approval(manager, "s1", remember_change.key));
  // Keys are compared with case, so the upper-case spelling is a different key.
  EXPECT_FALSE(session_has_remembered_approval(manager, "s1", "APPROVAL.SESSION.CHANGE"));

  // Remembered: approved without asking, by every variant that offers the key.
  EXPECT_EQ(request_tool_mutation_manual_approval_with_remember_option(chat_app, manager, "r1", "c3", "runtime", "?",
                                                                       Json::object(), remember_change),
            true);
  // The two events are those of c1 and c2. The c3 call runs on the test thread, where a question
  // would have had nobody to answer it.
  EXPECT_EQ(events(std::string(app::chat_approval_required_event)).size(), 2u);
}

TEST_F(ApprovalGate, WithoutARememberOptionTheUserIsAlwaysAsked) {
  // The session already holds the key, yet the variant below takes no option and so must still
  // ask.
  remember_session_approval(manager, "s1", remember_change.key);
  auto decision = std::async(std::launch::async, [this] {
    return request_tool_mutation_approval(chat_app, manager, "r1", "c1", "mcp", "Install?", Json{{"summary", "s"}});
  });
  ASSERT_TRUE(eventually([&] { return !events(std::string(app::chat_approval_required_event)).empty(); }));
  EXPECT_FALSE(events(std::string(app::chat_approval_required_event))[0].payload.contains("remember_option"));
  // The remember flag is sent although the event offered no option; the approval still goes
  // through.
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1", true, true));
  EXPECT_EQ(decision.get(), true);
}

TEST_F(ApprovalGate, RoundTripErrorsReachTheCallerUnchanged) {
  auto asked = ask("c1");
  // ask() has seen the event, so the stop reaches an approval that is really waiting.
  stop_chat_impl(manager, "r1");
  EXPECT_EQ(asked.get(), Decision(std::unexpected("E_REQUEST_CANCELLED")));
  // Read after get(), when the asking thread has finished with the map.
  EXPECT_TRUE(manager.pending_approvals->value.empty());
}

TEST_F(ApprovalGate, AnUnattendedScheduledRunFollowsItsModeAndNeverWaits) {
  write_scheduled_run("task-1", "run-1", "running");
  const std::string refused = std::string(unattended_approval_error);
  struct Case {
    ChatPermissionMode mode;
    Decision expected;
  };
  // A refusal is an error with its own text, so a caller can tell it from a user's decline, which
  // would be the value false.
  for (const auto& c : {Case{ChatPermissionMode::default_permissions, std::unexpected(refused)},
                        Case{ChatPermissionMode::auto_review, std::unexpected(refused)},
                        Case{ChatPermissionMode::full_access, true}}) {
    // The request id is the same in each round, which is why the round ends by releasing it before
    // the next registration.
    admit("sr", "scheduled::task-1", c.mode, ScheduledRunIds{"task-1", "run-1"});
    // Called directly on the test thread: if it waited for an answer, the test would never get
    // past this line.
    EXPECT_EQ(request_tool_mutation_approval(chat_app, manager, "sr", "c1", "runtime", "?", Json::object()),
              c.expected);
    EXPECT_EQ(request_tool_mutation_manual_approval_with_remember_option(chat_app, manager, "sr", "c2", "runtime", "?",
                                                                         Json::object(), remember_change),
              c.expected);
    release_running_request(manager, "sr", "scheduled::task-1");
  }
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
}

TEST_F(ApprovalGate, TheWorkingFolderIsMadeOrItsProblemNamed) {
  ASSERT_TRUE(ensure_working_location_selected_for_mutation(manager, "s1", "r1", "c1", "Install Python"));
  EXPECT_TRUE(std::filesystem::is_directory(home.user_data_root() / "sessions" / "s1"));
  // An empty session id is accepted as well.
  ASSERT_TRUE(ensure_working_location_selected_for_mutation(manager, "", "r1", "c1", "Install Python"));

  // A folder the resolver refuses: its own error, not the not-ready text.
  const auto refused = ensure_working_location_selected_for_mutation(manager, "..", "r1", "c1", "Install Python");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("WORKING_LOCATION_NOT_READY"), std::string::npos) << refused.error();

  // Runs the check alone on a folder that nothing creates, and pins the full text with the
  // session, request and tool call ids.
  EXPECT_EQ(check_working_location_ready(home.path() / "gone", "s1", "r1", "c1", "Install Python").error(),
            "WORKING_LOCATION_NOT_READY: Install Python requires a writable session folder for session 's1' "
            "(request='r1', tool_call='c1')");
}

TEST(DeclinedApproval, IsASortedFiveKeyObjectRecognisedOnlyInItsShape) {
  const Json proposal{{"summary", "install"}, {"files", {"a"}}};
  const Json payload = approval_rejected_payload("ensure_python", proposal);
  // Keys come out sorted at both levels: the proposal was built with summary first but prints
  // files first.
  EXPECT_EQ(payload.dump(), R"({"action":"ensure_python","message":"User rejected the proposed mutation.",)"
                            R"("proposal":{"files":["a"],"summary":"install"},"status":"rejected","success":false})");
  Json spaced = payload;
  // Status is matched after trimming and without regard to case; the message below differs only in
  // its outer spaces.
  spaced["status"] = " Rejected ";
  spaced["message"] = "  User rejected the proposed mutation. ";
  EXPECT_TRUE(is_approval_rejected_payload(spaced));
  Json no_success = payload;
  no_success.erase("success");
  // Three near misses: one key short, the right object wrapped in an array, and the right text
  // held as a JSON string.
  for (const Json& other : {no_success, Json::array({payload}), Json(payload.dump())})
    EXPECT_FALSE(is_approval_rejected_payload(other)) << other.dump();
}

TEST(LocalCodeExecutionOption, IsOneSessionWideKey) {
  const auto option = build_local_code_execution_session_remember_option();
  // This writer keeps the order key, scope, family; sorted output would put family first. The
  // family is set here, so it appears.
  EXPECT_EQ(infra::json_dump(infra::write_json(option)),
            R"({"key":"approval.session.local_code_execution","scope":"session","family":"local_code_execution"})");
}

}  // namespace
}  // namespace ostrel::chat
