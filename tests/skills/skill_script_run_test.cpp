// What a skill script run is given and what its result carries: the
// environment map, the declared output keys, the run identity with the
// failure a script reports in its own JSON, the load fields on every shape
// of outcome, and the provenance of the skill's Python scripts as the
// session's runtime file holds it after each load.
#include "skills/skill_script_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/path_handles.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class SkillScriptRun : public ::testing::Test {
 protected:
  SkillScriptRun() {
    session.id = "s1";
    session.session_dir = fs::canonical(test::make_temp_dir());
    session.skills.loaded_skills = {"demo"};
    runtime::sync_session_path_handles(session);
    skill.name = "demo";
    skill.path = test::make_temp_dir() / "demo";
  }

  runtime::SessionState session;
  SkillInfo skill;
};

TEST_F(SkillScriptRun, TheEnvironmentNamesTheSkillItsFoldersAndItsOutputs) {
  auto env = build_skill_script_exec_env_map(session, "demo", skill, {});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(*env, (std::map<std::string, std::string>{
                      {"OSTREL_SKILL_NAME", "demo"},
                      {"OSTREL_SKILL_SOURCE_DIR", skill.path.string()},
                      {"OSTREL_SKILL_WORKSPACE_DIR", (session.session_dir / "demo").string()}}));

  env = build_skill_script_exec_env_map(session, "demo", skill, {"@session/out/a.csv", "@skillws:demo/b.txt"});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(*infra::json_parse(env->at("OSTREL_SKILL_OUTPUT_REFS_JSON")),
            Json::array({{{"handle", "@session/out/a.csv"}, {"path", (session.session_dir / "out/a.csv").string()}},
                         {{"handle", "@skillws:demo/b.txt"}, {"path", (session.session_dir / "demo/b.txt").string()}}}));

  // A read-only or unknown destination stops the run before it starts.
  runtime::register_path_handle(session, "@skillfs:demo", {skill.path, runtime::PathHandleKind::skill, true, false});
  EXPECT_FALSE(build_skill_script_exec_env_map(session, "demo", skill, {"@skillfs:demo/x.txt"}));
  EXPECT_FALSE(build_skill_script_exec_env_map(session, "other", skill, {}));
}

TEST_F(SkillScriptRun, OutputKeysComeFromFileStemsAndStayUnique) {
  struct Case {
    std::vector<std::string> refs;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases{
      {{"@session/out/report.csv", "@session/out/report.xlsx", "@session/report.txt"}, {"report", "report_2", "report_3"}},
      {{"@session", "@session/a b.json", "not a handle"}, {"output_1", "a_b", "output_3"}},
      {{"@session/x/", "@session/.env", "@session/report_2.csv", "@session/report.csv", "@session/report.md"},
       {"x", "env", "report_2", "report", "report_3"}},
  };
  for (const Case& c : cases) {
    const Json specs = build_skill_script_output_specs(c.refs);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      keys.push_back(specs[i]["key"].get<std::string>());
      EXPECT_EQ(specs[i]["path_ref"], c.refs[i]);
    }
    EXPECT_EQ(keys, c.keys) << c.refs.front();
  }
  EXPECT_EQ(build_skill_script_output_specs({}), Json::array());
}

TEST_F(SkillScriptRun, ResultsCarryTheRunAndTheFailureTheScriptReports) {
  const std::vector<std::string> args{"--n", "2"};
  const SkillScriptRunIdentity run{.skill_name = "demo",
                                   .script_ref = "@skillfs:demo/scripts/a.js",
                                   .script_id = "a",
                                   .runner = runtime::SkillScriptRunnerKind::node,
                                   .args = args};
  struct Case {
    Json report;
    std::string error;  // "" when not a failure
  };
  const std::vector<Case> cases{
      {{{"success", false}, {"error", "boom\r\nmore"}}, "boom"},
      {{{"success", false}, {"error", "\n  \nlate line\n"}}, "late line"},
      {{{"success", false}, {"error", "  \n "}}, ""},
      {{{"success", false}, {"error", {{"code", 1}}}}, "Script reported semantic failure."},
      {{{"success", false}, {"message", "said so"}}, "said so"},
      {{{"status", "Errored"}, {"hint", "retry with --n 1"}}, "retry with --n 1"},
      {{{"status", " FAILED "}}, "Script reported semantic failure."},
      {{{"error", "only an error"}}, "only an error"},
      // A script that says it failed has failed, whatever its status says.
      {{{"success", false}, {"status", "Completed"}, {"error", "half done"}}, "half done"},
      {{{"success", false}, {"status", "ok"}}, "Script reported semantic failure."},
  };
  for (const Case& c : cases) {
    Json result{{"success", true}, {"status", "ok"}, {"stdout_json", c.report}};
    decorate_skill_run_script_payload(result, run);
    EXPECT_EQ(result["success"], false) << c.report.dump();
    EXPECT_EQ(result["status"], "failed");
    EXPECT_EQ(result["error_code"], "SKILL_SCRIPT_SEMANTIC_FAILURE");
    EXPECT_EQ(result["retry_required"], true);
    EXPECT_EQ(result["script_semantic_status"], "failed");
    EXPECT_EQ(result["error"], c.error.empty() ? Json("") : Json(c.error)) << c.report.dump();
  }
  const std::vector<Json> fine{
      Json{{"success", true}, {"status", "failed"}},
      Json{{"status", "Completed"}},
      Json{{"error", "   "}},
      Json{{"note", "nothing said"}},
      Json::array({1}),
      Json("text"),
  };
  for (const Json& report : fine) {
    Json result{{"success", true}, {"status", "ok"}, {"stdout_json", report}};
    decorate_skill_run_script_payload(result, run);
    EXPECT_EQ(result["success"], true) << report.dump();
    EXPECT_FALSE(result.contains("error_code")) << report.dump();
  }

  Json plain{{"success", true}, {"args", "replaced"}, {"error", "kept"}};
  decorate_skill_run_script_payload(plain, run);
  EXPECT_EQ(plain, (Json{{"success", true},
                         {"error", "kept"},
                         {"skill", "demo"},
                         {"script_ref", "@skillfs:demo/scripts/a.js"},
                         {"script_id", "a"},
                         {"runner", "node"},
                         {"tool_action", "run_script"},
                         {"script_args", {"--n", "2"}},
                         {"args", {"@skillfs:demo/scripts/a.js", "--n", "2"}}}));
  Json not_object = Json::array();
  decorate_skill_run_script_payload(not_object, run);
  EXPECT_EQ(not_object, Json::array());

  EXPECT_EQ(decorate_skill_run_script_error("PLAIN: failure", run), "PLAIN: failure");
  const Json decorated = *infra::json_parse(decorate_skill_run_script_error(
      R"({"success":false,"status":"failed","stdout_json":{"success":false,"error":"bad input"}})", run));
  EXPECT_EQ(decorated["error"], "bad input");
  EXPECT_EQ(decorated["runner"], "node");
}

TEST_F(SkillScriptRun, LoadFieldsAreAttachedToEveryOutcome) {
  const Json load{{"workspace", "@skillws:demo"},
                  {"handles", {{"source", "@skillfs:demo"}}},
                  {"path_handles", Json::array()},
                  {"session_context_policy_updated", false},
                  {"message", "Skill \"demo\" is loaded."},
                  {"content", "not copied"}};
  const Json fields{{"workspace", "@skillws:demo"},
                    {"handles", {{"source", "@skillfs:demo"}}},
                    {"path_handles", Json::array()},
                    {"session_context_policy_updated", false},
                    {"skill_load_message", "Skill \"demo\" is loaded."}};

  auto ok = attach_skill_run_script_load_fields(Json{{"success", true}, {"workspace", "old"}}, load);
  ASSERT_TRUE(ok);
  Json expected = fields;
  expected["success"] = true;
  EXPECT_EQ(*ok, expected);

  auto json_error = attach_skill_run_script_load_fields(std::unexpected(R"({"success":false,"error_code":"X"})"), load);
  ASSERT_FALSE(json_error);
  expected = fields;
  expected["success"] = false;
  expected["error_code"] = "X";
  EXPECT_EQ(*infra::json_parse(json_error.error()), expected);

  auto text_error = attach_skill_run_script_load_fields(std::unexpected("SKILL_SCRIPT_NOT_FOUND: gone"), load);
  ASSERT_FALSE(text_error);
  expected = fields;
  expected.update(Json{{"success", false},
                       {"action", "run_script"},
                       {"status", "failed"},
                       {"tool_action", "run_script"},
                       {"error", "SKILL_SCRIPT_NOT_FOUND: gone"}});
  EXPECT_EQ(*infra::json_parse(text_error.error()), expected);

  Json untouched{{"a", 1}};
  merge_skill_run_script_load_fields(untouched, Json::array());
  EXPECT_EQ(untouched, (Json{{"a", 1}}));
}

std::vector<runtime::SessionScriptProvenanceRecord> saved_provenance(const runtime::SessionState& session) {
  auto saved = runtime::read_session_runtime_state(session.session_dir / "session.runtime.json");
  EXPECT_TRUE(saved) << (saved ? "" : saved.error());
  return saved ? saved->script_provenance : std::vector<runtime::SessionScriptProvenanceRecord>{};
}

TEST_F(SkillScriptRun, AnOfficialSkillsScriptsAreRecordedAfreshAtEachLoad) {
  skill.source = SkillSource::official;
  test::write_text(skill.path / "scripts" / "a.py", "print(1)");
  test::write_text(skill.path / "scripts" / "deep" / "B.PY", "print(2)");
  test::write_text(skill.path / "scripts" / "run.sh", "echo");
  test::write_text(skill.path / "outside.py", "print(3)");
  fs::create_symlink(skill.path / "outside.py", skill.path / "scripts" / "link.py");

  ASSERT_TRUE(sync_loaded_skill_script_provenance(session, skill));
  fs::remove(skill.path / "scripts" / "a.py");
  ASSERT_TRUE(sync_loaded_skill_script_provenance(session, skill));

  const auto records = saved_provenance(session);
  ASSERT_EQ(records.size(), 1u) << "one record per Python file, the deleted one gone, links and shell left out";
  EXPECT_TRUE(records[0].path.ends_with("scripts/deep/B.PY")) << records[0].path;
  EXPECT_EQ(records[0].kind, runtime::SessionScriptProvenanceKind::official_skill_source);
  EXPECT_EQ(records[0].derived_from, skill.path.string());
  EXPECT_FALSE(records[0].has_untrusted_origin);
  EXPECT_FALSE(records[0].source_handle_kind);

  // Without a scripts folder the stale records still go.
  fs::remove_all(skill.path / "scripts");
  ASSERT_TRUE(sync_loaded_skill_script_provenance(session, skill));
  EXPECT_TRUE(saved_provenance(session).empty());
}

TEST_F(SkillScriptRun, AUserSkillKeepsEarlierRecordsAndAddsNewFilesAsUntrusted) {
  test::write_text(skill.path / "scripts" / "mine.py", "print('agent wrote me')");
  ASSERT_TRUE(runtime::upsert_script_provenance_with_origin(
      session, skill.path / "scripts" / "mine.py", runtime::SessionScriptProvenanceKind::agent_authored, std::nullopt,
      std::nullopt, false));
  ASSERT_TRUE(sync_loaded_skill_script_provenance(session, skill));
  test::write_text(skill.path / "scripts" / "new.py", "print('new')");
  ASSERT_TRUE(sync_loaded_skill_script_provenance(session, skill));

  auto records = saved_provenance(session);
  ASSERT_EQ(records.size(), 2u);
  std::ranges::sort(records, {}, &runtime::SessionScriptProvenanceRecord::path);
  EXPECT_EQ(records[0].kind, runtime::SessionScriptProvenanceKind::agent_authored);
  EXPECT_FALSE(records[0].has_untrusted_origin);
  EXPECT_EQ(records[1].kind, runtime::SessionScriptProvenanceKind::user_managed_skill_source);
  EXPECT_TRUE(records[1].has_untrusted_origin);
}

}  // namespace
}  // namespace ostrel::skills
