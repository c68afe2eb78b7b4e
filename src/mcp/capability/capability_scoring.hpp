#pragma once
// Which MCP tools can serve a semantic capability (document search, document
// fetch, web search), read from what a tool declares about itself: its alias,
// description, input schema, server, name on the server and role. Each score
// either rejects a tool (no value) or rates its fit; higher is better. Only
// MCP tools score. Names are compared normalised: ASCII lowercase with "-"
// and "_" as spaces, so include_domains reads "include domains" and topK
// "topk". Pure; never fails, whatever the schema's shape.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"

namespace ostrel::mcp {

struct CapabilityCandidate {
  std::string alias;  // trimmed; MCP aliases read mcp_<server>__<tool>
  std::string description;
  std::optional<std::string> server;
  std::optional<std::string> tool;  // its name on the server
  infra::Json input_schema;          // {"type": "object"} when none was given
  bool is_mcp = false;               // a server is known
  std::optional<McpToolRole> role;   // never without a server
};

enum class ToolSemanticKind { document_search, document_fetch, web_search };

using PropertyNameSet = std::set<std::string, std::less<>>;
using CapabilityScore = std::optional<std::uint32_t>;

// The alias splits at the first "__" after a case-sensitive "mcp_"; non-blank
// overrides replace the parts; without a given role the tool's role is
// classified from its name on the server, its description and its schema.
CapabilityCandidate build_capability_candidate(std::string_view alias, std::string_view description,
                                               const std::optional<infra::Json>& input_schema,
                                               std::optional<std::string_view> server_override,
                                               std::optional<std::string_view> tool_override,
                                               std::optional<McpToolRole> role);

// Trimmed, ASCII-lowercased, each "-" and "_" one space (runs kept).
std::string normalize_fragment(std::string_view text);

// The normalised "properties" keys, then those of the "oneOf", "anyOf" and
// "allOf" branches; nothing deeper.
void collect_schema_property_names(const infra::Json& schema, PropertyNameSet& names);

// A broker's meta tool (lists, describes or runs other tools): never a capability.
bool looks_like_broker_meta_schema(const PropertyNameSet& names);

// Server, tool name and description, each normalised, joined with single spaces.
std::string build_capability_hint_text(const CapabilityCandidate& candidate);

bool looks_like_document_or_fetch_candidate_for_web_fallback(const CapabilityCandidate& candidate,
                                                             const PropertyNameSet& names);

CapabilityScore web_search_score(const CapabilityCandidate& candidate);
// Never a tool that scores as web search.
CapabilityScore document_search_score(const CapabilityCandidate& candidate);
CapabilityScore document_fetch_score(const CapabilityCandidate& candidate);

// Document search, else document fetch, else web search, scored with an
// empty description (so the web keywords are read from the names alone).
std::optional<ToolSemanticKind> resolve_semantic_kind_for_mcp_tool(std::string_view alias,
                                                                   const infra::Json& input_schema,
                                                                   std::optional<std::string_view> server,
                                                                   std::optional<std::string_view> tool,
                                                                   std::optional<McpToolRole> role);

}  // namespace ostrel::mcp
