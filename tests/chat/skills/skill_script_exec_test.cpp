// A skill's Node script started through the exec tool with the skill's
// environment map: it sees its OSTREL_SKILL_* variables, writes its declared
// output where the map says, and its decorated result names the run and
// carries the load fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/path_handles.hpp"
#include "skills/skill_registry_handles.hpp"
#include "skills/skill_script_run.hpp"
#include "skills/skill_script_selection.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/exec/tool_exec.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr const char* kReportScript = R"(const fs = require("fs");
const outputs = JSON.parse(process.env.OSTREL_SKILL_OUTPUT_REFS_JSON || "[]");
for (const out of outputs) fs.writeFileSync(out.path, "written by " + process.env.OSTREL_SKILL_NAME);
const seen = {};
for (const [k, v] of Object.entries(process.env)) if (k.startsWith("OSTREL_SKILL_")) seen[k] = v;
console.log(JSON.stringify({ success: process.argv[2] !== "--fail", error: "boom\nmore", seen, cwd: process.cwd() }));
)";

TEST(SkillScriptExec, ANodeScriptRunsWithItsEnvironmentAndItsResultIsDecorated) {
  test::TempHome home;
  const fs::path session_dir = home.user_data_root() / "sessions" / "s1";
  fs::create_directories(session_dir / "out");
  runtime::SessionState session;
  session.id = "s1";
  session.session_dir = fs::canonical(session_dir);
  session.skills.loaded_skills = {"demo"};
  runtime::sync_session_path_handles(session);

  skills::SkillInfo skill{.name = "demo", .path = home.user_data_root() / "skills" / "demo"};
  test::write_text(skill.path / "scripts" / "report.js", kReportScript);
  skills::register_loaded_skill_runtime_handles(session, "demo", skill.path);

  const std::vector<std::string> output_refs{"@session/out/result.txt"};
  auto selected = skills::resolve_skill_script_selection("demo", skill.path, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(selected) << selected.error();
  auto env = skills::build_skill_script_exec_env_map(session, "demo", skill, output_refs);
  ASSERT_TRUE(env) << env.error();

  tools::ExecRuntimeState processes;
  const auto run = [&](const std::vector<std::string>& script_args) {
    Json args = Json::array({(skill.path / selected->relative_path).string()});
    for (const auto& arg : script_args) args.push_back(arg);
    const Json input{{"action", "run"},       {"command", "node"},           {"args", args},
                     {"cwd_ref", "@skillws:demo"}, {"env", *env},           {"background", false},
                     {"output_refs", output_refs}};
    return tools::tool_exec(input, tools::ExecCallContext{.processes = processes,
                                                          .session = session,
                                                          .session_id = "s1",
                                                          .request_id = "r1",
                                                          .tool_call_id = "c1::skills::run_script",
                                                          .approve_run = [](const auto&) -> tools::ExecRunGateOutcome { return tools::RunApprover::user; },
                                                          .stop = {}});
  };
  const Json load{{"workspace", "@skillws:demo"}, {"handles", {{"source", "@skillfs:demo"}}},
                  {"message", "Skill \"demo\" is loaded."}};

  const std::vector<std::string> no_args;
  const skills::SkillScriptRunIdentity identity{.skill_name = "demo",
                                                .script_ref = selected->script_ref,
                                                .script_id = selected->script_id,
                                                .runner = runtime::SkillScriptRunnerKind::node,
                                                .args = no_args};
  auto ran = run(no_args);
  ASSERT_TRUE(ran) << ran.error();
  skills::decorate_skill_run_script_payload(*ran, identity);
  auto attached = skills::attach_skill_run_script_load_fields(std::move(*ran), load);
  ASSERT_TRUE(attached) << attached.error();
  const Json& result = *attached;
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["stdout_json"]["seen"],
            (Json{{"OSTREL_SKILL_NAME", "demo"},
                  {"OSTREL_SKILL_SOURCE_DIR", skill.path.string()},
                  {"OSTREL_SKILL_WORKSPACE_DIR", (session.session_dir / "demo").string()},
                  {"OSTREL_SKILL_OUTPUT_REFS_JSON", env->at("OSTREL_SKILL_OUTPUT_REFS_JSON")}}));
  EXPECT_EQ(result["stdout_json"]["cwd"], (session.session_dir / "demo").string());
  EXPECT_EQ(test::read_text(session.session_dir / "out" / "result.txt"), "written by demo");
  EXPECT_EQ(result["skill"], "demo");
  EXPECT_EQ(result["script_ref"], "@skillfs:demo/scripts/report.js");
  EXPECT_EQ(result["script_id"], "report");
  EXPECT_EQ(result["runner"], "node");
  EXPECT_EQ(result["args"], Json::array({"@skillfs:demo/scripts/report.js"}));
  EXPECT_EQ(result["workspace"], "@skillws:demo");
  EXPECT_EQ(result["skill_load_message"], "Skill \"demo\" is loaded.");

  // The script exits 0 but says it failed: the result is a failure with its own text.
  const std::vector<std::string> fail_args{"--fail"};
  const skills::SkillScriptRunIdentity failing{.skill_name = "demo",
                                               .script_ref = selected->script_ref,
                                               .script_id = selected->script_id,
                                               .runner = runtime::SkillScriptRunnerKind::node,
                                               .args = fail_args};
  auto reported = run(fail_args);
  ASSERT_TRUE(reported) << reported.error();
  skills::decorate_skill_run_script_payload(*reported, failing);
  EXPECT_EQ((*reported)["success"], false);
  EXPECT_EQ((*reported)["error_code"], "SKILL_SCRIPT_SEMANTIC_FAILURE");
  EXPECT_EQ((*reported)["error"], "boom");
  EXPECT_EQ((*reported)["script_args"], Json::array({"--fail"}));
}

}  // namespace
}  // namespace ostrel::chat
