#pragma once
// Ranking MCP servers against a request: the query text and the lexical
// scores added to the embedding similarity, and the ranking without the index.
#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_visibility/mcp_visibility_records.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::mcp {

// The query's signal words of three characters or more, space-separated;
// blank when it has none.
std::string build_schema_query_text(std::string_view query);

// The share of the query tokens found in the text, 0 to 1.
float token_overlap_score(const std::set<std::string>& query_tokens, std::string_view text);
// A small bonus when the query names the server.
float schema_domain_affinity_score(const std::set<std::string>& query_tokens, std::string_view server,
                                   std::string_view text);

// Lexical ranking of every query word on server names, tool names and
// descriptions: servers with a positive score, best first, equal scores by
// name, at most `limit`.
std::vector<McpSchemaServerMatch> fallback_rank_mcp_servers_by_query(const std::vector<mcp::McpServerInfo>& servers,
                                                                     const std::vector<llm::ToolDefinition>& tools,
                                                                     std::string_view query, std::size_t limit);

}  // namespace ostrel::mcp
