// The approval road of an exec run in each permission mode: the policy's own
// approval and full access settle it without asking, default_permissions asks
// the user (offering to remember the run's option, which a later run then
// finds), auto_review asks through the review, a scheduled run waits for
// nobody, and a run whose working folder cannot be used asks nothing.
#include "chat/exec/exec_run_gate.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/approvals.hpp"
#include "chat/requests/chat_requests.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace ostrel::chat {
namespace {

using app::ChatPermissionMode;
using infra::Json;
using tools::ExecRunApprovalRequest;
using tools::ExecRunGateOutcome;
using tools::RunApprover;

const app::ApprovalRememberOption run_option{"approval.session.exec.ls", "session", std::string("exec")};

class ExecRunGate : public test_support::RequestsTest {
 protected:
  void admit(const std::string& request, const std::string& session, ChatPermissionMode mode,
             std::optional<ScheduledRunIds> run = std::nullopt) {
    ASSERT_TRUE(register_running_request(manager, request, session, std::move(run)));
    remember_request_permission_mode(manager, request, mode);
  }

  ExecRunApprovalRequest run_request(const std::string& call, bool auto_approve = false) {
    ExecRunApprovalRequest request;
    request.approval_key = tools::exec_run_approval_key(call);
    request.auto_approve = auto_approve;
    request.question = "Run a local command?";
    request.proposal = Json{{"summary", "ls -la"}, {"command", "ls"}};
    request.run_remember_option = run_option;
    request.attach_script_inspection = [this](Json proposal) {
      ++inspections;
      proposal["script_inspection"] = Json{{"scanned", true}};
      return proposal;
    };
    return request;
  }

  ExecRunGateOutcome approve(const std::string& request_id, const std::string& session,
                             const ExecRunApprovalRequest& request) {
    return approve_exec_run(chat_app, manager, session, request_id, "call", request);
  }

  // Runs the road on its own thread and waits until the user is asked.
  std::future<ExecRunGateOutcome> asked(const std::string& request_id, const std::string& session,
                                        ExecRunApprovalRequest request) {
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    auto outcome = std::async(std::launch::async, [=, this] { return approve(request_id, session, request); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    return outcome;
  }

  std::vector<Json> resolutions() {
    std::vector<Json> found;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      if (e.payload["progress"]["type"] == "approval_resolved")
        found.push_back(Json::parse(e.payload["progress"].dump()));
    return found;
  }

  int inspections = 0;
};

TEST_F(ExecRunGate, ThePolicysApprovalAndFullAccessRunWithoutAskingAndReportTheirSource) {
  if (!tools::unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  struct Case {
    ChatPermissionMode mode;
    bool auto_approve;
    std::string source;
    RunApprover approver;  // the system's approvals run confined
  };
  int n = 0;
  for (const auto& c : {Case{ChatPermissionMode::default_permissions, true, "inspect_allowlist", RunApprover::system},
                        Case{ChatPermissionMode::auto_review, true, "inspect_allowlist", RunApprover::system},
                        Case{ChatPermissionMode::full_access, true, "inspect_allowlist", RunApprover::system},
                        Case{ChatPermissionMode::full_access, false, "full_access", RunApprover::user}}) {
    const std::string id = "r" + std::to_string(++n);
    admit(id, "s" + id, c.mode);
    EXPECT_EQ(approve(id, "s" + id, run_request("c" + id, c.auto_approve)), ExecRunGateOutcome(c.approver));
    const auto resolved = resolutions();
    ASSERT_EQ(resolved.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(resolved.back()["toolCallId"], "approval::c" + id + "::exec::run");
    EXPECT_EQ(resolved.back()["result"]["approval_source"], c.source);
    EXPECT_EQ(resolved.back()["result"]["auto_approved"], true);
    release_running_request(manager, id, "s" + id);
  }
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
  // Nothing goes to a review or a person, so no script is inspected.
  EXPECT_EQ(inspections, 0);
}

TEST_F(ExecRunGate, TheUserDecidesAndARememberedRunOptionLaterStandsForThem) {
  admit("r1", "s1", ChatPermissionMode::default_permissions);
  auto declined = asked("r1", "s1", run_request("c1"));
  const auto event = events(std::string(app::chat_approval_required_event)).back().payload;
  EXPECT_EQ(event["tool_name"], "exec");
  EXPECT_EQ(event["tool_call_id"], "c1::exec::run");
  EXPECT_EQ(event["remember_option"]["key"], run_option.key);
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::exec::run", false, false));
  auto refusal = declined.get();
  ASSERT_TRUE(refusal && std::holds_alternative<Json>(*refusal));
  // The rejection carries the proposal that was shown, inspection included.
  EXPECT_EQ(std::get<Json>(*refusal), approval_rejected_payload("run", Json{{"summary", "ls -la"},
                                                             {"command", "ls"},
                                                             {"script_inspection", {{"scanned", true}}}}));

  auto granted = asked("r1", "s1", run_request("c2"));
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c2::exec::run", true, true));
  EXPECT_EQ(granted.get(), ExecRunGateOutcome(RunApprover::user));

  EXPECT_EQ(approve("r1", "s1", run_request("c3")), ExecRunGateOutcome(RunApprover::user));
  EXPECT_EQ(events(std::string(app::chat_approval_required_event)).size(), 2u);
  EXPECT_EQ(resolutions().back()["result"]["approval_source"], "session_memory");

  // A run without a remember option is asked every time and offers nothing to remember.
  auto plain = run_request("c4");
  plain.run_remember_option.reset();
  auto unoffered = asked("r1", "s1", plain);
  EXPECT_FALSE(events(std::string(app::chat_approval_required_event)).back().payload.contains("remember_option"));
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c4::exec::run", true, false));
  EXPECT_EQ(unoffered.get(), ExecRunGateOutcome(RunApprover::user));
}

TEST_F(ExecRunGate, TheLocalCodeOptionIsOfferedOnlyWhenTheInspectionAllowsSessionMemory) {
  // The local-code option may stand in for a person only for a script the
  // inspection clears; until then the user is asked and nothing is offered.
  admit("r1", "s1", ChatPermissionMode::default_permissions);
  remember_session_approval(manager, "s1", "approval.session.local_code_execution");
  auto request = run_request("c1");
  request.run_remember_option = build_local_code_execution_session_remember_option();
  request.auto_review_remember_option = request.run_remember_option;
  auto outcome = asked("r1", "s1", request);
  EXPECT_FALSE(events(std::string(app::chat_approval_required_event)).back().payload.contains("remember_option"));
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::exec::run", true, false));
  EXPECT_EQ(outcome.get(), ExecRunGateOutcome(RunApprover::user));
}

TEST_F(ExecRunGate, AReviewWithoutAVerdictLeavesTheRunToThePerson) {
  admit("r1", "s1", ChatPermissionMode::auto_review);
  auto outcome = asked("r1", "s1", run_request("c1"));
  EXPECT_EQ(events(std::string(app::chat_approval_required_event)).back().payload["proposal"]["script_inspection"],
            infra::OrderedJson({{"scanned", true}}));
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::exec::run", true, false));
  EXPECT_EQ(outcome.get(), ExecRunGateOutcome(RunApprover::user));
  EXPECT_EQ(inspections, 1);
}

TEST_F(ExecRunGate, AScheduledRunWaitsForNobodyAndACancelledOneAsksNothing) {
  write_scheduled_run("task-1", "run-1", "running");
  for (auto mode : {ChatPermissionMode::default_permissions, ChatPermissionMode::auto_review}) {
    admit("sr", "scheduled::task-1", mode, ScheduledRunIds{"task-1", "run-1"});
    EXPECT_EQ(approve("sr", "scheduled::task-1", run_request("c1")),
              ExecRunGateOutcome(std::unexpected(std::string(unattended_approval_error))));
    release_running_request(manager, "sr", "scheduled::task-1");
  }
  admit("r1", "s1", ChatPermissionMode::default_permissions);
  stop_chat_impl(manager, "r1");
  EXPECT_EQ(approve("r1", "s1", run_request("c2")), ExecRunGateOutcome(std::unexpected("E_REQUEST_CANCELLED")));
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
}

TEST_F(ExecRunGate, AnUnusableWorkingFolderEndsTheRunBeforeAnythingIsDecided) {
  admit("r1", "..", ChatPermissionMode::full_access);
  const auto refused = approve("r1", "..", run_request("c1", true));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(resolutions().empty());
}

}  // namespace
}  // namespace ostrel::chat
