// Which script a run_script call selects (or the exact refusal), how the
// model's argument texts become structured python arguments, and the list
// field repair of the tool's input.
#include "skills/skill_script_selection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/path_handles.hpp"
#include "skills/skills_input.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

const SkillScriptRequestEcho echo{
    .args = {"--x"}, .cwd_ref = "@session", .output_refs = {"@session/o.csv"}, .timeout_sec = 30};

std::string outcome(const std::expected<ResolvedSkillScriptSelection, std::string>& selected) {
  if (!selected) {
    auto parsed = infra::json_parse(selected.error());
    if (parsed && parsed->is_object()) return (*parsed)["error_code"].get<std::string>();
    return selected.error();
  }
  return selected->script_id + " " + selected->script_ref + " " + selected->relative_path.string();
}

TEST(SkillScriptSelection, ChoosesByIdThenReferenceThenTheOnlyScript) {
  const fs::path two = test::make_temp_dir();
  test::write_text(two / "scripts" / "a.py", "");
  test::write_text(two / "scripts" / "report" / "build.js", "");
  test::write_text(two / "scripts" / "tool.sh", "");
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> ref;
    std::string expected;
  };
  const std::string a = "a @skillfs:demo/scripts/a.py scripts/a.py";
  const std::string only_scripts = "SKILL_SCRIPT_REF_INVALID: run_script only executes bundled files under scripts/.";
  const std::vector<Case> cases{
      {" a ", std::nullopt, a},
      {"a", "@skillfs:other/scripts/x.py", a},  // the id wins, the reference is not examined
      {"  ", "scripts/a.py", a},
      {std::nullopt, "@skillfs:demo/scripts/a.py", a},
      {std::nullopt, "/scripts/a.py", a},
      {std::nullopt, "scripts/./a.py", a},
      {std::nullopt, "scripts//a.py", a},
      {std::nullopt, "scripts/report/build.js", "report_build @skillfs:demo/scripts/report/build.js scripts/report/build.js"},
      {std::nullopt, "scripts/tool.sh", "tool @skillfs:demo/scripts/tool.sh scripts/tool.sh"},
      {std::nullopt, "scripts/missing.py", "missing @skillfs:demo/scripts/missing.py scripts/missing.py"},
      {"nope", std::nullopt, "SKILL_SCRIPT_SELECTION_INVALID"},
      {std::nullopt, std::nullopt, "SKILL_SCRIPT_SELECTION_REQUIRED"},
      {std::nullopt, "@skillfs:demo",
       "SKILL_SCRIPT_REF_SKILL_MISMATCH: script_ref '@skillfs:demo' does not belong to skill 'demo'"},
      {std::nullopt, "@skillfs:other/scripts/a.py",
       "SKILL_SCRIPT_REF_SKILL_MISMATCH: script_ref '@skillfs:other/scripts/a.py' does not belong to skill 'demo'"},
      {std::nullopt, "@SKILLFS:demo/scripts/a.py",
       "SKILL_SCRIPT_REF_INVALID: run_script expects @skillfs:<name>/scripts/... or scripts/..."},
      {std::nullopt, "@session/x.py",
       "SKILL_SCRIPT_REF_INVALID: run_script expects @skillfs:<name>/scripts/... or scripts/..."},
      {std::nullopt, "@skillfs:demo/", "SKILL_SCRIPT_REF_REQUIRED: run_script requires script_ref"},
      {std::nullopt, "///", "SKILL_SCRIPT_REF_REQUIRED: run_script requires script_ref"},
      {std::nullopt, "scripts", only_scripts},
      {std::nullopt, "references/x.py", only_scripts},
      {std::nullopt, "Scripts/x.py", only_scripts},
      {std::nullopt, "scripts/../SKILL.md",
       "SKILL_SCRIPT_REF_INVALID: script_ref must not contain traversal or absolute path components"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(resolve_skill_script_selection("demo", two, c.id, c.ref, echo)), c.expected)
        << c.id.value_or("-") << " " << c.ref.value_or("-");
  }
}

TEST(SkillScriptSelection, SelectionFailuresListTheValidScriptsAndRepeatTheRequest) {
  const fs::path two = test::make_temp_dir();
  test::write_text(two / "scripts" / "a.py", "");
  test::write_text(two / "scripts" / "b.js", "");
  auto required = resolve_skill_script_selection("demo", two, std::nullopt, std::nullopt, echo);
  ASSERT_FALSE(required);
  const Json error = *infra::json_parse(required.error());
  EXPECT_EQ(error["message"],
            "run_script requires script_id or script_ref for skill 'demo' because 2 runnable scripts are available");
  EXPECT_EQ(error["error"], error["message"]);
  EXPECT_EQ(error["success"], false);
  EXPECT_EQ(error["status"], "failed");
  EXPECT_EQ(error["tool_action"], "run_script");
  EXPECT_EQ(error["selection_error"], true);
  EXPECT_EQ(error["requested_script_id"], nullptr);
  EXPECT_EQ(error["resolved_path"], nullptr);
  EXPECT_EQ(error["suppress_source"], true);
  EXPECT_EQ(error["valid_scripts"],
            (Json::array({{{"script_id", "a"}, {"script_ref", "@skillfs:demo/scripts/a.py"}, {"runner", "python"}},
                          {{"script_id", "b"}, {"script_ref", "@skillfs:demo/scripts/b.js"}, {"runner", "node"}}})));
  EXPECT_EQ(error["retry_input"], (Json{{"action", "run_script"}, {"name", "demo"}, {"args", {"--x"}},
                                       {"cwd_ref", "@session"}, {"output_refs", {"@session/o.csv"}},
                                       {"timeout_sec", 30}}));

  const fs::path none = test::make_temp_dir();
  EXPECT_NE(resolve_skill_script_selection("demo", none, std::nullopt, std::nullopt, echo).error().find(
                "because 0 runnable scripts"),
            std::string::npos);

  // With one script, an unknown id gets a retry naming the one that exists.
  const fs::path one = test::make_temp_dir();
  test::write_text(one / "scripts" / "only.js", "");
  EXPECT_EQ(outcome(resolve_skill_script_selection("demo", one, std::nullopt, std::nullopt, echo)),
            "only @skillfs:demo/scripts/only.js scripts/only.js");
  auto unknown = resolve_skill_script_selection("demo", one, " nope ", "scripts/x.py", echo);
  ASSERT_FALSE(unknown);
  const Json invalid = *infra::json_parse(unknown.error());
  EXPECT_EQ(invalid["message"], "Unknown script_id 'nope' for skill 'demo'");
  EXPECT_EQ(invalid["requested_script_id"], "nope");
  EXPECT_EQ(invalid["requested_script_ref"], "scripts/x.py");
  EXPECT_EQ(invalid["retry_input"],
            (Json{{"action", "run_script"}, {"name", "demo"}, {"args", {"--x"}}, {"cwd_ref", "@session"},
                  {"output_refs", {"@session/o.csv"}}, {"script_id", "only"},
                  {"script_ref", "@skillfs:demo/scripts/only.js"}, {"timeout_sec", 30}}));
  // Blank or missing parts of the request are left out of the retry.
  auto bare = resolve_skill_script_selection("demo", one, "nope", std::nullopt, {.cwd_ref = "  "});
  EXPECT_EQ((*infra::json_parse(bare.error()))["retry_input"],
            (Json{{"action", "run_script"}, {"name", "demo"}, {"script_id", "only"},
                  {"script_ref", "@skillfs:demo/scripts/only.js"}}));
}

TEST(SkillScriptArguments, TextsBecomeStructuredArgumentsWithTheirIntent) {
  runtime::SessionState session;
  session.session_dir = test::make_temp_dir();
  runtime::sync_session_path_handles(session);
  const auto texts_to_args = [&](const std::vector<std::string>& texts) {
    return build_python_args_for_skill_script(session, texts);
  };
  EXPECT_EQ(texts_to_args({"--out", "@session/out.csv", "--verbose", "--limit", "5", "input.txt"}),
            (Json::array({{{"flag", "--out"}, {"value_kind", "path"}, {"value_ref", "@session/out.csv"},
                           {"path_intent", "write"}},
                          {{"flag", "--verbose"}, {"value_kind", "flag"}},
                          {{"flag", "--limit"}, {"value_kind", "literal"}, {"value_ref", "5"}},
                          {{"value_kind", "literal"}, {"value_ref", "input.txt"}}})));
  EXPECT_EQ(texts_to_args({"--name", ""}),
            (Json::array({{{"flag", "--name"}, {"value_kind", "literal"}, {"value_ref", ""}}})));
  EXPECT_EQ(texts_to_args({"--a", "--b"}),
            (Json::array({{{"flag", "--a"}, {"value_kind", "flag"}}, {{"flag", "--b"}, {"value_kind", "flag"}}})));
  EXPECT_EQ(texts_to_args({"-"}), (Json::array({{{"flag", "-"}, {"value_kind", "flag"}}})));
  EXPECT_EQ(texts_to_args({"--input", "@session/in.csv", "@skillfs:demo/assets/a.txt"}),
            (Json::array({{{"flag", "--input"}, {"value_kind", "path"}, {"value_ref", "@session/in.csv"},
                           {"path_intent", "read"}},
                          {{"value_kind", "path"}, {"value_ref", "@skillfs:demo/assets/a.txt"},
                           {"path_intent", "read"}}})));

  // A registered handle that is neither readable nor writable is still an argument, marked read.
  runtime::register_path_handle(session, "@upload:abc", {session.session_dir, runtime::PathHandleKind::upload});
  EXPECT_EQ(skill_script_arg_path_intent(session, "@upload:abc/f.pdf", std::nullopt).error(),
            "PATH_HANDLE_NOT_USABLE: '@upload:abc' is neither readable nor writable");
  EXPECT_EQ(texts_to_args({"@upload:abc/f.pdf"})[0]["path_intent"], "read");
}

TEST(SkillScriptArguments, WhatCountsAsAHandleAndWhichWayItIsUsed) {
  runtime::SessionState session;
  struct Case {
    std::string text;
    bool handle;
  };
  const std::vector<Case> cases{{"@Session/x", true},        {"@skill/x", true},   {"@skillfs:demo/a", true},
                                {"@skill:demo/a", true},     {"@upload:abc/file.pdf", false},
                                {"plain.txt", false},        {"@user", false},     {"x@session", false}};
  for (const Case& c : cases) EXPECT_EQ(skill_script_arg_looks_like_handle(session, c.text), c.handle) << c.text;
  runtime::register_path_handle(session, "@upload:abc",
                                {test::make_temp_dir(), runtime::PathHandleKind::upload, true, false});
  EXPECT_TRUE(skill_script_arg_looks_like_handle(session, "@upload:abc/file.pdf"));

  struct Intent {
    std::string arg;
    std::optional<std::string> option;
    std::string expected;
  };
  const std::vector<Intent> intents{
      {"@upload:abc/x", "--output-dir", "write"}, {"@session/x", "--Input", "read"},
      {"@session/x", "--data", "read"},           {"@session/x", "--mode", "write"},
      {"@upload:abc/x", std::nullopt, "read"},    {"@other/x", "--verbose", "read"},
      {"@SESSION/x", std::nullopt, "write"},      {"@upload:abc/x", "--log", "write"},
  };
  for (const Intent& c : intents) {
    auto intent = skill_script_arg_path_intent(session, c.arg, c.option);
    ASSERT_TRUE(intent) << c.arg;
    EXPECT_EQ(*intent == runtime::FsPathIntent::write ? "write" : "read", c.expected) << c.arg;
  }
}

TEST(SkillsListFieldRepair, JsonTextArraysAreRepairedAndAnythingElseRefused) {
  struct Case {
    Json value;
    std::string outcome;
  };
  const std::string refused = "INVALID_SKILLS_ARGS: 'files' must be array or JSON-array string";
  const std::vector<Case> cases{
      {R"(["a","b"])", R"(["a","b"] INPUT_FILES_JSON_STRING_NORMALIZED)"},
      {Json::array({"a"}), R"(["a"])"},
      {nullptr, "null"},
      {"plain text", refused},
      {R"({"a":1})", refused},
      {3, refused},
      {true, refused},
  };
  for (const Case& c : cases) {
    Json input{{"files", c.value}};
    const Json before = input;
    std::vector<std::string> flags;
    auto repaired = normalize_skills_array_input_field(input, "files", "INPUT_FILES_JSON_STRING_NORMALIZED", flags);
    std::string got = repaired ? infra::json_dump(input["files"]) : repaired.error();
    for (const auto& flag : flags) got += " " + flag;
    EXPECT_EQ(got, c.outcome) << c.value.dump();
    if (!repaired) {
      EXPECT_EQ(input, before);
    }
  }
  Json missing = Json::object();
  std::vector<std::string> flags;
  EXPECT_TRUE(normalize_skills_array_input_field(missing, "files", "F", flags));
  EXPECT_TRUE(flags.empty());
}

}  // namespace
}  // namespace ostrel::skills
