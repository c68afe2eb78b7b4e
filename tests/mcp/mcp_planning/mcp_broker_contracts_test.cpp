// What broker results are read as: the inner tool's contract from an inspect
// result, and the inner tool names a discovery result offers.
#include "mcp/mcp_planning/mcp_broker_contracts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::mcp {
namespace {

using infra::Json;
using runtime::McpBrokerParameterField;
using runtime::McpBrokerToolContract;

// Broker results are read in two ways: an inspect result becomes one tool's contract, and a
// discovery result becomes a list of candidate names. Payloads are tried as plain values and
// wrapped as text or structured content, which must not change what is read. Names are trimmed
// throughout, and blanks are dropped.
Json parsed(const std::string& text) { return Json::parse(text); }

// The payload is dumped into a string, so the reader has to parse the text again before it finds
// any member.
Json as_text_result(const Json& payload) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", payload.dump()}}})}};
}

TEST(BrokerToolContract, NameFieldsAndRequiredNamesFromTheInspectPayload) {
  const Json schema_payload = parsed(R"({"name": " search_patents ", "original_name": " SearchPatents ",
    "properties": {
      "query": {"type": "string", "description": "  what to find  "},
      "limit": {"type": ["integer", " ", "null"], "default": 10},
      "region": {"type": [" ", ""], "default": null, "description": "   "},
      "mode": {"type": "", "enum": ["a"]},
      "sort": {"type": 3}
    },
    "required": ["query", " mode ", 7, "  "]})");
  // The type list ["integer", " ", "null"] loses its blank and is joined to "integer|null"; a list
  // of blanks or the number 3 gives no type. " mode " is trimmed and so marks its field as
  // required, while 7 and the blank are dropped. Fields follow the sorted member names, but the
  // required names keep the payload's order.
  const McpBrokerToolContract expected{
      .tool_name = "search_patents",
      .original_name = "SearchPatents",
      .required_param_names = {"query", "mode"},
      .parameter_fields = {
          {.name = "limit", .type = "integer|null", .default_value = Json(10)},
          {.name = "mode", .type = "", .required = true},
          {.name = "query", .type = "string", .description = "what to find", .required = true},
          {.name = "region", .default_value = Json(nullptr)},
          {.name = "sort"},
      }};
  EXPECT_EQ(extract_broker_tool_contract(schema_payload), expected) << "the plain value";
  EXPECT_EQ(extract_broker_tool_contract(as_text_result(schema_payload)), expected) << "a text result";
  EXPECT_EQ(extract_broker_tool_contract(Json{{"structuredContent", schema_payload}}), expected);
}

TEST(BrokerToolContract, WhereTheNameAndTheSchemaComeFrom) {
  struct Case {
    const char* what;
    Json result;
    std::optional<McpBrokerToolContract> contract;
  };
  // A contract needs an object payload and a name, the latter from "name" or else from a
  // "tool_names" that is a string; without either there is none. A missing schema only leaves the
  // fields empty. When no original name is given, the tool name fills both places.
  const std::vector<Case> cases = {
      {"a blank name gives way to tool_names",
       parsed(R"({"name": "  ", "tool_names": " fetch ", "parameter": {"properties": {"id": {"type": "string"}},
             "required": ["id"]}})"),
       McpBrokerToolContract{.tool_name = "fetch",
                             .original_name = "fetch",
                             .required_param_names = {"id"},
                             .parameter_fields = {{.name = "id", .type = "string", .required = true}}}},
      {"a text required gives no required names",
       parsed(R"({"name": "t", "required": "a", "required_params": ["a"], "properties": {"a": {}}})"),
       McpBrokerToolContract{.tool_name = "t", .original_name = "t", .parameter_fields = {{.name = "a"}}}},
      {"without a schema the contract has no fields", parsed(R"({"name": "t", "required_params": ["x"]})"),
       McpBrokerToolContract{.tool_name = "t", .original_name = "t", .required_param_names = {"x"}}},
      {"no name", parsed(R"({"properties": {"a": {}}})"), std::nullopt},
      {"tool_names as a list", parsed(R"({"tool_names": ["a"]})"), std::nullopt},
      {"a text payload", as_text_result(Json("get_tool_info says hello")), std::nullopt},
      {"an array payload", Json{{"structuredContent", Json::array({Json{{"name", "t"}}})}}, std::nullopt},
      {"an empty result names no tool", Json{{"content", Json::array()}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_broker_tool_contract(c.result), c.contract) << c.what;
}

TEST(BrokerRequiredNames, TheFirstKeyPresentDecides) {
  struct Case {
    Json object;
    std::vector<std::string> names;
  };
  // Presence decides, not usefulness: a "required" of null hides the "required_params" beside it
  // and the result is empty. Order and repeats are kept, so " a ", "b", "a" gives a, b, a.
  const std::vector<Case> cases = {
      {parsed(R"({"required": [" a ", "b", "a", " "]})"), {"a", "b", "a"}},
      {parsed(R"({"required": null, "required_params": ["b"]})"), {}},
      {parsed(R"({"required_params": ["b"], "parameter": {"required": ["c"]}})"), {"b"}},
      {parsed(R"({"parameter": {"required": ["c"]}})"), {"c"}},
      {parsed(R"({"parameter": "c"})"), {}},
      {parsed(R"(["a"])"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_required_param_names_full(c.object), c.names) << c.object.dump();
}

TEST(BrokerCandidateToolNames, AtMostEightDistinctNamesFourLevelsDown) {
  // Well over the limit of eight, so the result must be cut and must keep the first names.
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back(Json{{"name", "tool_" + std::to_string(i)}});
  std::vector<std::string> first_eight;
  for (int i = 0; i < 8; ++i) first_eight.push_back("tool_" + std::to_string(i));
  struct Case {
    const char* what;
    Json result;
    std::vector<std::string> names;
  };
  // In the deep case results, items, tools and items make four levels. With arrays, tools, its
  // element, items and its element already use up four, so the next "tools" is out of reach.
  // Repeats are compared with case, which keeps both "a" and "A". The limit of eight is not
  // checked between the keys of one object: after n1 to n7, the eighth object adds both n8 and n9.
  // An array's ninth element is not looked at, even if the first eight gave no name.
  const std::vector<Case> cases = {
      {"20 tools give the first 8", Json{{"tools", twenty}}, first_eight},
      {"a text result", as_text_result(Json{{"tools", twenty}}), first_eight},
      {"three name keys of one object", parsed(R"({"tools": [{"name": "a", "title": " A ", "tool_name": "x", "original_name": "a"}]})"),
       {"a", "A", "x"}},
      {"repeats appear once", parsed(R"({"tools": [{"name": "a"}, {"name": "a"}], "results": [{"tool_name": "a"}, {"name": "b"}]})"),
       {"a", "b"}},
      {"the source object's own names", parsed(R"({"name": " inner ", "tool_names": ["x", "y"]})"), {"inner"}},
      {"four nested keys still count",
       parsed(R"({"results": {"items": {"tools": {"items": {"name": "deep"}}}}})"), {"deep"}},
      {"a fifth does not", parsed(R"({"results": {"items": {"tools": {"items": {"tools": {"name": "deeper"}}}}}})"), {}},
      {"arrays on the way count as levels", parsed(R"({"tools": [{"items": [{"tools": {"name": "too deep"}}]}]})"), {}},
      {"only the first 8 elements of an array",
       parsed(R"({"items": [1, 2, 3, 4, 5, 6, 7, 8, {"name": "ninth"}]})"), {}},
      {"blank names are skipped", parsed(R"({"tools": [{"name": "  ", "title": "t"}]})"), {"t"}},
      {"an object's four keys may pass the limit",
       Json{{"tools", Json::array({Json{{"name", "n1"}}, Json{{"name", "n2"}}, Json{{"name", "n3"}}, Json{{"name", "n4"}},
                                   Json{{"name", "n5"}}, Json{{"name", "n6"}}, Json{{"name", "n7"}},
                                   Json{{"name", "n8"}, {"title", "n9"}}, Json{{"name", "n10"}}})}},
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}},
      {"not an object or array", Json("tool"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_candidate_tool_names(c.result), c.names) << c.what;
}

}  // namespace
}  // namespace ostrel::mcp
