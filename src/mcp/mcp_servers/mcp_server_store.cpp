/*
 * Turns the server list file into a store of entries and back, moving the secrets of HTTP servers
 * between those entries and the credential store on the way. A read fills the secrets in, empties
 * the tools of entries whose last error contradicts them and writes such a repair back at once; a
 * write hands the secrets over before it replaces the file. The unlocked read and write rely on
 * the caller holding the state file mutex. The remembered secrets have a mutex of their own, which
 * may be taken while the first is held. The remaining functions build an entry's listing record
 * and apply a probe's outcome to it.
 */
#include "mcp/mcp_servers/mcp_server_store.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <variant>

#include "infra/files/user_data_paths.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/user_secrets.hpp"
#include "runtime/credential_store.hpp"

namespace ostrel::mcp {
namespace {

// The secrets of HTTP servers kept in the credential store: each server's
// bearer token and the value of its Authorization header, one entry each.
// Every lookup is remembered for the process, so a listing does not wait on
// the credential store each time (nor again after it failed once).
struct KeptSecrets {
  // Held across the credential store call as well as the map access, so two threads asking for one
  // account cause a single lookup, and the map follows the order of stores and removals.
  std::mutex mutex;
  // A missing account has not been looked up yet; one holding nullopt gave no value or was
  // forgotten, and is not asked for again.
  std::map<std::string, std::optional<std::string>, std::less<>> by_account;
};

KeptSecrets& kept_secrets() {
  static KeptSecrets secrets;
  return secrets;
}

enum class ServerSecret { bearer_token, authorization_header };

// A server called "docs" gets the accounts "mcp_server_bearer_token:docs" and
// "mcp_server_authorization_header:docs". Values stored by earlier runs are found by this text, so
// a changed format would lose them.
std::string secret_account(ServerSecret secret, std::string_view server_name) {
  const std::string_view prefix =
      secret == ServerSecret::bearer_token ? "mcp_server_bearer_token" : "mcp_server_authorization_header";
  return fmt::format("{}:{}", prefix, server_name);
}

std::string_view secret_label(ServerSecret secret) {
  return secret == ServerSecret::bearer_token ? "bearer token" : "Authorization header";
}

std::optional<std::string> kept_secret(ServerSecret secret, std::string_view server_name) {
  const std::string account = secret_account(secret, server_name);
  auto& kept = kept_secrets();
  std::lock_guard lock(kept.mutex);
  if (auto found = kept.by_account.find(account); found != kept.by_account.end()) return found->second;
  std::optional<std::string> value;
  auto looked_up = runtime::credential_store().lookup(account);
  if (looked_up) value = *looked_up;
  else
    infra::log_args("WARN", "[mcp-state] Could not read the kept {} of '{}': {}", secret_label(secret), server_name,
                    looked_up.error().message);
  // Remembered even when empty, so a failed lookup is logged once per account; a later keep_secret
  // can still put a value here.
  kept.by_account.insert_or_assign(account, value);
  return value;
}

std::expected<void, std::string> keep_secret(ServerSecret secret, std::string_view server_name,
                                             const std::string& value) {
  const std::string account = secret_account(secret, server_name);
  auto& kept = kept_secrets();
  std::lock_guard lock(kept.mutex);
  // An unchanged value skips the credential store, so rewriting the list for an unrelated change
  // does not depend on it. A remembered nullopt equals no string and goes on to be stored.
  if (auto found = kept.by_account.find(account); found != kept.by_account.end() && found->second == value) return {};
  auto stored = runtime::credential_store().store(account, fmt::format("Ostrel MCP server {}", server_name), value);
  if (!stored)
    return std::unexpected(fmt::format("MCP_CREDENTIAL_STORE_UNAVAILABLE: could not keep the {} of '{}': {}",
                                       secret_label(secret), server_name, stored.error().message));
  // Remembered only once the store has accepted it; after a failure the previous entry stays, and
  // the next write tries again.
  kept.by_account.insert_or_assign(account, value);
  return {};
}

void forget_secret(ServerSecret secret, std::string_view server_name) {
  const std::string account = secret_account(secret, server_name);
  auto& kept = kept_secrets();
  std::lock_guard lock(kept.mutex);
  // Emptied rather than erased, and before the removal: even if the credential store refuses, a
  // server added later under this name does not pick up the old value in this process.
  kept.by_account.insert_or_assign(account, std::nullopt);
  if (auto removed = runtime::credential_store().remove(account); !removed)
    infra::log_args("WARN", "[mcp-state] Could not remove the kept {} of '{}': {}", secret_label(secret), server_name,
                    removed.error().message);
}

// The value of a header named Authorization in any letter case, if any.
std::string* authorization_header(runtime::McpStreamableHttpTransport& http) {
  for (auto& [name, value] : http.headers)
    if (infra::equals_ignore_ascii_case(name, "authorization")) return &value;
  return nullptr;
}

// Null for any other transport, which the callers take to mean that there are no secrets to move.
runtime::McpStreamableHttpTransport* http_of(McpServerEntry& entry) {
  return std::get_if<runtime::McpStreamableHttpTransport>(&entry.transport.config);
}

// True when an entry still lists tools although its last error says that sign-in is required or
// that the server has none. Emptying the tools makes this false, so a repaired file is not written
// again on the next read.
bool needs_repair(const McpServerEntry& entry) {
  if (entry.tool_snapshots.empty() || !entry.last_error) return false;
  const auto error = infra::trim_whitespace(*entry.last_error);
  return !error.empty() && (error.find("MCP_AUTH_REQUIRED") != std::string_view::npos ||
                            error.find("MCP_SERVER_HAS_NO_TOOLS") != std::string_view::npos);
}

// Expects a source already trimmed and lower-cased; "BuiltIn" would not match.
bool is_pinned_source(std::string_view normalised) { return normalised == "builtin" || normalised == "built_in"; }

// The order of the tests decides: disabled wins over everything, an enabled server without tools
// is partial even with no error, and one with tools is partial while a non-blank error stands.
std::string status_of(const McpServerEntry& entry) {
  if (!entry.enabled) return "disabled";
  if (entry.tool_snapshots.empty()) return "partial";
  if (entry.last_error && !infra::trim_whitespace(*entry.last_error).empty()) return "partial";
  return "active";
}

}  // namespace

std::string mcp_state_now() {
  const auto now = infra::now();
  const auto since_epoch = now.time_since_epoch();
  // Flooring keeps the remainder between 0 and 999,999,999 even for a time before the epoch, where
  // truncation would make it negative.
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - std::chrono::floor<std::chrono::seconds>(since_epoch))
          .count();
  std::string text = infra::rfc3339_utc_seconds(now);
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  if (nanos != 0) {
    // Picks the shortest width that loses nothing: 120,000,000 ns gives ".120", 1,500,000 ns gives
    // ".001500" and 1 ns gives ".000000001".
    if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
    else text += fmt::format(".{:09}", nanos);
  }
  return text + "+00:00";
}

// The mutex is not recursive. Code that already holds the guard, such as a change run by
// mutate_state_store, must use the unlocked functions and not read_state_store_from_path.
std::unique_lock<std::mutex> lock_mcp_state_file_io() {
  static std::mutex state_file_io;
  return std::unique_lock(state_file_io);
}

std::expected<McpServersStateStore, std::string> read_state_store_from_path_unlocked(
    const std::optional<std::filesystem::path>& path) {
  std::error_code status_error;
  if (!path || !std::filesystem::exists(*path, status_error) || status_error) return McpServersStateStore{};

  auto bytes = infra::read_own_record_bytes(*path);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to read MCP state '{}': {} (os error {})", path->string(),
                                       infra::file_error_text(bytes.error()), bytes.error()));
  // Checked before parsing, so that bad bytes are reported as a read failure and not as a parse
  // error.
  if (auto fault = infra::first_utf8_fault(*bytes))
    return std::unexpected(fmt::format("Failed to read MCP state '{}': stream did not contain valid UTF-8",
                                       path->string()));
  auto store = infra::read_json_text<McpServersStateStore>(*bytes);
  if (!store) return std::unexpected(fmt::format("Failed to parse MCP state '{}': {}", path->string(), store.error()));

  bool repaired = false;
  for (auto& [name, entry] : store->servers) {
    // A server signed in with the credential provider has no token or
    // Authorization header of its own (an install refuses them together), so
    // nothing of it is kept: reading the list then needs no credential store.
    if (auto* http = http_of(entry); http && !http->credential_provider) {
      // Only a missing token is looked up; one present in the file stands and is handed to the
      // credential store by the next write.
      if (!http->bearer_token) http->bearer_token = kept_secret(ServerSecret::bearer_token, name);
      // The file keeps the header's name with an empty value.
      if (auto* authorization = authorization_header(*http); authorization && authorization->empty())
        *authorization = kept_secret(ServerSecret::authorization_header, name).value_or("");
    }
    if (needs_repair(entry)) {
      // The error is left in place, so an enabled server then shows as partial together with its
      // reason.
      entry.tool_snapshots.clear();
      repaired = true;
    }
  }
  if (repaired) {
    // Writing sets updated_at and cleans the error texts of the store it is given; the copy keeps
    // those changes out of what the caller receives.
    auto copy = *store;
    if (auto written = write_state_store_to_path_unlocked(*path, copy); !written)
      return std::unexpected(std::move(written.error()));
  }
  return store;
}

std::expected<McpServersStateStore, std::string> read_state_store_from_path(
    const std::optional<std::filesystem::path>& path) {
  auto guard = lock_mcp_state_file_io();
  return read_state_store_from_path_unlocked(path);
}

std::expected<void, std::string> write_state_store_to_path_unlocked(const std::filesystem::path& path,
                                                                    McpServersStateStore& store) {
  if (path.has_parent_path()) {
    if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  }
  for (auto& [name, entry] : store.servers) {
    // A probe's failure may quote the server's words: kept bounded, without the user's secrets.
    if (entry.last_error) entry.last_error = infra::clean_outside_text(*entry.last_error);
    auto* http = http_of(entry);
    if (!http) continue;
    if (http->bearer_token && !http->bearer_token->empty())
      if (auto kept = keep_secret(ServerSecret::bearer_token, name, *http->bearer_token); !kept) return kept;
    if (const auto* authorization = authorization_header(*http); authorization && !authorization->empty())
      if (auto kept = keep_secret(ServerSecret::authorization_header, name, *authorization); !kept) return kept;
  }
  // Reached only when every secret has been kept: a credential store failure returns earlier and
  // leaves the file as it was.
  store.updated_at = mcp_state_now();
  return infra::write_file_atomic(path, infra::json_dump(infra::write_json(store), 2));
}

// Meant for reading only. Writing back the empty store that stands for a damaged file would drop
// every server in it; changes go through mutate_state_store, which stops on a read error.
McpServersStateStore load_state_store_or_default_from_path(const std::optional<std::filesystem::path>& path) {
  auto store = read_state_store_from_path(path);
  if (store) return std::move(*store);
  infra::log_args("INFO", "[mcp-state] Failed to read MCP state store: {}", store.error());
  return {};
}

// Takes neither the state file mutex nor the list itself, so it can be called with or without the
// guard held.
void forget_kept_server_secrets(std::string_view server_name) {
  forget_secret(ServerSecret::bearer_token, server_name);
  forget_secret(ServerSecret::authorization_header, server_name);
}

std::string normalize_mcp_server_source(std::string_view source) {
  std::string normalised = infra::ascii_lowercase(infra::trim_whitespace(source));
  return normalised.empty() ? "user" : normalised;
}

// For example " Bundled " gives "official", a blank source gives "user" and "Team" gives "team".
std::string resolve_effective_mcp_server_source(std::string_view source) {
  std::string normalised = normalize_mcp_server_source(source);
  if (normalised == "bundled" || is_pinned_source(normalised) || normalised == "official") return "official";
  return normalised;
}

McpServerInfo entry_to_info(const McpServerEntry& entry) {
  McpServerInfo info{.name = entry.name,
                     .enabled = entry.enabled,
                     .last_error = entry.last_error,
                     .tool_count = entry.tool_snapshots.size(),
                     .source = resolve_effective_mcp_server_source(entry.source),
                     .transport = entry.transport.config,
                     .status = status_of(entry),
                     .last_checked_at = entry.last_checked_at};
  if (std::holds_alternative<runtime::McpStdioTransport>(entry.transport.config))
    info.launcher = std::string(launcher_name(entry.transport.launcher));
  // Taken from the normalised source, because the effective one no longer tells "builtin" from
  // "bundled": both have become "official", yet only the first is pinned.
  info.pinned = is_pinned_source(normalize_mcp_server_source(entry.source));
  static const std::set<std::string, std::less<>> deletable{"user", "local", "custom", "workspace"};
  // An unknown source is not in the set, so its server cannot be deleted.
  info.can_delete = !info.pinned && deletable.contains(info.source);
  for (const auto& snapshot : entry.tool_snapshots) {
    // A copy, since the entry must stay as stored while the role, server name and enabled flag are
    // set for the listing.
    McpToolSnapshot tool = snapshot;
    tool.mcp_role = std::string(mcp_tool_role_name(
        classify_mcp_tool_role(snapshot.name, snapshot.description, snapshot.input_schema)));
    tool.server_name = entry.name;
    tool.server_enabled = entry.enabled;
    info.tools.push_back(std::move(tool));
  }
  return info;
}

// Changes the entry in memory only; the caller has to write the store. A failed probe drops the
// earlier tools too, so an enabled server becomes partial and offers none until a probe succeeds.
void apply_refresh_result(McpServerEntry& entry, const McpProbeResult& result) {
  const std::string now = mcp_state_now();
  entry.last_checked_at = now;
  entry.updated_at = now;
  if (result) {
    entry.tool_snapshots = *result;
    entry.last_error.reset();
  } else {
    entry.tool_snapshots.clear();
    entry.last_error = result.error();
  }
}

}  // namespace ostrel::mcp
