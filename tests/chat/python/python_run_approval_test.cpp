// The approval road of a python run in each permission mode, after the run
// policy has decided, with the answers given as the interface gives them
// (`submit_approval_response`); and the loaded skill a script handle names.
#include "chat/python/python_run_approval.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/approvals/approval_gate.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "runtime/path_handles.hpp"
#include "skills/skill_manager.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using app::ChatPermissionMode;
using infra::Json;

// Runs `authorize_python_run` against a real request manager and reads the outcome from its return
// value and from the events it emits. A test admits a request, then either calls `authorize`
// directly when no question is expected, or uses `asked`, answers under the question's key and
// collects the future.
class PythonRunApproval : public test_support::RequestsTest {
 protected:
  // This script only imports `json` and prints, so its scan shows no process start. Tests that
  // need a question overwrite it with the spawning one before they authorize.
  PythonRunApproval() { test::write_text(script_, "import json\nprint(json.dumps({'ok': True}))\n"); }
  // A script whose scan shows a process start, so neither its scan nor a
  // remembered approval stands in for the person.
  void write_spawning_script() { test::write_text(script_, "import subprocess\nsubprocess.run(['ls'])\n"); }

  // The request must be registered before its mode is remembered. Its session is named after it,
  // "r1" giving "s-r1", so requests do not share session approvals. A failed assertion here leaves
  // only this helper, not the test that called it.
  void admit(const std::string& request, ChatPermissionMode mode) {
    ASSERT_TRUE(register_running_request(manager, request, "s-" + request, std::nullopt));
    remember_request_permission_mode(manager, request, mode);
  }

  // Asks the real run policy instead of building a decision by hand. Both variants describe the
  // same script inside the allowed root; only the provenance record and its matching hash make the
  // trusted one differ.
  tools::PythonRunPolicyDecision decision(bool trusted) const {
    tools::PythonRunPolicyInput input{.session_root = session_,
                                      .script_ref = "@session/job.py",
                                      .cwd_ref = "@session",
                                      .script_path = script_,
                                      .cwd_path = session_,
                                      .allowed_roots = {session_}};
    if (trusted) {
      input.provenance = runtime::SessionScriptProvenanceRecord{
          .path = script_.string(), .kind = runtime::SessionScriptProvenanceKind::agent_authored, .content_sha256 = "h"};
      // The match is stated here directly, so the hash text above need not be the script's real
      // one.
      input.provenance_hash_matches = true;
    }
    return tools::evaluate_python_run_policy(input);
  }
  static const Json& proposal_of(const tools::PythonRunPolicyDecision& d) {
    if (const auto* trusted = std::get_if<tools::PythonRunTrusted>(&d)) return trusted->proposal;
    return std::get<tools::PythonRunNeedsApproval>(d).proposal;
  }

  // Rebuilds the session name by the rule `admit` uses, so a request has to be admitted under the
  // same id first.
  PythonRunAuthorization authorize(const std::string& request, const std::string& call, bool trusted) {
    return authorize_python_run(chat_app, manager, "s-" + request, request, call, decision(trusted), script_);
  }
  // Authorization blocks until the question is answered, so it runs on its own thread and this
  // returns once the question is visible. The caller must submit an answer before it drops the
  // future: a future from `std::async` waits for its task when destroyed.
  std::future<PythonRunAuthorization> asked(const std::string& request, const std::string& call, bool trusted) {
    // Counted before the launch, so that a question left from an earlier call in the same test is
    // not taken for the new one.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    // The strings are captured by copy because the task goes on after this function returns, when
    // temporaries passed by the caller are gone.
    auto outcome = std::async(std::launch::async, [=, this] { return authorize(request, call, trusted); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > before; }));
    return outcome;
  }
  // Needs at least one question to have been asked, since it takes the last element without a
  // check; call it after `asked`.
  Json last_question() { return Json::parse(events(std::string(app::chat_approval_required_event)).back().payload.dump()); }

  // Collects the resolved approvals of the whole test so far, not just those of the last call,
  // which is why callers compare a running total or look at the last entry.
  std::vector<Json> resolutions() {
    std::vector<Json> found;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      if (e.payload["progress"]["type"] == "approval_resolved") found.push_back(Json::parse(e.payload["progress"].dump()));
    return found;
  }

  // The canonical form removes symbolic links from the temporary path, so script, working folder
  // and allowed root share one spelling. It must stay declared before `script_`, which is built
  // from it, as members are initialized in that order.
  fs::path session_ = fs::canonical(home.path()) / "session";
  fs::path script_ = session_ / "job.py";
};

TEST_F(PythonRunApproval, AutomaticApprovalsRunWithoutAQuestionAndReportTheirSource) {
  struct Case {
    ChatPermissionMode mode;
    bool trusted;
    std::string source;
    bool inspected;  // the reported proposal carries the script's inspection
    tools::RunApprover approver;  // the system's approvals run confined
  };
  // Two of the cases expect approval by the system, which stands for a confined run, so the test
  // has no meaning on a kernel that cannot confine.
  if (!tools::unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  using tools::RunApprover;
  int n = 0;
  // Trust is looked at before the mode: with full access a trusted script still reports its
  // trusted source and its approver is the user. Without trust the source is "full_access" and the
  // proposal carries no inspection.
  for (const Case& c :
       {Case{ChatPermissionMode::full_access, true, "trusted_agent_authored_script", true, RunApprover::user},
        Case{ChatPermissionMode::default_permissions, true, "trusted_agent_authored_script", true, RunApprover::system},
        Case{ChatPermissionMode::auto_review, true, "trusted_agent_authored_script", true, RunApprover::system},
        Case{ChatPermissionMode::full_access, false, "full_access", false, RunApprover::user}}) {
    const std::string id = "r" + std::to_string(++n);
    admit(id, c.mode);
    EXPECT_EQ(authorize(id, "c" + id, c.trusted), PythonRunAuthorization(c.approver)) << id;
    const auto resolved = resolutions();
    // The list grows over the loop, so a size equal to the case number shows that each
    // authorization reported exactly one resolution.
    ASSERT_EQ(resolved.size(), static_cast<std::size_t>(n));
    // In the first case the id "r1" makes the call "cr1", and the reported id is
    // "approval::cr1::python::run::script".
    EXPECT_EQ(resolved.back()["toolCallId"], "approval::c" + id + "::python::run::script");
    EXPECT_EQ(resolved.back()["result"]["approval_source"], c.source) << id;
    EXPECT_EQ(resolved.back()["result"]["auto_approved"], true);
    EXPECT_EQ(resolved.back()["result"]["proposal"].contains("script_inspection"), c.inspected) << id;
    release_running_request(manager, id, "s-" + id);
  }
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
}

TEST_F(PythonRunApproval, DefaultPermissionsAskTheUserWithThePolicysTitle) {
  write_spawning_script();
  admit("r1", ChatPermissionMode::default_permissions);
  // A remembered local-code approval stands in only for a proposal whose
  // inspection allows session memory; this one does not, so the user is asked.
  remember_session_approval(manager, "s-r1", build_local_code_execution_session_remember_option().key);
  auto declined = asked("r1", "c1", false);
  const Json question = last_question();
  EXPECT_EQ(question["tool_name"], "python");
  // The question's id is the call id with the suffix for this kind of question, and an answer has
  // to be submitted under that same text.
  EXPECT_EQ(question["tool_call_id"], "c1::python::run::script");
  EXPECT_EQ(question["question"], "Allow Ostrel to run Python script job.py from " + script_.string() + "?");
  EXPECT_FALSE(question.contains("remember_option")) << question.dump();
  EXPECT_TRUE(question["proposal"].contains("script_inspection")) << question.dump();
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::python::run::script", false, false));
  auto refusal = declined.get();
  // A person's no is a normal result that holds a payload for the model. The error side of the
  // result is for an authorization that could not be carried out.
  ASSERT_TRUE(refusal && std::holds_alternative<Json>(*refusal)) << (refusal ? "went on" : refusal.error());
  // The refusal carries the very proposal the person was shown, so the two must be built from the
  // same data.
  EXPECT_EQ(std::get<Json>(*refusal), approval_rejected_payload("run", question["proposal"]));

  // The earlier no is not remembered: a new call of the same script in the same request raises a
  // new question, which `asked` waits for.
  auto granted = asked("r1", "c2", false);
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c2::python::run::script", true, false));
  EXPECT_EQ(granted.get(), PythonRunAuthorization(tools::RunApprover::user));
  // Reads through a JSON pointer with a null default, so a resolution that names no source passes
  // the comparison instead of throwing.
  for (const Json& resolved : resolutions())
    EXPECT_NE(resolved.value(Json::json_pointer("/result/approval_source"), Json()), "session_memory") << resolved.dump();
}

TEST_F(PythonRunApproval, AutoReviewAsksThePersonWhenTheReviewReachesNoVerdict) {
  // A clean script would run on its scan alone; this one starts a process.
  write_spawning_script();
  admit("r1", ChatPermissionMode::auto_review);
  auto declined = asked("r1", "c1", false);
  const Json question = last_question();
  EXPECT_EQ(question["question"], "Allow Ostrel to run Python script job.py from " + script_.string() + "?");
  // The process start found by the scan is what lifts the proposal to high risk and keeps it from
  // running on the scan alone.
  EXPECT_EQ(question["proposal"]["risk_level"], "high");
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1::python::run::script", false, false));
  auto refusal = declined.get();
  ASSERT_TRUE(refusal && std::holds_alternative<Json>(*refusal));
  EXPECT_EQ(std::get<Json>(*refusal)["status"], "rejected");
  EXPECT_EQ(std::get<Json>(*refusal)["action"], "run");

  auto granted = asked("r1", "c2", false);
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c2::python::run::script", true, false));
  // A person's yes makes the user the approver in this mode too, as opposed to the system approver
  // of the automatic road.
  EXPECT_EQ(granted.get(), PythonRunAuthorization(tools::RunApprover::user));
}

// Prepares one session with four loaded skills: "demo" is usable, "off" is disabled, "broken" has
// a manifest that does not parse, and "vanished" has no folder at all.
class PythonSkillContext : public test_support::RequestsTest {
 protected:
  void SetUp() override {
    // The outputs mix the accepted shapes: a plain pattern, an object with a name, and an object
    // with only a format. All three count as output patterns later on.
    skill("demo", R"({"outputs": ["reports/*.csv", {"name": "summary.md", "format": "md"}, {"format": "png"}],
                      "runtime": {"python_version": "3.12", "dependencies": ["pandas"]}})");
    skill("off", "{}");
    skill("broken", "{not json");
    auto skills = skills::SkillManager::create();
    ASSERT_TRUE(skills);
    // The manifest of this skill is valid, so the disabled state is the sole reason for its
    // failure.
    ASSERT_TRUE(skills->set_disabled_state("off", true, std::nullopt));
    session.session_dir = fs::canonical(home.path());
    for (const char* name : {"demo", "off", "broken", "vanished"}) session.skills.loaded_skills.insert(name);
    // The folder name "ws-demo" differs from the skill's name, so a test can tell the registered
    // workspace from the fallback, which is named "demo".
    runtime::register_path_handle(session, "@skillws:demo",
                                  {session.session_dir / "ws-demo", runtime::PathHandleKind::skill_workspace, true, true});
  }
  void skill(const std::string& name, const std::string& manifest) {
    const fs::path dir = home.user_data_root() / "skills" / name;
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nBody\n");
    test::write_text(dir / "skill.manifest.json", manifest);
  }
  runtime::SessionState session;
};

TEST_F(PythonSkillContext, ALoadedSkillsHandleGivesItsContext) {
  auto context = resolve_python_skill_context_for_ref(session, "@skillfs:demo/scripts/run.py");
  ASSERT_TRUE(context) << context.error();
  // Two layers are unwrapped here: the outer result tells whether the lookup failed, the inner
  // optional whether the reference names a loaded skill.
  ASSERT_TRUE(*context);
  EXPECT_EQ((*context)->skill_name, "demo");
  EXPECT_EQ((*context)->skill_info_name, "demo");
  EXPECT_EQ((*context)->skill_root, home.user_data_root() / "skills" / "demo");
  EXPECT_TRUE((*context)->is_user_skill);
  EXPECT_EQ((*context)->workspace_dir, session.session_dir / "ws-demo");
  ASSERT_TRUE((*context)->manifest);
  EXPECT_EQ((*context)->manifest->python_version, "3.12");
  EXPECT_EQ((*context)->manifest->dependencies, std::vector<std::string>{"pandas"});
  EXPECT_EQ((*context)->manifest->output_patterns.size(), 3u);

  // Without its workspace handle the workspace is the session folder's skill folder.
  session.path_handles.erase("@skillws:demo");
  // The spaces around the reference are trimmed. The skill is found from the name in the text and
  // the loaded list, so the lookup works although its handle was just erased.
  auto unregistered = resolve_python_skill_context_for_ref(session, " @skillws:demo/x.py ");
  ASSERT_TRUE(unregistered && *unregistered);
  EXPECT_EQ((*unregistered)->workspace_dir, session.session_dir / "demo");
}

TEST_F(PythonSkillContext, OtherHandlesGiveNoContextAndLostSkillsFail) {
  // None of these names a loaded skill: the name is empty or blank, the prefix is another one or
  // in capitals, the skill is not loaded, or there is no handle. Each is a success without a
  // context, so such a script is treated as an ordinary one.
  for (const char* ref : {"@skillfs:/x.py", "@skillfs:  /x.py", "@session/x.py", "@skillfs:other/x.py",
                          "@SKILLFS:demo/x.py", "plain.py"}) {
    auto context = resolve_python_skill_context_for_ref(session, ref);
    ASSERT_TRUE(context) << ref << ": " << context.error();
    EXPECT_FALSE(*context) << ref;
  }
  struct Case {
    const char* ref;
    std::string error_start;
  };
  // Once the name is on the loaded list, a skill that cannot be used is an error and not a missing
  // context. Only the start is compared, since details may follow the code.
  for (const Case& c : {Case{"@skillfs:vanished/x.py", "SKILL_NOT_FOUND: 'vanished'"},
                        Case{"@skillws:off/x.py", "SKILL_DISABLED: 'off'"},
                        Case{"@skillfs:broken/x.py", "SKILL_MANIFEST_INVALID: "}}) {
    auto context = resolve_python_skill_context_for_ref(session, c.ref);
    ASSERT_FALSE(context) << c.ref;
    EXPECT_TRUE(context.error().starts_with(c.error_start)) << context.error();
  }
}

}  // namespace
}  // namespace ostrel::chat
