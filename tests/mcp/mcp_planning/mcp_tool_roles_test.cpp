// The planning rules of MCP tools: roles from name, description and schema,
// the planning profile of a server, the alias form, alias misuse and the key
// of remembered execute failures.
#include "mcp/mcp_planning/mcp_planning_profile.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::mcp {
namespace {

using infra::Json;

// Rows that share a name and differ in one input show what that input decides. With the name fetch
// and no description, a query property gives discovery, a lone schema property gives unknown, and
// tool_names with detail_level gives inspect.
TEST(McpToolRoles, NameDescriptionAndSchemaDecideTheRole) {
  // Each property gets the same string type, so rows built with this helper differ in their
  // property names alone.
  auto props = [](std::initializer_list<const char*> names) {
    Json properties = Json::object();
    for (const char* name : names) properties[name] = {{"type", "string"}};
    return Json{{"type", "object"}, {"properties", properties}};
  };
  struct Case {
    std::string name;
    std::string description;
    Json schema;
    McpToolRole role;
  };
  // A verb in the name is not enough: run_report with report_id stays unknown, while run_tool with
  // tool_name is execute. A neutral name does not block a selector property: get_weather with
  // tool_name is execute, and " Tool_Name " shows that the property is matched trimmed and in any
  // case. A null schema, or properties given as an array, must still yield a role and not an
  // error.
  const Case cases[] = {
      {"execute_tool", "", props({"tool_name", "arguments"}), McpToolRole::execute},
      {"get_tool_info", "", props({"tool_names"}), McpToolRole::inspect},
      {"search_tools", "", props({"query"}), McpToolRole::discovery},
      {"list_tools", "", Json(), McpToolRole::discovery},
      {"run_report", "", props({"report_id"}), McpToolRole::unknown},
      {"get_weather", "", props({"tool_name"}), McpToolRole::execute},
      {"describe_catalog", "", Json(), McpToolRole::discovery},
      {"truncate_text", "", props({"tool"}), McpToolRole::execute},
      {"get_weather", "", props({" Tool_Name "}), McpToolRole::execute},
      {"fetch", "Use this to run a tool", Json(), McpToolRole::execute},
      {"fetch", "Gives detailed information", props({"schema"}), McpToolRole::inspect},
      {"fetch", "", Json{{"properties", Json::array()}}, McpToolRole::unknown},
      {"  EXECUTE_Tool ", "", props({"tool_name"}), McpToolRole::execute},
      {"fetch", "  To LIST TOOLS of the hub ", Json(), McpToolRole::discovery},
      {"fetch", "", props({"query"}), McpToolRole::discovery},
      {"fetch", "", props({"schema"}), McpToolRole::unknown},
      {"fetch", "Returns the tool schema", Json(), McpToolRole::inspect},
      {"fetch", "", props({"tool_names", "detail_level"}), McpToolRole::inspect},
      {"run_tool", "", props({"tool_name"}), McpToolRole::execute},
      {"call", "", Json(), McpToolRole::unknown},
      {"", "", Json(), McpToolRole::unknown},
  };
  for (const auto& c : cases) {
    // Many rows are called fetch, so the description is traced too. Rows that differ only in their
    // schema still print the same trace.
    SCOPED_TRACE(c.name + " / " + c.description);
    EXPECT_EQ(classify_mcp_tool_role(c.name, c.description, c.schema), c.role);
  }
}

// The property has an empty definition and the schema states no type, so the key tool_name is all
// that a reader of this schema can go by.
Json selector_schema() { return Json{{"properties", {{"tool_name", Json::object()}}}}; }

TEST(McpPlanningProfile, ABrokerHasAnExecuteToolBesideADiscoveryOrInspectTool) {
  // The stored role contradicts the name on purpose: this tool must still land among the discovery
  // aliases.
  const McpToolSnapshot find{.name = "find_tools", .alias = "mcp_hub__find_tools", .mcp_role = "unknown"};
  const McpToolSnapshot info{.name = "get_tool_info", .alias = "mcp_hub__get_tool_info"};
  const McpToolSnapshot run{.name = "call_tool", .alias = "mcp_hub__call_tool", .input_schema = selector_schema()};
  // The reverse trap: the role is stored as execute, but neither the name nor the schema supports
  // it, so the alias must appear in no list.
  const McpToolSnapshot other{.name = "weather", .alias = "mcp_hub__weather", .mcp_role = "execute"};

  // The tools are passed out of role order, with the unrelated one in the middle, so the grouping
  // cannot rest on their position.
  const auto broker = planning_profile_from_alias_roles({find, run, other, info});
  // The lists hold aliases and not plain tool names. Whole profiles are compared, so an extra
  // alias in a list fails as well as a lost one.
  EXPECT_EQ(broker, (runtime::McpServerPlanningProfile{.discovery_aliases = {"mcp_hub__find_tools"},
                                                        .inspect_aliases = {"mcp_hub__get_tool_info"},
                                                        .execute_aliases = {"mcp_hub__call_tool"},
                                                        .is_broker = true}))
      << "the stored roles are not consulted";
  struct Case {
    const char* what;
    std::vector<McpToolSnapshot> tools;
    bool broker;
  };
  // Execute is needed in both broker rows, and either discovery or inspect completes it. Discovery
  // with inspect but no execute is not a broker, nor is an empty tool list. The loop keeps the
  // temporary vector alive until it ends.
  for (const auto& c : std::vector<Case>{{"discovery and execute", {find, run}, true},
                                         {"inspect and execute", {info, run}, true},
                                         {"execute only", {run}, false},
                                         {"discovery and inspect", {find, info}, false},
                                         {"no tools", {}, false}})
    EXPECT_EQ(planning_profile_from_alias_roles(c.tools).is_broker, c.broker) << c.what;
}

TEST(McpToolAlias, OnlyTheMcpAliasFormCounts) {
  struct Case {
    const char* name;
    bool alias;
  };
  // The form is an mcp_ prefix, trimmed and in any case, with a double underscore after it. So
  // mcp_search fails for want of the separator and tool__mcp_x because the prefix is not at the
  // start. In mcp___x the text after the prefix is __x, which passes although nothing stands
  // between prefix and separator.
  for (const auto& c : {Case{"mcp_search__web", true}, Case{"  MCP_Docs__Fetch ", true}, Case{"hub__search", false},
                        Case{"mcp_search", false}, Case{"files", false}, Case{"", false},
                        Case{"mcp___x", true}, Case{"tool__mcp_x", false}, Case{"MCP_a__b", true}}) {
    EXPECT_EQ(looks_like_mcp_tool_alias(c.name), c.alias) << c.name;
  }
}


TEST(McpAliasMisuse, OnlyAnAliasUnderToolName) {
  struct Case {
    Json arguments;
    bool misuse;
  };
  // The value is trimmed and its case ignored before the alias test. The same alias under name, or
  // inside an array under tool_name, is no misuse, and arguments that are not an object give
  // false.
  for (const auto& c : std::vector<Case>{{Json{{"tool_name", " MCP_hub__run "}}, true},
                                         {Json{{"name", "mcp_hub__run"}}, false},
                                         {Json{{"tool_name", "find_patents"}}, false},
                                         {Json{{"tool_name", Json::array({"mcp_hub__run"})}}, false},
                                         {Json::array(), false}})
    EXPECT_EQ(is_mcp_meta_tool_name_misuse(c.arguments), c.misuse) << c.arguments.dump();
}

TEST(McpCapabilityCacheKey, ServerExecuteAndTheInnerTool) {
  struct Case {
    McpToolRole role;
    Json arguments;
    // Empty means that no key is built, which the inspect and discovery rows expect even when a
    // tool_name is given.
    std::optional<std::string> key;
  };
  // The inner tool comes from tool_name, then from name when tool_name is absent, and last from
  // the called tool itself. "  Find_Patents " is trimmed and lowered to find_patents, so spellings
  // of one tool share a key.
  const std::vector<Case> cases = {
      {McpToolRole::execute, Json{{"tool_name", "  Find_Patents "}}, "search::execute::find_patents"},
      {McpToolRole::execute, Json::object(), "search::execute::execute_tool"},
      {McpToolRole::inspect, Json{{"tool_name", "find_patents"}}, std::nullopt},
      {McpToolRole::discovery, Json::object(), std::nullopt},
      {McpToolRole::execute, Json{{"name", " Lookup "}}, "search::execute::lookup"},
      // A tool_name that is there but unusable does not fall back to name.
      {McpToolRole::execute, Json{{"tool_name", 7}, {"name", "lookup"}}, "search::execute::execute_tool"},
      {McpToolRole::execute, Json{{"tool_name", "   "}, {"name", "lookup"}}, "search::execute::execute_tool"},
  };
  // The server is passed as " Search " and expected as search, so its spaces and capitals must not
  // split the keys of one server.
  for (const auto& c : cases)
    EXPECT_EQ(build_mcp_capability_cache_key(" Search ", c.role, "execute_tool", c.arguments), c.key)
        << c.arguments.dump();
  // With no inner tool the called name fills the last part. Its capitals are lowered but its outer
  // spaces stay, unlike those of an inner tool's name.
  EXPECT_EQ(build_mcp_capability_cache_key("hub", McpToolRole::execute, " Run_Tool ", Json::object()),
            "hub::execute:: run_tool ")
      << "the called tool's own name is taken as it is";
}

}  // namespace
}  // namespace ostrel::mcp
