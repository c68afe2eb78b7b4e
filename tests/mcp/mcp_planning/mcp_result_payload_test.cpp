// Which tool names are MCP aliases and which MCP results report an error.
#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include <gtest/gtest.h>

namespace {

using ostrel::infra::Json;
using namespace ostrel::mcp;

TEST(McpToolAlias, OnlyTheMcpAliasFormCounts) {
  struct Case {
    const char* name;
    bool alias;
  };
  for (const auto& c : {Case{"mcp_search__web", true}, Case{"  MCP_Docs__Fetch ", true}, Case{"hub__search", false},
                        Case{"mcp_search", false}, Case{"files", false}, Case{"", false}}) {
    EXPECT_EQ(looks_like_mcp_tool_alias(c.name), c.alias) << c.name;
  }
}

Json text_result(const Json& payload) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", payload.dump()}}})}};
}

TEST(McpResultError, TheResultOrItsPrimaryPayloadReportsIt) {
  struct Case {
    const char* label;
    Json result;
    bool error;
  };
  const std::vector<Case> cases{
      {"isError", Json{{"isError", true}, {"content", Json::array()}}, true},
      {"error text", Json{{"error", "quota exceeded"}}, true},
      {"blank error text", Json{{"error", "  "}}, false},
      {"error object", Json{{"error", Json{{"code", 1}}}}, false},
      {"payload status", text_result(Json{{"status", "FAILED"}}), true},
      {"payload error", Json{{"structuredContent", Json{{"error", "no rows"}}}}, true},
      {"payload isError", Json{{"structuredContent", Json{{"isError", true}}}}, true},
      {"payload fine", text_result(Json{{"status", "ok"}, {"rows", Json::array()}}), false},
      {"plain text", Json{{"content", Json::array({Json{{"type", "text"}, {"text", "error"}}})}}, false},
      {"not an object", Json::array(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_result_has_error(c.result), c.error) << c.label;
}

}  // namespace
