// Sorting finished tool calls into result categories, and the predicates the
// sorting shares with its callers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_context/result_category.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// The payload is found in structuredContent although the content list is empty.
const char* mcp_structured = R"({"structuredContent":{"answer":42},"content":[]})";
// Text that does not parse as JSON still counts as a payload.
const char* mcp_plain_text = R"({"content":[{"type":"text","text":"plain words, not JSON"}]})";
// No entry here has a type that yields a payload. The extra zeta member gives the field-name test
// a second name to report.
const char* mcp_no_text = R"({"content":[{"type":"widget","data":"iVBOR"}],"zeta":1})";

// Each case names a tool and gives its arguments and result, and the first rule that fits decides.
// Tool names are compared without MCP prefix, case or outer spaces, so "mcp_x__Office " is treated
// as office, but the match is on the whole name: files2 gets none of the files rules.
TEST(ResultCategory, ByToolAndResultShape) {
  struct Case {
    const char* what;
    const char* tool;
    // Arguments and result are held as JSON text and parsed in the loop, which lets a case pass
    // null or a bare string where an object is usual.
    const char* arguments;
    const char* result;
    ToolResultCategory category;
  };
  using enum ToolResultCategory;
  // The source of the action differs by tool. For files, an argument that is not text is passed
  // over and the result's action is used: {"action":3} with "grep" gives derivative_read. For
  // images the same argument hides the result's action and the category is unknown. For skills, a
  // selection_error or suppress_source that is exactly true outranks the action, so a load becomes
  // state_result, while the string "true" has no effect.
  const std::vector<Case> cases = {
      {"user", "user", "{}", "{}", state_result},
      {"office alias", "mcp_x__Office ", "{}", R"({"status":"failed"})", state_result},
      {"re-read", "tool_result_read", "{}", "{}", derivative_read},
      {"files alias, head in capitals", "mcp_fs__Files", R"({"action":" HEAD "})", "{}", derivative_read},
      {"files, no action", "files", "{}", "{}", workspace_artifact},
      {"files, result action used when argument is not text", "files", R"({"action":3})", R"({"action":"grep"})",
       derivative_read},
      {"files write", "files", R"({"action":"write"})", "{}", workspace_artifact},
      {"files2 is another tool", "files2", R"({"action":"cat"})", "{}", unknown},
      {"images, non-text argument hides the result", "images", R"({"action":3})", R"({"action":"analyze"})",
       unknown},
      {"images, blank action", "images", R"({"action":"  "})", "{}", unknown},
      {"images, no action", "images", "{}", "{}", unknown},
      {"images analyze", "images", R"({"action":"Analyze"})", "{}", semantic_source},
      {"images, result action", "images", "{}", R"({"action":"analyze"})", semantic_source},
      {"images describe", "images", R"({"action":"describe"})", "{}", workspace_artifact},
      {"skills selection error", "skills", R"({"action":"load"})", R"({"selection_error":true})", state_result},
      {"skills suppressed source", "skills", R"({"action":"load"})", R"({"suppress_source":true})", state_result},
      {"skills flag must be true", "skills", R"({"action":"LOAD"})", R"({"selection_error":"true"})",
       semantic_source},
      {"skills list", "skills", R"({"action":" list"})", "{}", state_result},
      {"skills resource", "skills", "{}", R"({"action":"read_resource"})", skill_resource_context_load},
      {"skills create, empty outputs", "skills", R"({"action":"create"})", R"({"output_paths":[]})", unknown},
      {"skills create with a file", "skills", R"({"action":"create"})", R"({"file_path":"/w/a.md"})",
       workspace_artifact},
      {"standard search value", "exec", "{}", R"({"results":[],"returned_count":0})", semantic_source},
      {"web search of an MCP alias", "mcp_web__search", "{}",
       R"({"structuredContent":{"results":[{"title":"T","url":"https://a.example/x","snippet":"S"}]}})",
       semantic_source},
      {"document fetch", "exec", "{}", R"({"results":[{"file_path":"/w/d.md"}],"total":1})", semantic_source},
      {"web_fetch nothing recognises", "web_fetch", "{}", R"({"oops":1})", semantic_source},
      {"ask", "Ask", "{}", "{}", semantic_source},
      {"fetch", "fetch", "{}", "{}", semantic_source},
      {"MCP structured payload", "mcp_srv__lookup", "{}", mcp_structured, semantic_source},
      {"MCP text payload", "mcp_srv__lookup", "{}", mcp_plain_text, semantic_source},
      {"MCP result without a payload", "mcp_srv__lookup", "{}", mcp_no_text, unknown},
      {"MCP image stored as a session image", "mcp_srv__lookup", "{}",
       R"({"content":[{"type":"image","mimeType":"image/png","image_ref":"@image:mcp-c1-1"}]})", semantic_source},
      {"structured payload of a non-MCP tool", "lookup", "{}", mcp_structured, unknown},
      {"exec with a file", "exec", "{}", R"({"file_path":" /w/out.txt "})", workspace_artifact},
      {"exec stdout", "exec", "{}", R"({"stdout":"hi","exit_code":0})", unknown},
      {"python, path_ref argument", "python", R"({"path_ref":"@ws/a.py"})", "{}", workspace_artifact},
      {"not an object", "exec", "null", R"("text")", unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_tool_result_category(c.tool, j(c.arguments), j(c.result)), c.category) << c.what;
}

// Checks the signs of a produced file without regard to the tool. Lists need at least one entry
// but the entries are not inspected, so [null] counts and [] does not. Text paths must be more
// than blanks. Of the result_files members, results_ndjson and bundle_dir count, while a search
// trace alone does not. A path_ref is a sign as an argument, not in the result.
TEST(ResultCategory, WorkspaceArtifactSigns) {
  struct Case {
    const char* arguments;
    const char* result;
    bool looks;
  };
  const std::vector<Case> cases = {
      {"{}", R"({"path_handles":[{"ref":"@ws/a.txt","display_ref":"@ws/a.txt"}]})", true},
      {"{}", R"({"output_paths":[null]})", true},
      {"{}", R"({"output_paths":"/w/a"})", false},
      {"{}", R"({"path_handles":[]})", false},
      {"{}", R"({"session_file_path":"@session/a.md"})", true},
      {"{}", R"({"file_path":"   "})", false},
      {"{}", R"({"result_files":{"results_ndjson":"/w/r.ndjson"}})", true},
      {"{}", R"({"result_files":{"bundle_dir":"/w/b"}})", true},
      {"{}", R"({"result_files":{"search_trace_json":"/w/t.json"}})", false},
      {R"({"path_ref":"@ws/x"})", "{}", true},
      {R"({"path_ref":""})", R"({"path_ref":"@ws/x"})", false},
      {"null", "[1,2]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(result_looks_like_workspace_artifact(j(c.arguments), j(c.result)), c.looks)
        << c.arguments << " " << c.result;
}

// The action is returned trimmed and in lower case. The result is consulted when the arguments
// have no action member at all; a member that is present settles the matter, even if it holds
// nothing usable.
TEST(ResultCategory, SkillsAction) {
  EXPECT_EQ(skills_tool_action_from_values(j(R"({"action":" Run_Script "})"), j("{}")), "run_script");
  EXPECT_EQ(skills_tool_action_from_values(j("{}"), j(R"({"action":"list"})")), "list");
  // A non-text argument hides the result's action.
  EXPECT_EQ(skills_tool_action_from_values(j(R"({"action":null})"), j(R"({"action":"list"})")), std::nullopt);
  // A blank text argument hides the result's action in the same way as a null one.
  EXPECT_EQ(skills_tool_action_from_values(j(R"({"action":" "})"), j(R"({"action":"list"})")), std::nullopt);
  // Values that are not objects are accepted and simply have no action.
  EXPECT_EQ(skills_tool_action_from_values(j("null"), j("null")), std::nullopt);
}

// Three outcomes must stay apart: a list of names for an MCP result whose payload was not
// recognised, an empty list when such a result has no fields to name, and no value when there is
// nothing to report.
TEST(ResultCategory, McpUnrecognizedFieldNames) {
  using Names = std::optional<std::vector<std::string>>;
  // The names cover the top level of the result, including content, although its entries were what
  // could not be used.
  EXPECT_EQ(mcp_unrecognized_payload_field_names("mcp_srv__lookup", j("{}"), j(mcp_no_text)),
            Names(std::vector<std::string>{"content", "zeta"}));
  // An array has no member names, but it is still an unrecognised MCP result, hence an empty list
  // and not std::nullopt.
  EXPECT_EQ(mcp_unrecognized_payload_field_names("mcp_srv__lookup", j("{}"), j("[1]")),
            Names(std::vector<std::string>{}));
  EXPECT_EQ(mcp_unrecognized_payload_field_names("mcp_srv__lookup", j("{}"), j(mcp_structured)), std::nullopt);
  // Without the MCP prefix the question does not apply, however odd the fields are.
  EXPECT_EQ(mcp_unrecognized_payload_field_names("lookup", j("{}"), j(R"({"b":1,"a":2})")), std::nullopt);
}

// A stored record holding a category.
struct Holder {
  // The default is a valid category, so a failed read must be reported as a failure; otherwise a
  // bad name would pass unnoticed as unknown.
  ToolResultCategory category = ToolResultCategory::unknown;
  static constexpr infra::RecordForm form{.name = "Holder"};
  // This one description serves both read_json and write_json below, which keeps the member name
  // the same in both directions.
  static void describe(auto& f, auto& r) { f.required("category", r.category); }
};

// Stored names are matched exactly. Neither a capital letter nor a hyphen in place of the
// underscore is forgiven, unlike the loose matching of tool names and actions above. Such a record
// fails to read and does not fall back to unknown.
TEST(ResultCategory, ReadBackOnlyFromExactNames) {
  auto read = [](const char* name) { return infra::read_json<Holder>(infra::OrderedJson{{"category", name}}); };
  ASSERT_TRUE(read("workspace_artifact"));
  EXPECT_EQ(read("workspace_artifact")->category, ToolResultCategory::workspace_artifact);
  EXPECT_FALSE(read("Unknown"));
  EXPECT_FALSE(read("state-result"));
  EXPECT_EQ(infra::write_json(Holder{ToolResultCategory::derivative_read}).dump(),
            R"({"category":"derivative_read"})");
}

}  // namespace
}  // namespace ostrel::tools
