#pragma once
// The semantic kind of an MCP tool (document search, document fetch, web
// search). Until the capability registry arrives a tool has a kind only when
// its name (or its name on its MCP server) says so plainly: "patent" or
// "paper" with "search" for document search, with "fetch", "get" or "detail"
// for document fetch; "web_search" or "web" with "search" for web search.
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

enum class McpSemanticKind { none, document_search, document_fetch, web_search };

// The name checks behind each kind; the chat side scores its capability
// candidates with them.
bool names_document_search(std::string_view tool_name, std::optional<std::string_view> original_name);
bool names_document_fetch(std::string_view tool_name, std::optional<std::string_view> original_name);
bool names_web_search(std::string_view tool_name, std::optional<std::string_view> original_name);

// Kinds are tried in the order document search, document fetch, web search;
// the first that fits wins. Never fails.
McpSemanticKind resolve_semantic_kind_for_mcp_tool(std::string_view alias, const infra::Json& input_schema,
                                                   std::string_view server_name, std::string_view original_name,
                                                   std::string_view role);

}  // namespace ostrel::mcp
