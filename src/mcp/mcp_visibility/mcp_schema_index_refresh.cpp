/*
 * Keeps the stored schema vectors in step with the listed servers, in the caller's thread or on a
 * background thread. One pass opens the index, settles its tables and model, prunes, compares
 * hashes, then embeds and writes what differs, in that order, because each step relies on the
 * state the previous one left. The background path wraps this pass: it takes a process-wide turn,
 * reads the servers from disk and turns the outcome into a log line. A shared counter with a
 * condition variable tells waiters when no background pass is left.
 */
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "infra/concurrency/background_thread.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_visibility/mcp_schema_candidates.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"

namespace ostrel::mcp {
namespace {

constexpr std::size_t skipped_reason_max_chars = 180;

// Background refreshes run one at a time, each reading the server list once
// it holds this: a refresh that listed the servers before an install must not
// prune, after the install's own refresh, the tools that install added.
std::mutex& background_refresh_turn() {
  // Allocated once and never deleted, so a background thread still running while the process exits
  // cannot touch a destroyed mutex.
  static auto* turn = new std::mutex;
  return *turn;
}

// The background refreshes started and not yet ended.
struct RunningRefreshes {
  // Guards `count`; the condition variable is waited on with this same mutex.
  std::mutex mutex;
  std::condition_variable_any ended;
  std::size_t count = 0;
};

RunningRefreshes& running_refreshes() {
  static auto* running = new RunningRefreshes;
  return *running;
}

// Balances one increment made in spawn_refresh_current_mcp_schema_index: called by the thread at
// its end, or by the spawner when no thread started, never by both.
void count_refresh_ended() {
  auto& running = running_refreshes();
  {
    std::lock_guard lock(running.mutex);
    --running.count;
  }
  running.ended.notify_all();
}

}  // namespace

std::expected<McpSchemaIndexRefresh, std::string> refresh_mcp_schema_index_for_servers(
    const llm::LlmService& service, const std::vector<McpServerInfo>& servers,
    const std::vector<llm::ToolDefinition>& tools, const std::stop_token& stop,
    const std::optional<std::filesystem::path>& mcp_folder, llm::EmbeddingRetry retry) {
  auto candidates = build_schema_candidates(servers, tools);
  auto index = open_index_connection(mcp_folder);
  if (!index) return std::unexpected(index.error());
  if (auto done = ensure_schema(*index); !done) return std::unexpected(done.error());
  // May empty the index when the model differs. The hashes loaded further down are then empty as
  // well, so every candidate counts as changed and is embedded anew.
  if (auto done = ensure_model_compatible_or_clear(*index, service.embedding.model); !done)
    return std::unexpected(done.error());
  // Runs before the early return for no candidates, so an empty candidate list still removes every
  // stored tool, without any embedding request.
  auto pruned = prune_removed_tools(*index, candidates);
  if (!pruned) return std::unexpected(pruned.error());
  McpSchemaIndexRefresh outcome{.indexed_tools = candidates.size(), .pruned_tools = *pruned};
  if (candidates.empty()) return outcome;

  auto hashes = load_existing_hashes(*index);
  if (!hashes) return std::unexpected(hashes.error());
  // Pointers into `candidates`, which must not be changed until the last batch is written.
  std::vector<const McpSchemaCandidate*> changed;
  for (const auto& candidate : candidates) {
    auto stored = hashes->find(candidate.alias_name);
    if (stored == hashes->end() || stored->second != candidate.schema_hash) changed.push_back(&candidate);
  }

  // With 35 changed tools the batches are 0 to 16, 16 to 32 and 32 to 35; `end` is exclusive and
  // cut to the list's size.
  for (std::size_t start = 0; start < changed.size(); start += mcp_schema_embedding_batch) {
    const std::size_t end = std::min(changed.size(), start + mcp_schema_embedding_batch);
    std::vector<std::string> texts;
    for (std::size_t i = start; i < end; ++i) texts.push_back(changed[i]->embedding_text);
    auto vectors = llm::embed_texts(service, mcp_schema_embedding_label, texts, stop, retry);
    if (!vectors) return std::unexpected(vectors.error());
    // Vectors are matched to tools by position alone, so a differing count would read past the end
    // or pair a tool with the wrong vector.
    if (vectors->size() != texts.size())
      return std::unexpected(
          fmt::format("Embedding API returned {} vectors for {} MCP schema texts", vectors->size(), texts.size()));
    for (std::size_t i = start; i < end; ++i) {
      const auto& vector = (*vectors)[i - start];
      if (vector.empty())
        return std::unexpected(std::string("Embedding API returned an empty vector for MCP schema indexing"));
      // Checked for each vector before its row is written: the first one of a fresh index records
      // the length, and later ones must agree with it.
      if (auto done = ensure_or_set_embedding_dimensions(*index, vector.size()); !done)
        return std::unexpected(done.error());
      // Each tool commits by itself. If tool 20 of 35 fails, the 19 before it keep their new
      // hashes and the next refresh skips them.
      if (auto done = upsert_schema_candidate(*index, *changed[i], vector); !done) return std::unexpected(done.error());
      ++outcome.embedded_tools;
    }
  }
  return outcome;
}

std::string run_current_mcp_schema_index_refresh(const std::filesystem::path& mcp_folder, const std::stop_token& stop) {
  // The lambda lets every early failure become one skipped line below, and releases the turn
  // before that text is formatted.
  auto refreshed = [&]() -> std::expected<McpSchemaIndexRefresh, std::string> {
    std::lock_guard turn(background_refresh_turn());
    const auto state_dir = mcp_folder / ".state";
    if (auto made = infra::ensure_dir(state_dir); !made) return std::unexpected(made.error());
    auto manager = McpServerManager::at_path(state_dir / "servers.json");
    auto servers = manager.list_servers();
    auto tools = McpServerManager::load_enabled_tool_definitions_from_state_path(manager.state_path());
    // Unreadable preferences count as none here.
    auto service = llm::from_env();
    if (!service) return std::unexpected(service.error());
    return refresh_mcp_schema_index_for_servers(*service, servers.value_or(std::vector<McpServerInfo>{}), tools,
                                                stop, mcp_folder);
  }();
  if (!refreshed)
    return fmt::format("[mcp-schema-index] refresh skipped: {}",
                       infra::truncate_value(refreshed.error(), skipped_reason_max_chars));
  return fmt::format("[mcp-schema-index] refreshed indexed_tools={} embedded_tools={} pruned_tools={}",
                     refreshed->indexed_tools, refreshed->embedded_tools, refreshed->pruned_tools);
}

void spawn_refresh_current_mcp_schema_index() {
  auto mcp = infra::mcp_dir();
  if (!mcp) {
    infra::log_args("INFO", "[mcp-schema-index] refresh skipped: {}",
                    infra::truncate_value(mcp.error(), skipped_reason_max_chars));
    return;
  }
  {
    // Counted before the thread starts: a thread that ended at once would otherwise decrement
    // first and wrap the unsigned count, and a waiter could miss it.
    std::lock_guard lock(running_refreshes().mutex);
    ++running_refreshes().count;
  }
  auto started = infra::BackgroundThread::start("mcp-schema-index", [folder = *mcp](std::stop_token stop) {
    infra::log_text("INFO", run_current_mcp_schema_index_refresh(folder, stop));
    count_refresh_ended();
  });
  if (!started) {
    count_refresh_ended();
    infra::log_args("WARN", "[mcp-schema-index] refresh not started: {}", started.error());
  }
}

bool wait_for_background_mcp_schema_index_refreshes(infra::Deadline deadline) {
  auto& running = running_refreshes();
  std::unique_lock lock(running.mutex);
  // The default stop token can never be triggered, so only a zero count or the deadline ends the
  // wait. Refreshes started during the wait are counted too.
  return infra::wait_until(running.ended, lock, std::stop_token{}, deadline, [&] { return running.count == 0; }) ==
         infra::WaitResult::ready;
}

}  // namespace ostrel::mcp
