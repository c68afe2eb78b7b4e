#pragma once
// Brings the MCP schema index up to date with the listed servers: removes the
// tools no longer indexed, embeds only the tools whose content hash is new or
// changed (16 texts per request) and writes each one whole.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "llm/llm_service.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"

namespace ostrel::mcp {

inline constexpr std::size_t mcp_schema_embedding_batch = 16;
inline constexpr std::string_view mcp_schema_embedding_label = "mcp_schema_index";

struct McpSchemaIndexRefresh {
  std::size_t indexed_tools = 0;
  std::size_t embedded_tools = 0;
  std::size_t pruned_tools = 0;

  bool operator==(const McpSchemaIndexRefresh&) const = default;
};

// Stops at the first failure with its text; what was committed before stays
// (prunings, tools already written). A refresh nobody waits for resends a
// transient embedding failure on the embedding schedule; one a turn waits
// for asks once (`retry` none).
std::expected<McpSchemaIndexRefresh, std::string> refresh_mcp_schema_index_for_servers(
    const llm::LlmService& service, const std::vector<McpServerInfo>& servers,
    const std::vector<llm::ToolDefinition>& tools, const std::stop_token& stop = {},
    const std::optional<std::filesystem::path>& mcp_folder = std::nullopt,
    llm::EmbeddingRetry retry = llm::EmbeddingRetry::on_schedule);

// The refresh over every listed server, on a thread of its own; its outcome is
// one "[mcp-schema-index]" log line. The MCP folder is the one of the
// user-data root at the call, so a refresh still running never follows the
// root elsewhere.
void spawn_refresh_current_mcp_schema_index();

// The whole background refresh in the caller's thread: the log line's text.
// Such refreshes run one after another, each listing the servers when its
// turn comes.
std::string run_current_mcp_schema_index_refresh(const std::filesystem::path& mcp_folder,
                                                 const std::stop_token& stop = {});

// Waits until every background refresh started so far has ended; false when
// the deadline came first. For tests: a refresh reads the environment of the
// moment it runs, so one left running would ask the next test's services.
bool wait_for_background_mcp_schema_index_refreshes(infra::Deadline deadline);

}  // namespace ostrel::mcp
