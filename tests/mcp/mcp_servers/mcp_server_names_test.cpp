// Server names from people, models and servers, tool aliases, and the role
// each tool plays for planning.
#include "mcp/mcp_servers/mcp_server_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "infra/text/json.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Checks the text rules for server names and tool aliases against fixed examples. Two tables feed
// the normalisers for a typed name and for a name a server reports, with none standing for a
// refusal. The alias test cleans single segments first, then allocates whole aliases against one
// shared set of taken names, so the order of those calls decides the numbers they get.
TEST(McpServerNames, NormaliseServerNameTrimsLowerCasesAndRefusesAnythingElse) {
  const std::string bad(invalid_server_name_error);
  struct Case {
    std::string raw;
    std::optional<std::string> name;  // none: refused
  };
  // Two and 64 characters pass, one and 65 do not. A name may end in '-' or '_' but not begin with
  // one.
  const Case cases[] = {
      {" GitHub ", "github"},       {"\t My_Server \n", "my_server"}, {"ab_", "ab_"},   {"a-", "a-"},
      {"x1", "x1"},                 {std::string(64, 'a'), std::string(64, 'a')},
      {"a", std::nullopt},          {std::string(65, 'a'), std::nullopt},  {"my server", std::nullopt},
      {"-abc", std::nullopt},       {"_abc", std::nullopt},           {"café", std::nullopt},
      {"my.server", std::nullopt},  {"", std::nullopt},               {"   ", std::nullopt},
      {"\xC3\xA9t\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto got = normalize_server_name(c.raw);
    if (c.name) EXPECT_EQ(got, *c.name);
    else EXPECT_EQ(got, std::unexpected(bad));
  }
  EXPECT_EQ(bad, "INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, '-' or '_'");
}

TEST(McpServerNames, AReportedServerNameBecomesARegistryNameOrNothing) {
  struct Case {
    std::string reported;
    std::optional<std::string> name;
  };
  // Trailing "MCP" and "Server" words drop off, but not the last word left: "mcp-server" keeps
  // "mcp". "A-MCP" would leave "a", too short for a registry name, so it gives none.
  const Case cases[] = {
      {"GitHub MCP Server", "github"}, {"Foo_Bar-MCP", "foo-bar"}, {"My Server MCP", "my-server"},
      {"mcp-server", "mcp"},           {"server", "server"},       {"Weather", "weather"},
      {"Acme Search MCP Server", "acme-search"}, {"  --Docs!! Hub--  ", "docs-hub"},
      {"A-MCP", std::nullopt},         {"---", std::nullopt},      {"", std::nullopt},
      {"X", std::nullopt},             {std::string(65, 'b'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    EXPECT_EQ(normalize_raw_server_info_name(c.reported), c.name);
  }
}

TEST(McpServerNames, AliasSegmentsCollapseSeparatorsAndAliasesCountUpWhenTaken) {
  EXPECT_EQ(sanitize_alias_segment("Search.Patents", "tool"), "search_patents");
  EXPECT_EQ(sanitize_alias_segment("__get--item__", "tool"), "get-item");
  // A mixed run of separators shrinks to its first one.
  EXPECT_EQ(sanitize_alias_segment("a-_b", "tool"), "a-b");
  EXPECT_EQ(sanitize_alias_segment("a_-b", "tool"), "a_b");
  EXPECT_EQ(sanitize_alias_segment("\xC3\x9Cn\xC3\xAF" "code", "tool"), "n_code");
  EXPECT_EQ(sanitize_alias_segment("\xE6\xA4\x9C\xE7\xB4\xA2", "tool"), "tool");
  EXPECT_EQ(sanitize_alias_segment("--", "server"), "server");

  std::set<std::string, std::less<>> taken;
  EXPECT_EQ(allocate_tool_alias("web", "Search", taken), "mcp_web__search");
  EXPECT_EQ(allocate_tool_alias("web", "search", taken), "mcp_web__search__2");
  EXPECT_EQ(allocate_tool_alias("web", "SEARCH", taken), "mcp_web__search__3");
  // Cleaning turns "search__2" into "search_2", so a tool of that name cannot land on the numbered
  // alias handed out above.
  EXPECT_EQ(allocate_tool_alias("web", "search__2", taken), "mcp_web__search_2");
  EXPECT_EQ(allocate_tool_alias("web", "---", taken), "mcp_web__tool");
}

}  // namespace
}  // namespace ostrel::mcp
