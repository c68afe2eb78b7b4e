/*
 * Checks which Python runs go ahead as trusted and which need approval, and the proposal that
 * accompanies either answer. The fixture lays out session, skill, workspace and mounted folders
 * under one temporary root; session_run and skill_run turn a script path into a policy input, and
 * record supplies the provenance. The tests pass these to evaluate_python_run_policy and read the
 * variant it returns. Those scripts are paths without files behind them; the inspection test alone
 * writes to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_run_policy.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using runtime::SessionScriptProvenanceKind;
using runtime::SessionScriptProvenanceRecord;

// A session folder, a skill folder and its workspace, and a mounted folder.
class PythonRunPolicyTest : public ::testing::Test {
 protected:
  // The error_code overload keeps a failed removal from throwing out of the test's clean-up.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The blanks around the cwd ref are there to be trimmed: a later test expects "@session" in the
  // proposal. The session folder is the sole allowed root, so a test that places the script
  // elsewhere has to add that root itself.
  PythonRunPolicyInput session_run(const fs::path& script) const {
    return {.session_root = session_,
            .script_ref = "@session/x.py",
            .cwd_ref = " @session ",
            .script_path = script,
            .cwd_path = session_,
            .allowed_roots = {session_}};
  }
  // The session root is named but not allowed, so a script in the session folder but outside the
  // workspace does not count as session scope until a test adds that root. With user_skill false
  // the proposal reports the skill source as "official".
  PythonRunPolicyInput skill_run(const fs::path& script, bool user_skill) const {
    return {.session_root = session_,
            .skill_root = skill_,
            .skill_workspace_root = workspace_,
            .script_ref = "@skillfs:demo/scripts/run.py",
            .cwd_ref = "@skillws:demo",
            .script_path = script,
            .cwd_path = workspace_,
            .allowed_roots = {skill_, workspace_},
            .skill_source = user_skill,
            .is_skill_run = true};
  }
  // The path and hash are fillers. The policy takes the outcome of the hash comparison from
  // provenance_hash_matches, so "h" need not match any content.
  static SessionScriptProvenanceRecord record(SessionScriptProvenanceKind kind, bool untrusted = false) {
    return {.path = "p", .kind = kind, .content_sha256 = "h", .has_untrusted_origin = untrusted};
  }

  // Declared first because the folders below are built from it, and members are initialised in the
  // order of their declaration. Canonical form keeps a symlinked temporary folder from giving two
  // spellings of one path.
  fs::path root_ = fs::canonical(test::make_temp_dir("ostrel-python-policy-"));
  fs::path session_ = root_ / "session";
  fs::path skill_ = root_ / "skills" / "demo";
  // Lies inside the session folder, so a file here fits both the skill workspace and the session;
  // the order in which the policy tries them decides its scope.
  fs::path workspace_ = session_ / "demo";
  fs::path mount_ = root_ / "mounted";
};

// Trust needs three things together in these cases: a location in the session or skill scope, a
// fitting provenance kind, and a matching hash without an untrusted origin. Each case that needs
// approval misses at least one, and its risk sentence says which.
TEST_F(PythonRunPolicyTest, DecidesByLocationAndProvenance) {
  using K = SessionScriptProvenanceKind;
  const std::string scripts_sentence = "Script resolves into the trusted skill scripts directory for this skill run. ";
  struct Case {
    const char* name;
    PythonRunPolicyInput input;
    // Also encodes the expected outcome: a word means a trusted run at low risk, null means
    // approval at high risk.
    const char* reason;  // the trusted reason word, or none
    const char* location;
    std::string risk_reason;
  };
  // Takes the input by value, so a case changes its own copy and leaves the shared helpers'
  // results alone.
  auto with = [](PythonRunPolicyInput input, std::optional<SessionScriptProvenanceRecord> provenance, bool matches) {
    input.provenance = std::move(provenance);
    input.provenance_hash_matches = matches;
    return input;
  };
  const std::string agent_trusted =
      "Script stays inside the trusted session or skill scope and still matches the agent-authored content Ostrel "
      "recorded for this session.";
  // Both the session and the mounted folder are allowed here. The script is still not trusted,
  // even with a matching agent-authored record, because being under an allowed root is weaker than
  // being in the session or skill scope.
  PythonRunPolicyInput mounted = session_run(mount_ / "run.py");
  mounted.allowed_roots.push_back(mount_);
  // Official and agent-authored scripts differ in where they are trusted. An agent-authored one
  // passes anywhere in the session, including a file that is itself named scripts, which counts as
  // session_scope. An official one passes under the skill's scripts folder, but the same record
  // beside that folder leads to approval.
  const std::vector<Case> cases = {
      {"agent-authored in the session", with(session_run(session_ / "a.py"), record(K::agent_authored), true),
       "trusted_agent_authored_script", "session_scope", agent_trusted},
      {"agent-authored in the session's scripts", with(session_run(session_ / "scripts/a.py"), record(K::agent_authored), true),
       "trusted_agent_authored_script", "session_scripts", agent_trusted},
      {"a file named scripts is no scripts folder", with(session_run(session_ / "scripts"), record(K::agent_authored), true),
       "trusted_agent_authored_script", "session_scope", agent_trusted},
      {"edited after it was recorded", with(session_run(session_ / "a.py"), record(K::agent_authored), false), nullptr,
       "session_scope",
       "Script resolves into the trusted session scope for this session run. Its contents no longer match the "
       "recorded script provenance, so Ostrel needs explicit approval."},
      {"agent-authored from user content", with(session_run(session_ / "a.py"), record(K::agent_authored, true), true),
       nullptr, "session_scope",
       "Script resolves into the trusted session scope for this session run. The script was edited by Ostrel, but it "
       "still traces back to user-controlled content, so explicit approval is required."},
      {"an official script under scripts", with(skill_run(skill_ / "scripts/run.py", false), record(K::official_skill_source), true),
       "trusted_official_skill_script", "skill_scripts",
       "Script belongs to an official skill and resolves into the trusted skill scripts directory."},
      {"an official script beside scripts", with(skill_run(skill_ / "run.py", false), record(K::official_skill_source), true),
       nullptr, "skill_scope",
       "Script resolves into the trusted skill scope for this skill run. Ostrel could not verify it as a low-risk "
       "official-skill case, so explicit approval is still required."},
      {"an official script without a record", with(skill_run(skill_ / "scripts/run.py", false), std::nullopt, false),
       nullptr, "skill_scripts",
       scripts_sentence + "It belongs to an official skill, but Ostrel has not yet recorded a matching integrity "
                          "snapshot for this script, so explicit approval is required."},
      {"a user skill's script without a record", with(skill_run(skill_ / "scripts/run.py", true), std::nullopt, false),
       nullptr, "skill_scripts",
       scripts_sentence + "Ostrel cannot verify whether the script was agent-authored or user-supplied, so explicit "
                          "approval is required."},
      {"a user skill's snapshot", with(skill_run(skill_ / "scripts/run.py", true), record(K::user_managed_skill_source), true),
       nullptr, "skill_scripts",
       scripts_sentence + "It comes from a user-managed skill script snapshot, so Ostrel uses Auto Review before running it."},
      {"agent-authored in the skill workspace", with(skill_run(workspace_ / "scripts/w.py", true), record(K::agent_authored), true),
       "trusted_agent_authored_script", "skill_workspace_scripts", agent_trusted},
      {"an upload in the session", with(session_run(session_ / "up.py"), record(K::user_uploaded), true), nullptr,
       "session_scope",
       "Script resolves into the trusted session scope for this session run. It was derived from a user upload, so "
       "Ostrel needs explicit approval."},
      {"a mounted folder", with(mounted, record(K::agent_authored), true), nullptr, "other_allowed_root",
       "Script resolves inside an allowed root but outside the trusted session or skill scope for this session run, "
       "so Ostrel needs explicit approval before running it."},
  };
  for (const Case& c : cases) {
    const auto decision = evaluate_python_run_policy(c.input);
    const Json* proposal = nullptr;
    if (const auto* trusted = std::get_if<PythonRunTrusted>(&decision)) {
      // Has to come before the comparison, which would otherwise read a null pointer as a string
      // when a case that expects approval is trusted.
      ASSERT_TRUE(c.reason) << c.name << ": trusted as " << trusted->reason;
      EXPECT_EQ(trusted->reason, c.reason) << c.name;
      // Points into decision, which lives until the end of this iteration, so the checks below can
      // serve both outcomes.
      proposal = &trusted->proposal;
    } else {
      const auto& asking = std::get<PythonRunNeedsApproval>(decision);
      ASSERT_FALSE(c.reason) << c.name << ": needs approval";
      EXPECT_EQ(asking.title, "Allow Ostrel to run Python script " + c.input.script_path.filename().string() +
                                  " from " + c.input.script_path.string() + "?");
      proposal = &asking.proposal;
    }
    EXPECT_EQ((*proposal)["script_location_scope"], c.location) << c.name;
    // The std::string makes this a comparison of text; two character pointers would be compared by
    // address.
    EXPECT_EQ((*proposal)["script_location_trusted"], std::string(c.location) != "other_allowed_root") << c.name;
    EXPECT_EQ((*proposal)["risk_reason"], c.risk_reason) << c.name;
    EXPECT_EQ((*proposal)["risk_level"], c.reason ? "low" : "high") << c.name;
    // The same number of members is expected for both outcomes, so a member added to or dropped
    // from one of them shows up even where its value is not checked. The next test spells out the
    // 22.
    EXPECT_EQ(proposal->size(), 22u) << c.name;
  }
}

// The one place where the fixed texts of a proposal, such as rollback and safer_alternative, are
// pinned. The comparison covers the whole object, so a changed word or a new member fails here.
TEST_F(PythonRunPolicyTest, TheProposalOfATrustedSkillRunAsAWhole) {
  PythonRunPolicyInput input = skill_run(skill_ / "scripts/run.py", false);
  input.provenance = record(SessionScriptProvenanceKind::official_skill_source);
  input.provenance_hash_matches = true;
  const auto decision = evaluate_python_run_policy(input);
  ASSERT_TRUE(std::holds_alternative<PythonRunTrusted>(decision));
  EXPECT_EQ(std::get<PythonRunTrusted>(decision).proposal,
            (Json{{"action", "run"},
                  {"background", false},
                  {"cwd_path", workspace_.string()},
                  {"cwd_ref", "@skillws:demo"},
                  {"destination_summary", (skill_ / "scripts/run.py").string()},
                  {"operation_class", "script_exec"},
                  {"risk_level", "low"},
                  {"risk_reason", "Script belongs to an official skill and resolves into the trusted skill scripts directory."},
                  {"rollback",
                   "Inspect stdout/stderr and revert any local file changes manually if the script mutated session or "
                   "skill files."},
                  {"run_scope", "skill"},
                  {"runtime_scope", "workspace_process"},
                  {"safer_alternative",
                   "Let Ostrel create a new script under @skillws:<name>/... with files.write so it can record trusted "
                   "provenance for future runs."},
                  {"script_location_scope", "skill_scripts"},
                  {"script_location_trusted", true},
                  {"script_path", (skill_ / "scripts/run.py").string()},
                  {"script_provenance", "official_skill_source"},
                  {"script_provenance_hash_matches", true},
                  {"script_provenance_trusted", true},
                  {"script_provenance_untrusted_origin", false},
                  {"script_ref", "@skillfs:demo/scripts/run.py"},
                  {"skill_source", "official"},
                  {"summary", "Run Python script run.py"}}));

  // Without a record, in session scope and with the cwd padded.
  const auto plain = evaluate_python_run_policy(session_run(session_ / "a.py"));
  // A reference into plain, which therefore has to be a named variable and not a temporary.
  const Json& asked = std::get<PythonRunNeedsApproval>(plain).proposal;
  // A missing record is reported as "unknown" and untrusted, not left out, so the proposal keeps
  // its shape. The skill source is likewise "none" for a session run.
  EXPECT_EQ(asked["script_provenance"], "unknown");
  EXPECT_EQ(asked["script_provenance_trusted"], false);
  EXPECT_EQ(asked["script_provenance_untrusted_origin"], false);
  EXPECT_EQ(asked["skill_source"], "none");
  EXPECT_EQ(asked["cwd_ref"], "@session");
  EXPECT_EQ(asked["run_scope"], "session");
}

TEST_F(PythonRunPolicyTest, ASkillRunLooksAtTheSkillFirstAndRootsCountOnlyWhenAllowed) {
  // A skill run whose script sits in the session folder falls back to the session test.
  PythonRunPolicyInput in_session = skill_run(session_ / "copied.py", false);
  // skill_run allows just the skill and its workspace. Without this line the session folder would
  // not count, and the fallback under test could not give session_scope.
  in_session.allowed_roots.push_back(session_);
  const auto fell_back = evaluate_python_run_policy(in_session);
  EXPECT_EQ(std::get<PythonRunNeedsApproval>(fell_back).proposal["script_location_scope"], "session_scope");
  // The workspace lies in the session folder: a skill run calls it the skill workspace.
  PythonRunPolicyInput workspace_file = skill_run(workspace_ / "w.py", true);
  // Now w.py lies under two allowed roots, the workspace and the session around it. The expected
  // skill_workspace_scope shows that the skill's folders are tried first.
  workspace_file.allowed_roots.push_back(session_);
  EXPECT_EQ(std::get<PythonRunNeedsApproval>(evaluate_python_run_policy(workspace_file)).proposal["script_location_scope"],
            "skill_workspace_scope");
  // A session root that is not an allowed root does not count.
  PythonRunPolicyInput unlisted = session_run(session_ / "a.py");
  // The script lies in the session folder and outside mount_, yet the answer is
  // other_allowed_root. That scope is what remains when no trusted one fits, so by itself it does
  // not prove that the script is under an allowed root.
  unlisted.allowed_roots = {mount_};
  EXPECT_EQ(std::get<PythonRunNeedsApproval>(evaluate_python_run_policy(unlisted)).proposal["script_location_scope"],
            "other_allowed_root");

  // The match goes by whole path components and by case: skills/demo2 is not inside skills/demo
  // although the text starts alike, Scripts is not scripts, and the scripts folder is not inside
  // itself.
  EXPECT_TRUE(path_is_within_scripts_dir(skill_ / "scripts/a/b.py", skill_));
  EXPECT_FALSE(path_is_within_scripts_dir(skill_ / "scripts", skill_));
  EXPECT_FALSE(path_is_within_scripts_dir(skill_ / "Scripts/a.py", skill_));
  EXPECT_FALSE(path_is_within_scripts_dir(root_ / "skills/demo2/scripts/a.py", skill_));
  EXPECT_TRUE(root_is_allowed(skill_, {mount_, skill_}));
  // A root has to be listed itself; lying below a listed root is not enough.
  EXPECT_FALSE(root_is_allowed(skill_ / "scripts", {skill_}));
}

TEST_F(PythonRunPolicyTest, TheScriptNameFallsBackToTheTrimmedRef) {
  EXPECT_EQ(safe_script_name(" @session/x ", session_ / "run.py"), "run.py");
  // The byte 0xff cannot occur in UTF-8, so this file name cannot go into JSON text and the
  // trimmed ref takes its place. The path "/" has no file name at all and ends the same way.
  EXPECT_EQ(safe_script_name(" @session/x ", fs::path("/s/bad\xff.py")), "@session/x");
  EXPECT_EQ(safe_script_name(" @session/x ", fs::path("/")), "@session/x");
  PythonRunPolicyInput odd = session_run(session_ / "bad\xff.py");
  odd.script_ref = "  @session/bad.py ";
  const auto decision = evaluate_python_run_policy(odd);
  const auto& asking = std::get<PythonRunNeedsApproval>(decision);
  EXPECT_EQ(asking.proposal["summary"], "Run Python script @session/bad.py");
  EXPECT_EQ(asking.proposal["script_ref"], "@session/bad.py");
  // The path has no fallback as the name does, so its bad byte becomes U+FFFD, which is the three
  // bytes EF BF BD in UTF-8.
  EXPECT_EQ(asking.proposal["script_path"], (session_ / "bad\xEF\xBF\xBD.py").string());
  // The first 52 characters end just after " fr" and so cover the fallback name but none of the
  // temporary folder's path.
  EXPECT_EQ(asking.title.substr(0, 52), "Allow Ostrel to run Python script @session/bad.py fr");
}

TEST_F(PythonRunPolicyTest, TheInspectionIsAttachedOrItsFailureRecorded) {
  test::write_text(session_ / "job.py", "import os\nprint(os.getcwd())\n");
  const Json base = {{"summary", "Run Python script job.py"}};
  Json inspected = attach_script_inspection_to_python_review_proposal(base, session_ / "job.py");
  ASSERT_TRUE(inspected.contains("script_inspection")) << inspected.dump();
  EXPECT_TRUE(inspected["script_inspection"].is_object());

  // notes.txt does not exist, yet no failure is recorded: a path that is not named like a Python
  // script is passed over before any read. A proposal that is not an object also comes back
  // unchanged, even for a readable script.
  EXPECT_EQ(attach_script_inspection_to_python_review_proposal(base, session_ / "notes.txt"), base);
  EXPECT_EQ(attach_script_inspection_to_python_review_proposal(Json::array(), session_ / "job.py"), Json::array());

  // A folder named like a script cannot be read.
  fs::create_directories(session_ / "dir.py");
  Json folder = attach_script_inspection_to_python_review_proposal(base, session_ / "dir.py");
  ASSERT_TRUE(folder.contains("script_inspection_unavailable")) << folder.dump();
  EXPECT_EQ(folder["script_inspection_unavailable"]["path"], (session_ / "dir.py").string());
  // The wording of the failure is left open; it just may not be empty, since it is what the
  // proposal says in place of an inspection.
  EXPECT_FALSE(folder["script_inspection_unavailable"]["error"].get<std::string>().empty());

  struct Cut {
    std::size_t length;
    std::string stored;
  };
  // The limit of 300 does not count the dots: 400 characters are stored as 300 plus "...", 303 in
  // all, while exactly 300 stay as they are.
  for (const Cut& c : {Cut{400, std::string(300, 'e') + "..."}, Cut{300, std::string(300, 'e')}, Cut{12, "eeeeeeeeeeee"}}) {
    // The outcome of the inspection is passed in, so an error of a chosen length needs no file
    // that fails to read.
    Json cut = attach_python_script_inspection(base, session_ / "job.py",
                                               std::expected<Json, std::string>(std::unexpected(std::string(c.length, 'e'))));
    EXPECT_EQ(cut["script_inspection_unavailable"], (Json{{"error", c.stored}, {"path", (session_ / "job.py").string()}}))
        << c.length;
  }
  // An inspection already in the proposal is replaced by the new one, not merged with it or kept.
  Json replaced = attach_python_script_inspection(Json{{"script_inspection", 1}}, session_ / "job.py",
                                                  std::expected<Json, std::string>(Json{{"language", "python"}}));
  EXPECT_EQ(replaced["script_inspection"], (Json{{"language", "python"}}));
}

}  // namespace
}  // namespace ostrel::tools
