// The short payload of state-only tool results: kind tag, state object, the
// skills code-run test and the JSON the model reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/runtime_state_payload.hpp"
#include "tools/tool_results/result_status.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// The kind is looked up from the tool name, then for office and skills from an action. Office
// reads the action from the call's arguments alone: a result of {"action":"build"} still gives
// office_state. It trims the text but keeps its case, so "Build" becomes office_Build and a blank
// action leaves the bare prefix office_. A non-text action such as 7 counts as absent. Skills
// ignores case, so "LIST" gives skills_catalog, and takes the result's action when the arguments
// have none. The MCP prefix and the case of a tool name do not matter: mcp_prefs__User is read as
// user.
TEST(RuntimeStatePayload, StateKindByToolAndAction) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* result;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"office", R"({"action":" plan_workspace "})", "{}", "office_artifact_workspace"},
      {"office", R"({"action":"Build"})", "{}", "office_Build"},
      {"office", R"({"action":"  "})", "{}", "office_"},
      {"office", "{}", R"({"action":"build"})", "office_state"},
      {"office", R"({"action":7})", "{}", "office_state"},
      {"skills", R"({"action":"LIST"})", "{}", "skills_catalog"},
      {"skills", "{}", R"({"action":"read_resource"})", "skills_read_resource"},
      {"skills", "{}", "{}", "skills_state"},
      {"mcp_prefs__User", "{}", "{}", "user_preferences"},
      {"Scheduler", "{}", "{}", "scheduler_state"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_runtime_state_kind(llm::ToolUseRequest{"c1", c.tool, j(c.arguments)}, j(c.result)), c.kind)
        << c.tool << " " << c.arguments;
}

// Office and user states have a fixed set of members, filled from the result or with null, and
// other members are dropped. A skills result is shortened instead of being picked apart by name.
TEST(RuntimeStatePayload, StateValueKeepsNamedMembersOrCompacts) {
  const Json office = build_tool_runtime_state_value("office", j(R"({"status":"building","extra":1})"));
  // The 14 members are status and the 13 names in the loop below. A new state member must change
  // this number as well as that list.
  ASSERT_EQ(office.size(), 14u);
  EXPECT_EQ(office["status"], "building");
  for (auto key : {"artifact_type", "skill", "workspace_ref", "dirs", "builder", "runtime", "python", "build", "qa",
                   "final", "qa_gates", "error_code", "error"})
    EXPECT_TRUE(office.at(key).is_null()) << key;
  EXPECT_FALSE(office.contains("extra"));
  // A nested value under a kept name comes through whole; it is not shortened as the skills list
  // is.
  EXPECT_EQ(build_tool_runtime_state_value("office", j(R"({"qa":{"gates":[1,2]}})"))["qa"], j(R"({"gates":[1,2]})"));
  // A failed call's state carries its error text beside its code.
  const Json failed = build_tool_runtime_state_value("office", j(R"({"error":"No builder.","error_code":"OFFICE_X"})"));
  EXPECT_EQ(failed["error"], "No builder.");
  EXPECT_EQ(failed["error_code"], "OFFICE_X");

  // The tool name is matched after its MCP prefix and without regard to case. The theme is
  // dropped, and the absent message is written as null.
  EXPECT_EQ(build_tool_runtime_state_value("mcp_p__USER", j(R"({"name":"Ada","theme":"dark"})")),
            j(R"({"name":"Ada","message":null})"));
  // A result that is not an object has no members to take, so the state keeps its shape with nulls
  // instead of becoming an array or null.
  EXPECT_EQ(build_tool_runtime_state_value("user", j("[1]")), j(R"({"name":null,"message":null})"));

  Json skills = Json::array();
  // Forty entries are well past the six that are kept, so the list has to be cut: 6 items + 1
  // marker = 7.
  for (int i = 0; i < 40; ++i) skills.push_back({{"name", "skill" + std::to_string(i)}});
  const Json listed = build_tool_runtime_state_value("skills", Json{{"skills", skills}});
  ASSERT_TRUE(listed["skills"].is_array());
  EXPECT_EQ(listed["skills"].size(), 7u);  // six kept items and the marker of the rest
  // Items inside the list are reduced to their type and member count. {"name":"skill0"} has one
  // member, hence count 1, and the name itself is lost.
  EXPECT_EQ(listed["skills"][0], j(R"({"type":"object","count":1})"));
}

// Three members can mark a run of code: an action, python_action or runner. Case is ignored but
// blanks are not trimmed, so "RUN_SCRIPT" matches while " run_script" and "run " do not. The
// action is read from tool_action if that key exists, even when it holds null, and otherwise from
// action. A runner counts for node and python but not for bash. A true suppress_source or
// selection_error overrides a match, and a null result is no run.
TEST(RuntimeStatePayload, SkillRunIsCodeExecution) {
  struct Case {
    const char* result;
    bool runs_code;
  };
  const std::vector<Case> cases = {
      {R"({"tool_action":"RUN_SCRIPT"})", true},
      {R"({"tool_action":" run_script"})", false},
      {R"({"action":"run_script"})", true},
      {R"({"tool_action":null,"action":"run_script"})", false},  // tool_action present hides action
      {R"({"python_action":"Run"})", true},
      {R"({"python_action":"run "})", false},
      {R"({"runner":"Node"})", true},
      {R"({"runner":"python"})", true},
      {R"({"runner":" exec"})", false},
      {R"({"runner":"bash"})", false},
      {R"({"runner":"node","suppress_source":true})", false},
      {R"({"tool_action":"run_script","selection_error":true})", false},
      {R"({"action":"list"})", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(skill_run_is_code_execution(j(c.result)), c.runs_code) << c.result;
}

// A skills list call as the turn assembles its payload from the builders.
TEST(RuntimeStatePayload, GoldenSkillsCatalog) {
  // The same call and result feed the category, the status, the kind and the state below, so the
  // golden file pins how these pieces fit together and not just each value alone.
  const llm::ToolUseRequest call{"toolu_01", "skills", j(R"({"action":"list"})")};
  const Json result = j(R"({
    "action": "list",
    "status": "ok",
    "count": 8,
    "skills": [
      {"name": "pdf-report", "description": "Builds a PDF report from a Markdown outline.", "enabled": true},
      {"name": "slide-deck", "description": "Turns notes into a slide deck.", "enabled": true},
      {"name": "patent-claims", "description": "Drafts claim sets.", "enabled": false},
      {"name": "csv-clean", "description": "Normalises CSV columns.", "enabled": true},
      {"name": "chart", "description": "Plots a chart from a table.", "enabled": true},
      {"name": "translate", "description": "Translates a document.", "enabled": true},
      {"name": "summarise", "description": "Summarises long text.", "enabled": true},
      {"name": "ocr", "description": "Reads text out of scanned pages.", "enabled": false}
    ]
  })");
  // A state-only payload suits a call of this category, so the test stops here if the category
  // changes instead of comparing a payload that no longer applies.
  ASSERT_EQ(classify_tool_result_category(call.name, call.input, result), ToolResultCategory::state_result);
  ToolRuntimeStatePayloadV1 payload;
  payload.request_id = "req_7f3a";
  payload.tool_name = call.name;
  payload.tool_call_id = call.id;
  payload.status = envelope_status_from_result(result, false);
  payload.state_kind = tool_runtime_state_kind(call, result);
  // The summary is written by hand and is not derived by a builder here. Its 8 agrees with the
  // count and the number of entries in the result above.
  payload.state_summary = "skills list: 8 skills";
  payload.state = build_tool_runtime_state_value(call.name, result);

  const Json value = Json(infra::write_json(payload));
  const auto golden = test::source_dir() / "tests/tools/tool_context/golden/runtime_state.json";
  // The comparison is on text, so the two-space indent and the key order count as well as the
  // values.
  EXPECT_EQ(infra::json_dump(value, 2), test::read_text(golden));
}

}  // namespace
}  // namespace ostrel::tools
