#pragma once
// Ranking MCP servers against a request: the query text with its domain
// vocabulary, the lexical scores added to the embedding similarity, the
// embedding ranking over the schema index and the ranking without it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "mcp/mcp_visibility/mcp_visibility_records.hpp"

namespace ostrel::mcp {

// The compacted request, "signals: " with its 12 most telling tokens and
// "domain: " with the vocabulary of the domains it speaks of, on one line of
// at most 1200 characters; empty for a blank request.
std::string build_schema_query_text(std::string_view query);

bool has_pharma_signal(const std::set<std::string>& tokens);
bool has_chemical_signal(const std::set<std::string>& tokens);
bool has_biology_signal(const std::set<std::string>& tokens);

// The share of the query tokens found in the text, 0 to 1.
float token_overlap_score(const std::set<std::string>& query_tokens, std::string_view text);
// 0.14 pharma, 0.12 chemistry, 0.10 biology when both sides have it, at most 0.24.
float schema_domain_affinity_score(const std::set<std::string>& query_tokens, std::string_view server_name,
                                   std::string_view tool_text);

// Every given server, by its best tool's overlap plus domain bonus (0 without
// candidate tools); best first, equal scores by name; at most `limit`.
std::vector<McpSchemaServerMatch> fallback_rank_mcp_servers_by_query(const std::vector<McpServerInfo>& servers,
                                                                     const std::vector<llm::ToolDefinition>& tools,
                                                                     std::string_view query, std::size_t limit);

// How long the ranking at a turn's start may wait for the embedding service:
// the index refresh and the query vector together, one attempt each.
inline constexpr std::chrono::seconds mcp_ranking_embedding_time_limit{3};

// Refreshes the index for the servers, embeds the query text once and scores
// every indexed tool of the servers; a server scores its best tool plus 0.01
// per indexed tool (up to 5). Embedding requests are not resent, and past
// the time limit the ranking ends with "Embedding API error network_error: no
// response within 3 seconds". Any failure is a text and no result.
std::expected<std::vector<McpSchemaServerMatch>, std::string> rank_mcp_servers_for_query(
    const llm::LlmService& service, const std::vector<McpServerInfo>& servers,
    const std::vector<llm::ToolDefinition>& tools, std::string_view query, std::size_t limit,
    const std::stop_token& stop = {});

// The ranking once the query text is embedded: the index signature check, the
// rows of the named servers and their scores, best first, at most `limit`;
// empty when the index holds no row of those servers.
std::expected<std::vector<McpSchemaServerMatch>, std::string> rank_indexed_servers_for_query_vector(
    McpSchemaIndexConnection& index, std::string_view model, const std::set<std::string>& servers,
    std::string_view query_text, std::span<const float> query_vector, std::size_t limit);

}  // namespace ostrel::mcp
