// Which MCP tool a model-facing name stands for in one request.
#include "mcp/mcp_input/mcp_alias_resolution.hpp"

#include <gtest/gtest.h>

namespace ostrel::mcp {
namespace {

using mcp::McpServerInfo;
using mcp::McpServerManager;
using mcp::McpToolSnapshot;

// One enabled server with two tools and one disabled server with one. In a tool entry the first
// string is the tool's own name and the second the alias that the tests look up.
McpServerManager registry() {
  return McpServerManager({McpServerInfo{.name = "docs",
                                         .tools = {McpToolSnapshot{"search", "mcp_docs__search", "", "execute"},
                                                   McpToolSnapshot{"fetch", "mcp_docs__fetch", "", "execute"}},
                                         .tool_count = 2},
                           McpServerInfo{.name = "off",
                                         .enabled = false,
                                         .tools = {McpToolSnapshot{"ping", "mcp_off__ping", "", "unknown"}},
                                         .tool_count = 1}});
}

// Builds a session whose snapshot belongs to the given request and holds a single alias. Its
// original name is "fetch_from_snapshot", while the registry says "fetch" for the same alias, so
// the returned name tells which source answered.
runtime::SessionState session_with_snapshot(std::string request_id) {
  runtime::SessionState session;
  session.resolved_mcp_tool_calls_request_id = std::move(request_id);
  session.resolved_mcp_tool_calls = runtime::ResolvedMcpToolCalls({{"mcp_docs__fetch",
      runtime::ResolvedMcpToolCall{.server_name = "docs", .original_name = "fetch_from_snapshot", .role = "execute"}}});
  return session;
}

// Reduces a lookup to the original tool name, with nullopt when the alias does not resolve, so
// that tables can compare plain values.
std::optional<std::string> resolved_original(const runtime::SessionState& session, std::string_view request_id,
                                             std::string_view alias) {
  auto call = resolve_mcp_tool_call_for_request(registry(), session, request_id, alias);
  if (!call) return std::nullopt;
  return call->original_name;
}

TEST(McpAliasResolution, SnapshotOfThisRequestAloneDecides) {
  const auto session = session_with_snapshot("r1");
  struct Case {
    std::string_view alias;
    std::optional<std::string> original;
  };
  for (const auto& c : std::vector<Case>{
           {"mcp_docs__fetch", "fetch_from_snapshot"},
           {"mcp_docs__search", std::nullopt},  // on an enabled server, but hidden from this request
           {" mcp_docs__fetch ", std::nullopt},  // exact lookup, no trimming
           {"MCP_DOCS__FETCH", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(resolved_original(session, "r1", c.alias), c.original) << c.alias;

  // A snapshot that is recorded for the request but empty still decides. Falling back to the
  // server list here would resolve the alias to "search" and reveal a tool the request was not
  // given.
  runtime::SessionState empty_snapshot;
  empty_snapshot.resolved_mcp_tool_calls_request_id = "r1";
  EXPECT_EQ(resolved_original(empty_snapshot, "r1", "mcp_docs__search"), std::nullopt);
}

TEST(McpAliasResolution, WithoutASnapshotForTheRequestTheServerListDecides) {
  // This snapshot belongs to r0 while the lookups ask for r1, so it must be ignored: the fetch
  // alias has to give "fetch", not "fetch_from_snapshot".
  const auto other_request = session_with_snapshot("r0");
  const runtime::SessionState no_snapshot;
  struct Case {
    std::string_view alias;
    std::optional<std::string> original;
  };
  // A stale snapshot and none at all have to behave alike, so both sessions run through the same
  // table.
  for (const auto* session : {&other_request, &no_snapshot})
    for (const auto& c : std::vector<Case>{
             {"mcp_docs__search", "search"},
             {"  mcp_docs__fetch\t", "fetch"},  // the list trims
             {"mcp_off__ping", std::nullopt},   // a disabled server's tool
             {"mcp_docs__missing", std::nullopt},
             {"   ", std::nullopt},
         })
      EXPECT_EQ(resolved_original(*session, "r1", c.alias), c.original) << c.alias;
}

TEST(McpAliasResolution, ReturnsACopyOfTheSnapshotEntry) {
  auto session = session_with_snapshot("r1");
  auto call = resolve_mcp_tool_call_for_request(registry(), session, "r1", "mcp_docs__fetch");
  ASSERT_TRUE(call);
  // Changing the result must not reach the session. With shared storage the second lookup would
  // read "changed".
  call->original_name = "changed";
  EXPECT_EQ(session.resolved_mcp_tool_calls.find("mcp_docs__fetch")->original_name, "fetch_from_snapshot");
}

// Every tool call copies the session state: the copies share the request's
// snapshot instead of copying every server's tools, and still compare by content.
TEST(McpAliasResolution, CopiesOfTheStateShareTheSnapshot) {
  const auto session = session_with_snapshot("r1");
  const runtime::SessionState copy = session;
  // Compares what the two lookups return, not the entries behind it, so it holds when both states
  // lead to the same stored entry.
  EXPECT_EQ(copy.resolved_mcp_tool_calls.find("mcp_docs__fetch"), session.resolved_mcp_tool_calls.find("mcp_docs__fetch"));
  EXPECT_EQ(copy, session);

  // Built separately, this snapshot has equal content in storage of its own. Equality must
  // therefore look at the content and not at where it is stored.
  const auto built_again = session_with_snapshot("r1");
  EXPECT_NE(built_again.resolved_mcp_tool_calls.find("mcp_docs__fetch"),
            session.resolved_mcp_tool_calls.find("mcp_docs__fetch"));
  EXPECT_EQ(built_again.resolved_mcp_tool_calls, session.resolved_mcp_tool_calls);
  // A snapshot made from an empty map equals a default one, so the two ways of having no entries
  // cannot make states differ.
  EXPECT_EQ(runtime::ResolvedMcpToolCalls(std::map<std::string, runtime::ResolvedMcpToolCall>{}), runtime::ResolvedMcpToolCalls());
  EXPECT_NE(runtime::ResolvedMcpToolCalls(), session.resolved_mcp_tool_calls);
  // The key is the same but the original name and role are missing, so comparing the aliases alone
  // would not be enough.
  EXPECT_NE(runtime::ResolvedMcpToolCalls({{"mcp_docs__fetch", runtime::ResolvedMcpToolCall{.server_name = "docs"}}}),
            session.resolved_mcp_tool_calls);
}

}  // namespace
}  // namespace ostrel::mcp
