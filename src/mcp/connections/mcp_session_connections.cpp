/*
 * Runs tool calls over connections held in one process-wide registry. A call finds or creates its
 * entry under the registry mutex, then opens and uses the transport under the connection's own
 * mutex, so a slow call does not block the registry. Entries taken out by the reaper, by eviction,
 * by a changed transport or by a close request go through retire. A finishing call may wait for
 * the registry mutex while it holds its connection; code holding the registry mutex must therefore
 * only try a connection's mutex, or the two could deadlock.
 */
#include "mcp/connections/mcp_session_connections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/stdio/stdio_calls.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Only a whole unsigned decimal number is accepted; a sign, a space, trailing text or overflow
// gives the fallback, while a number out of range is clamped. For the idle seconds "0" gives 1,
// "100000" gives 86400 and "12x" gives 300.
std::uint64_t setting(std::string_view name, std::uint64_t fallback, std::uint64_t low, std::uint64_t high) {
  auto text = infra::environment_value(name);
  if (!text) return fallback;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return fallback;
  return std::clamp(value, low, high);
}

std::chrono::milliseconds idle_limit() {
  const auto seconds = setting("OSTREL_MCP_CONNECTION_IDLE_SECONDS", default_connection_idle.count(), 1, 86400);
  return infra::slow_constant(std::chrono::seconds(seconds));
}

// The lower bound of 1 matters: at 0 the eviction loop in connection_for would index one past the
// end of its list.
std::size_t stdio_limit() {
  return setting("OSTREL_MCP_MAX_STDIO_CONNECTIONS", default_max_stdio_connections, 1, 256);
}

struct Connection {
  std::mutex call_mutex;  // one call at a time; held across the call
  // Set once, before the entry becomes visible to other threads, and not changed afterwards;
  // another transport gets a new Connection.
  runtime::McpTransportConfig transport;
  std::optional<StdioServerSession> stdio;
  std::optional<OpenedMcpHttpClient> http;
  // Atomic because retire sets it even when another thread holds call_mutex.
  std::atomic<bool> retired = false;  // left the registry: closed once its call is done
  infra::SteadyClock::time_point last_used = infra::SteadyClock::now();

  bool is_stdio() const { return std::holds_alternative<runtime::McpStdioTransport>(transport); }
  // A dead child is noticed here, but an HTTP client counts as open until a call on it fails, even
  // if the server has dropped the session.
  bool open() const { return (stdio && stdio->alive()) || http.has_value(); }
  // May be called again, or on a connection never opened. tell_server matters to HTTP only, where
  // it ends the session on the server before the client is dropped.
  void close(bool tell_server) {
    if (stdio) {
      stdio->close();
      stdio.reset();
    }
    if (http) {
      if (tell_server) http->client.end_session({});
      http.reset();
    }
  }
};

using Key = std::pair<std::string, std::string>;  // session, server

// The mutex guards the map, the flag and the counter, but not what happens inside a connection.
struct Registry {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::map<Key, std::shared_ptr<Connection>> connections;
  bool reaper_started = false;
  std::uint64_t opened = 0;  // counts new connections, so the reaper looks again at once
};

Registry& registry() {
  static auto* shared = new Registry;  // never destroyed: calls may end during shutdown
  return *shared;
}

// Closes a connection taken out of the registry: at once when no call holds
// it, else by that call when it ends.
void retire(const std::shared_ptr<Connection>& connection) {
  std::unique_lock call(connection->call_mutex, std::try_to_lock);
  // A call that gets call_mutex after this sees the flag and uses a one-off connection instead of
  // reopening this one.
  connection->retired = true;
  if (call.owns_lock()) connection->close(true);
}

template <class Match>
void retire_matching(Match match) {
  std::vector<std::shared_ptr<Connection>> taken;
  {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (auto it = shared.connections.begin(); it != shared.connections.end();) {
      if (match(it->first)) {
        taken.push_back(it->second);
        it = shared.connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done after the registry lock is released, so that ending children and HTTP sessions does not
  // hold up other calls' lookups.
  for (const auto& connection : taken) retire(connection);
}

// Closes connections idle past the limit, checking a few times per limit.
void start_reaper_locked(Registry& shared) {
  // The caller holds the registry mutex. The flag stays false if the thread could not be started,
  // so the next call tries again.
  if (shared.reaper_started) return;
  auto started = infra::BackgroundThread::start("MCP idle connections", [](std::stop_token stop) {
    auto& shared = registry();
    while (!stop.stop_requested()) {
      const auto limit = idle_limit();
      {
        std::unique_lock lock(shared.mutex);
        const std::uint64_t seen = shared.opened;
        // Waits a quarter of the limit, at least 5 ms, unless a new connection ends the wait
        // early. With a limit of 300 s it looks at least about every 75 s, so an unused connection
        // closes roughly 300 to 375 s after its last call.
        infra::wait_until(shared.changed, lock, stop,
                          infra::SteadyClock::now() + std::max(std::chrono::milliseconds(5), limit / 4),
                          [&] { return shared.opened != seen; });
      }
      if (stop.stop_requested()) break;
      const auto now = infra::SteadyClock::now();
      std::vector<std::shared_ptr<Connection>> idle;
      {
        std::lock_guard lock(shared.mutex);
        for (auto it = shared.connections.begin(); it != shared.connections.end();) {
          // A connection whose mutex is taken is in a call and not idle, however old its last_used
          // is.
          std::unique_lock call(it->second->call_mutex, std::try_to_lock);
          if (call.owns_lock() && now - it->second->last_used >= limit) {
            // The copy must come before the erase: `call` still holds this connection's mutex and
            // unlocks it only at the end of this pass, so the object must outlive its map entry.
            idle.push_back(it->second);
            it = shared.connections.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (const auto& connection : idle) retire(connection);
    }
    // Runs once the thread is told to stop, so the remaining connections close with it; one with a
    // call in flight is left to that call.
    close_all_mcp_connections();
  });
  // Without the thread connections close only by the other rules.
  shared.reaper_started = started.has_value();
}

// The session's connection to the server, replacing one opened for another transport.
std::shared_ptr<Connection> connection_for(const Key& key, const runtime::McpTransportConfig& transport) {
  std::shared_ptr<Connection> stale;
  std::shared_ptr<Connection> connection;
  std::vector<std::shared_ptr<Connection>> evicted;
  {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    start_reaper_locked(shared);
    // A new key gets a null slot, which must be filled before the lock is released, because the
    // loops over the map dereference every entry.
    auto& slot = shared.connections[key];
    if (slot && !(slot->transport == transport)) stale = std::exchange(slot, nullptr);
    if (!slot) {
      // Only the entry is made here; call_once opens the transport later, under call_mutex, so
      // starting a child or reaching a server does not block the registry.
      slot = std::make_shared<Connection>();
      slot->transport = transport;
      ++shared.opened;
      shared.changed.notify_all();
    }
    connection = slot;
    if (connection->is_stdio()) {
      // Room for this child among the stdio limit: the least recently used others go first.
      std::vector<std::pair<infra::SteadyClock::time_point, Key>> others;
      for (const auto& [other_key, other] : shared.connections)
        if (other != connection && other->is_stdio()) others.emplace_back(other->last_used, other_key);
      std::ranges::sort(others);
      const std::size_t limit = stdio_limit();
      // Leaves limit - 1 others, so that this connection makes up the limit. With a limit of 16,
      // 16 others lose one and 18 lose three. A busy connection can be chosen too; its call
      // finishes first.
      for (std::size_t i = 0; i + limit <= others.size(); ++i) {
        evicted.push_back(shared.connections.at(others[i].second));
        shared.connections.erase(others[i].second);
      }
    }
  }
  if (stale) retire(stale);
  for (const auto& connection_out : evicted) retire(connection_out);
  return connection;
}

// Decides whether a failed call may be repeated. It goes by the wording of the transports' errors,
// so changing those texts changes what is retried.
bool failure_of_a_lost_connection(const Connection& connection, std::string_view error) {
  if (error == "E_REQUEST_CANCELLED") return false;
  if (connection.is_stdio()) return error.find("connection closed") != std::string_view::npos;
  // A JSON-RPC answer from the server is its answer, not a broken session.
  return !error.starts_with("MCP tools/call");
}

// The caller must hold call_mutex. was_warm tells it whether the call used a connection kept from
// before; a failure on a freshly opened one is not retried.
std::expected<Json, std::string> call_once(Connection& connection, std::string_view server_name,
                                           std::string_view tool_name, const Json& arguments,
                                           std::string_view request_id, const McpCallEnvironment& environment,
                                           const std::stop_token& stop, bool& was_warm) {
  was_warm = connection.open();
  // A dead child still fills `stdio`; without this close the code below would take it for a usable
  // session.
  if (!was_warm) connection.close(true);
  if (const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&connection.transport)) {
    if (!connection.http) {
      auto opened = open_mcp_http_client(*http, mcp_tool_call_timeout_seconds, McpAfterInitialize::notify, stop);
      if (!opened) return std::unexpected(std::move(opened.error()));
      connection.http.emplace(std::move(*opened));
    }
    auto result = connection.http->client.call_tool(tool_name, arguments, request_id, stop);
    if (!result && result.error() == "E_REQUEST_CANCELLED") {
      // The server is told, and the session stays for the next call.
      connection.http->client.notify_cancelled(request_id);
    } else if (!result) {
      // Any other failure drops the client, even an error the server itself answered. Once a stop
      // is requested, the session is dropped without telling the server.
      connection.close(!stop.stop_requested());
    }
    return result;
  }
  if (!connection.stdio) {
    auto opened = StdioServerSession::open(server_name, "tool_call", std::get<runtime::McpStdioTransport>(connection.transport),
                                           std::string(tool_name), environment, stop);
    if (!opened) return std::unexpected(std::move(opened.error()));
    connection.stdio.emplace(std::move(*opened));
  }
  auto result = connection.stdio->call_tool(tool_name, arguments, stop);
  // Every failure ends the child, a stopped call included, so the state it kept is lost and the
  // next call starts a new one.
  if (!result) connection.close(false);
  return result;
}

}  // namespace

std::expected<Json, std::string> call_tool_on_session_connection(
    std::string_view session_id, std::string_view server_name, const runtime::McpTransportConfig& transport,
    std::string_view tool_name, const Json& arguments, std::string_view request_id,
    const McpCallEnvironment& environment, const std::stop_token& stop) {
  // Null stands for no arguments. Anything else that is not an object is refused before an entry
  // is made or another connection evicted.
  if (!arguments.is_object() && !arguments.is_null())
    return std::unexpected(fmt::format("MCP tool '{}' expects object arguments", tool_name));
  const Key key{std::string(session_id), std::string(server_name)};
  auto connection = connection_for(key, transport);
  // Calls of one session to one server queue here. The registry mutex is already released, so
  // other connections go on working.
  std::unique_lock call(connection->call_mutex);
  if (connection->retired) {
    // Closed while this call waited its turn: one call over a fresh connection.
    call.unlock();
    return perform_transport_tool_call(server_name, transport, tool_name, arguments, request_id, environment, stop);
  }
  bool was_warm = false;
  auto result = call_once(*connection, server_name, tool_name, arguments, request_id, environment, stop, was_warm);
  // A kept child that died since its last call, or a kept HTTP session the
  // server no longer knows, is opened again, once.
  if (!result && was_warm && !stop.stop_requested() && failure_of_a_lost_connection(*connection, result.error()))
    result = call_once(*connection, server_name, tool_name, arguments, request_id, environment, stop, was_warm);
  // Idle time counts from the end of a call, so a call longer than the limit does not make its
  // connection idle.
  connection->last_used = infra::SteadyClock::now();
  // Either the connection was retired during the call and must be closed now, or the call left it
  // closed and its entry must go.
  if (connection->retired || !connection->open()) {
    if (connection->retired) connection->close(true);
    if (!connection->open()) {
      auto& shared = registry();
      std::lock_guard lock(shared.mutex);
      // The key may by now belong to a newer connection, for instance after a transport change;
      // erasing by key alone would drop that one without closing it.
      if (auto it = shared.connections.find(key); it != shared.connections.end() && it->second == connection)
        shared.connections.erase(it);
    }
  }
  return result;
}

// Matches the server in every session, so one changed server can close many connections.
void close_mcp_server_connections(std::string_view server_name) {
  retire_matching([&](const Key& key) { return key.second == server_name; });
}

void close_mcp_session_connections(std::string_view session_id) {
  retire_matching([&](const Key& key) { return key.first == session_id; });
}

// The registry stays usable: a later call simply makes a new entry.
void close_all_mcp_connections() {
  retire_matching([](const Key&) { return true; });
}

std::vector<McpConnectionInfo> open_mcp_connections() {
  std::vector<McpConnectionInfo> found;
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  for (const auto& [key, connection] : shared.connections) {
    // A connection in a call is listed without waiting for it, so its pid reads -1 even for a
    // running child. Entries whose transport is not yet open are listed with -1 as well.
    std::unique_lock call(connection->call_mutex, std::try_to_lock);
    int pid = -1;
    if (call.owns_lock() && connection->stdio) pid = connection->stdio->pid();
    found.push_back({key.first, key.second, pid});
  }
  return found;
}

}  // namespace ostrel::mcp
