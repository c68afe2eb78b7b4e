/*
 * Feeds recorded tool results into the discovery guard's state and then asks whether the next call
 * would be refused. One Guard value carries that state through a test, so the order of the
 * recorded calls is part of what is tested. Three limits are covered: the total of discovery and
 * inspect calls, a run of broad listings, and a run of calls that bring nothing new. Each test
 * shapes its inputs and results to trip one limit while the others stay quiet or lose to it. Role
 * and broker status come from resolving an alias against a small fixed set of servers.
 */
#include "mcp/mcp_planning/mcp_discovery_guard.hpp"

#include <gtest/gtest.h>

#include "mcp/mcp_planning/mcp_planning_profile.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace {

using namespace ostrel::mcp;
using ostrel::infra::Json;
using ostrel::llm::ToolUseRequest;
using ostrel::runtime::ResolvedMcpToolCall;

// Takes the inner tool to run under "tool_name".
const Json tool_selector{{"properties", {{"tool_name", {{"type", "string"}}}}}};

// A broker exposes search, describe and run meta tools; "plain" only tools of its own.
ostrel::mcp::McpServerManager servers() {
  // Each tool gives its own name, the alias that tests resolve, and its role. The hub counts as a
  // broker because "run" has the execute role and a tool_name selector while search and describe
  // sit beside it.
  return ostrel::mcp::McpServerManager({
      {.name = "hub",
       .tools = {{"search", "hub__search", "", "discovery"},
                 {"describe", "hub__describe", "", "inspect"},
                 {"run", "hub__run", "", "execute", tool_selector},
                 {"ping", "hub__ping", "", "unknown"}}},
      {.name = "plain", .tools = {{"lookup", "plain__lookup", "", "discovery"}}},
  });
}

// The lookup is dereferenced unchecked, so the alias must be one of the five declared above.
ResolvedMcpToolCall resolved(std::string_view alias) { return *servers().resolve_tool_alias(alias); }

// A listing whose candidates differ on every call, so only the counters matter.
Json fresh_listing(int n) {
  // The innermost braces make an object and the pair around them a one-element array, so n = 3
  // gives a tools list holding one entry named "t3".
  return {{"structuredContent", {{"tools", {{{"name", "t" + std::to_string(n)}}}}}}};
}

struct Guard {
  McpDiscoveryState state;

  void record(std::string_view alias, Json input, const Json& result, bool failed = false) {
    mcp_discovery_guard_record_result(state, ToolUseRequest{"c", std::string(alias), std::move(input)}, result, failed,
                                      resolved(alias));
  }
  std::optional<Json> block(std::string_view alias) {
    // The input is empty here, so a refusal in these tests comes from the recorded calls and the
    // tool's role, not from what the blocked call asks for.
    return mcp_discovery_guard_block_result(state, ToolUseRequest{"c", std::string(alias), Json::object()},
                                            resolved(alias));
  }
};

TEST(McpServerPlanning, ABrokerHasAnExecuteToolAndADiscoveryOrInspectTool) {
  EXPECT_TRUE(resolved("hub__search").planning_profile.is_broker);
  EXPECT_EQ(resolved("hub__run").planning_profile.execute_aliases, std::vector<std::string>{"hub__run"});
  EXPECT_FALSE(resolved("plain__lookup").planning_profile.is_broker);
  // The reverse of the plain server: an execute tool with a selector but nothing to browse with is
  // no broker either.
  EXPECT_FALSE(planning_profile_from_alias_roles({{"run", "x__run", "", "execute", tool_selector}}).is_broker);
}

TEST(McpDiscoveryGuard, RefusesTheEleventhBrowsingCallUntilAnExecuteCall) {
  Guard g;
  // Search and describe draw on the same budget. The query is narrow and every listing brings a
  // new name, t0 to t9, so neither streak can cause the refusal.
  for (int i = 0; i < 10; ++i) g.record(i % 2 ? "hub__describe" : "hub__search", {{"query", "pdf tools"}}, fresh_listing(i));
  auto refusal = g.block("hub__describe");
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["error"], "MCP_DISCOVERY_BUDGET_REACHED");
  EXPECT_EQ((*refusal)["reason"], "blocked MCP discovery after 10 discovery/inspect calls without converging to execution");
  EXPECT_EQ((*refusal)["tool_name"], "hub__describe");
  EXPECT_EQ((*refusal)["retryable"], false);
  // Ten names were seen, but the refusal lists 8 and its hint names 6; the state itself keeps all
  // ten.
  EXPECT_EQ((*refusal)["candidate_tools"].size(), 8u);
  EXPECT_EQ((*refusal)["hint"],
            "Stop browsing and summarize the shortlist. Candidate tools already seen: t0, t1, t2, t3, t4, t5.");
  EXPECT_FALSE(g.block("hub__run")) << "execute calls are never refused";
  EXPECT_FALSE(g.block("hub__ping"));

  // Recording the execute call reopens browsing, even though its result is empty.
  g.record("hub__run", {{"tool", "t1"}}, Json::object());
  EXPECT_FALSE(g.block("hub__search"));
  EXPECT_EQ(g.state.seen_candidate_tools.size(), 10u) << "what was seen stays for the turn";
}

TEST(McpDiscoveryGuard, ThreeBroadListingsInARowAreRefused) {
  // A one-character pattern, a summary mode and no filter at all count as broad. A detailed
  // listing does so at limit 60 but not at 50 below, and a fractional or negative limit is not
  // taken as a large one.
  Json broad_inputs[] = {{{"query", "*"}}, {{"mode", "summary"}}, Json::object(), {{"mode", "detailed"}, {"limit", 60u}}, {{"pattern", "a"}}};
  for (const auto& input : broad_inputs) {
    Guard g;
    // Three calls are far below the budget of ten, so the broad streak alone causes this refusal,
    // although the error code is the same.
    for (int i = 0; i < 3; ++i) g.record("hub__search", input, fresh_listing(i));
    auto refusal = g.block("hub__describe");
    ASSERT_TRUE(refusal) << input.dump();
    EXPECT_EQ((*refusal)["error"], "MCP_DISCOVERY_BUDGET_REACHED");
    EXPECT_EQ((*refusal)["hint"],
              "Stop browsing and summarize the shortlist. Candidate tools already seen: t0, t1, t2.");
  }
  Json narrow_inputs[] = {{{"query", "pdf"}},
                          {{"categories", {"docs"}}},
                          {{"tool_names", {"a"}}},
                          {{"mode", "detailed"}},
                          {{"mode", "detailed"}, {"limit", 50u}},
                          {{"mode", "detailed"}, {"limit", 60.5}},
                          {{"mode", "detailed"}, {"limit", -60}}};
  for (const auto& input : narrow_inputs) {
    Guard g;
    for (int i = 0; i < 3; ++i) g.record("hub__search", input, fresh_listing(i));
    EXPECT_FALSE(g.block("hub__search")) << input.dump();
  }
  // Three broad searches are made in total, but the describe call splits them into runs of two and
  // one.
  Guard g;
  g.record("hub__search", {{"query", "*"}}, fresh_listing(0));
  g.record("hub__search", {{"query", "*"}}, fresh_listing(1));
  g.record("hub__describe", {{"tool_name", "t1"}}, fresh_listing(2));
  g.record("hub__search", {{"query", "*"}}, fresh_listing(3));
  EXPECT_FALSE(g.block("hub__search")) << "an inspect call ends the broad streak";
}

TEST(McpDiscoveryGuard, FourCallsWithoutNewInformationAreRefusedBeforeTheBudget) {
  Guard g;
  Json same = {{"structuredContent", {{"tools", {{{"name", "a"}}, {{"name", "b"}}}}}}};
  // The first call brings a and b as new names, and the eight repeats raise the streak to 8. Nine
  // broad listings also pass the broad limit, so the expected error shows that the low-yield check
  // comes first.
  for (int i = 0; i < 9; ++i) g.record("hub__search", {{"query", "*"}}, same);
  EXPECT_EQ(g.state.low_yield_streak, 8u);
  auto refusal = g.block("hub__search");
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["error"], "MCP_NO_NEW_INFORMATION");
  EXPECT_EQ((*refusal)["reason"], "blocked repeated MCP discovery after 8 consecutive low-yield discovery/inspect calls");
  EXPECT_EQ((*refusal)["hint"], "Stop broad MCP browsing. Ask one narrowing question or summarize the best current options.");
  // A braced list of two plain strings becomes a JSON array here, not a name and value pair.
  EXPECT_EQ((*refusal)["candidate_tools"], Json({"a", "b"}));
}

TEST(McpDiscoveryGuard, LowYieldFollowsErrorsRepeatsAndNewNames) {
  Guard g;
  Json page = {{"structuredContent", {{"title", "catalogue"}, {"total", 3}}}};
  g.record("hub__search", {{"query", "x"}}, page);
  EXPECT_EQ(g.state.low_yield_streak, 0u) << "a first payload is information";
  // The query has changed, but yield is judged by what comes back.
  g.record("hub__search", {{"query", "y"}}, page);
  EXPECT_EQ(g.state.low_yield_streak, 1u) << "the same payload again";
  // The listing holds an unseen name, yet the failed flag outweighs it.
  g.record("hub__search", {{"query", "y"}}, fresh_listing(1), /*failed=*/true);
  EXPECT_EQ(g.state.low_yield_streak, 2u) << "a failure";
  g.record("hub__search", {{"query", "z"}}, {{"isError", true}, {"content", Json::array()}});
  EXPECT_EQ(g.state.low_yield_streak, 3u) << "an MCP error";
  // The name t2 has not appeared before, not even in the failed call, so the reset does not depend
  // on whether a failed listing's names are kept.
  g.record("hub__search", {{"query", "z"}}, fresh_listing(2));
  EXPECT_EQ(g.state.low_yield_streak, 0u) << "a new candidate";
}

TEST(McpDiscoveryGuard, IgnoresServersThatAreNotBrokers) {
  Guard g;
  // For a broker these calls would pass all three limits; here even the counter must stay at zero.
  for (int i = 0; i < 20; ++i) g.record("plain__lookup", {{"query", "*"}}, Json::object(), true);
  EXPECT_EQ(g.state.discovery_calls, 0u);
  EXPECT_FALSE(g.block("plain__lookup"));
}

}  // namespace
