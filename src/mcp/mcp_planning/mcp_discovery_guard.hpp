/*
 * Keeps one browsing record that the block function reads before a call and the record function
 * updates from its result, so both must be given the same state object.
 */
#pragma once
// Refuses further discovery and inspect calls on MCP broker servers once a
// turn has browsed too long without running a tool.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// A fresh state blocks nothing. Both signatures are absent until a browsing result supplies them
// and again after an execute call, whereas the seen names only grow.
struct McpDiscoveryState {
  std::optional<std::string> last_candidate_signature;
  std::optional<std::string> last_payload_signature;
  std::set<std::string> seen_candidate_tools;
  std::uint64_t discovery_calls = 0;
  std::uint64_t inspect_calls = 0;
  std::uint64_t broad_discovery_streak = 0;
  std::uint64_t low_yield_streak = 0;
};

// Returns the refusal to answer with in place of the call.
std::optional<infra::Json> mcp_discovery_guard_block_result(const McpDiscoveryState& state,
                                                            const llm::ToolUseRequest& call,
                                                            const runtime::ResolvedMcpToolCall& resolved);

void mcp_discovery_guard_record_result(McpDiscoveryState& state, const llm::ToolUseRequest& call,
                                       const infra::Json& result, bool failed,
                                       const runtime::ResolvedMcpToolCall& resolved);

std::string mcp_discovery_guard_hint(const McpDiscoveryState& state);

}  // namespace ostrel::mcp
