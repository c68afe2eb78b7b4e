#pragma once
// The server list file `<user-data>/mcp/.state/servers.json`: its records,
// the process-wide lock every read-modify-write holds, and the read and write
// routines. Reads are strict (a missing required key, a key given twice, a
// wrong type or an unknown kind, launcher, provider or role fails the whole
// file); writes replace the file by a rename, so a reader never sees half of
// one. Bearer tokens and Authorization header values live in the credential
// store, never in the file (which keeps the header with an empty value).
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"

namespace ostrel::mcp {

struct McpServerEntry {
  std::string name;
  std::string source = "user";
  bool enabled = false;
  McpServerTransport transport;
  std::string installed_at;
  std::string updated_at;
  std::vector<McpToolSnapshot> tool_snapshots;
  std::optional<std::string> last_checked_at;
  std::optional<std::string> last_error;

  static constexpr infra::RecordForm form{.name = "McpServerEntry", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.defaulted("source", r.source);
    f.required("enabled", r.enabled);
    f.required("transport", r.transport, McpTransportCodec{});
    f.defaulted("installed_at", r.installed_at);
    f.defaulted("updated_at", r.updated_at);
    f.defaulted("tool_snapshots", r.tool_snapshots);
    f.nullable("last_checked_at", r.last_checked_at);
    f.nullable("last_error", r.last_error);
  }
};

struct McpServersStateStore {
  std::map<std::string, McpServerEntry> servers;  // by normalised name
  std::optional<std::string> updated_at;

  static constexpr infra::RecordForm form{.name = "McpServersStateStore", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("servers", r.servers);
    f.nullable("updated_at", r.updated_at);
  }
};

// The current UTC time as the file writes every time: "2026-12-18T03:04:05+00:00",
// with fractional seconds (3, 6 or 9 digits) only when they are not zero.
std::string mcp_state_now();

// Held from before the read until after the write of every change.
std::unique_lock<std::mutex> lock_mcp_state_file_io();

// No path, or a file whose metadata cannot be read: an empty store. Errors:
// "Failed to read MCP state '{path}': {reason}", "Failed to parse MCP state
// '{path}': {reason}", or the error of writing back a repaired store.
std::expected<McpServersStateStore, std::string> read_state_store_from_path_unlocked(
    const std::optional<std::filesystem::path>& path);
std::expected<McpServersStateStore, std::string> read_state_store_from_path(
    const std::optional<std::filesystem::path>& path);
// Sets the store's `updated_at`, keeps bearer tokens and Authorization values in the credential store
// and replaces the file atomically (its folder created when missing).
std::expected<void, std::string> write_state_store_to_path_unlocked(const std::filesystem::path& path,
                                                                    McpServersStateStore& store);
// The locked read; a failure is logged ("[mcp-state] Failed to read MCP state
// store: ...") and gives an empty store.
McpServersStateStore load_state_store_or_default_from_path(const std::optional<std::filesystem::path>& path);

// Takes the lock, reads, applies `change`, writes, releases. A change that
// fails writes nothing. "MCP_STATE_PATH_UNAVAILABLE" without a path.
template <class T>
std::expected<T, std::string> mutate_state_store(const std::optional<std::filesystem::path>& path,
                                                 const std::function<std::expected<T, std::string>(McpServersStateStore&)>& change) {
  if (!path) return std::unexpected(std::string("MCP_STATE_PATH_UNAVAILABLE"));
  auto guard = lock_mcp_state_file_io();
  auto store = read_state_store_from_path_unlocked(path);
  if (!store) return std::unexpected(std::move(store.error()));
  auto value = change(*store);
  if (!value) return value;
  if (auto written = write_state_store_to_path_unlocked(*path, *store); !written)
    return std::unexpected(std::move(written.error()));
  return value;
}

// Drops the kept bearer token and Authorization header of a server that left the list.
void forget_kept_server_secrets(std::string_view server_name);

// "user" for an empty source; else trimmed and ASCII lower-cased.
std::string normalize_mcp_server_source(std::string_view source);
// "official" for "bundled", "builtin", "built_in" and "official"; else the normalised source.
std::string resolve_effective_mcp_server_source(std::string_view source);

// The listing record of an entry, its tools' roles classified afresh.
McpServerInfo entry_to_info(const McpServerEntry& entry);

// The outcome of one probe applied to an entry: the tools replaced and the
// error cleared, or the tools emptied and the error kept; checked and updated now.
using McpProbeResult = std::expected<std::vector<McpToolSnapshot>, std::string>;
void apply_refresh_result(McpServerEntry& entry, const McpProbeResult& result);

}  // namespace ostrel::mcp
