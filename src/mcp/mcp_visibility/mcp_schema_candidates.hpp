#pragma once
// What the MCP schema index holds for each tool: the servers and tools that
// are indexed, the text embedded for each tool and the hash of the tool's
// content that tells a refresh whether to embed it again.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"

namespace ostrel::mcp {

struct McpSchemaCandidate {
  std::string alias_name;
  std::string server_name;
  std::string original_name;
  std::string description;  // as the server listed it, may be empty
  std::string role;         // "discovery", "inspect", "execute" or "unknown"
  std::string schema_hash;  // 64 lower-case hex digits
  std::string embedding_text;
};

inline constexpr std::size_t mcp_schema_field_line_limit = 48;

// Trimmed, line feeds turned into spaces; a text of more than `max_chars`
// characters keeps its first `max_chars` (trimmed) followed by "...".
std::string compact_text(std::string_view text, std::size_t max_chars);

// Compact JSON, object keys in ascending byte order.
std::string canonical_json(const infra::Json& value);

// One line per property ("- path type=... desc=... enum=..."), nested paths
// after their parent, combinator branches under the same prefix; at most 48.
void collect_schema_fields(const infra::Json& schema, std::optional<std::string_view> prefix,
                           std::vector<std::string>& lines);

// One candidate per tool of the indexed servers (enabled, no last error, with
// tools, neither built in nor a broker) that has a definition; sorted by alias.
std::vector<McpSchemaCandidate> build_schema_candidates(const std::vector<McpServerInfo>& servers,
                                                        const std::vector<llm::ToolDefinition>& tools);

}  // namespace ostrel::mcp
