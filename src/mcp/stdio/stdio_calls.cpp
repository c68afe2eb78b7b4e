/*
 * Runs MCP requests against a child process over its standard streams. start_stdio_run prepares,
 * spawns and initialises the child; run_request sends one request and turns a stop, a time-out or
 * a failure into error text, ending the child each time. StdioServerSession keeps the run between
 * requests, and the two free functions open a session for a single job and let its destructor end
 * the child. A session takes one request at a time, since each request rewrites the run's phase
 * and tool name without a lock.
 */
#include "mcp/stdio/stdio_calls.hpp"

#include <fmt/core.h>

#include <optional>

#include "infra/config/slow_constants.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/stdio/stdio_client.hpp"
#include "mcp/stdio/stdio_command.hpp"
#include "mcp/transport/json_rpc.hpp"
#include "mcp/transport/mcp_tool_listing.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using namespace std::chrono_literals;

// A failing server's last standard-error lines may still be in the pipe when
// its answer arrives; this long at most is given to them.
constexpr auto stderr_settle_limit = 200ms;

}  // namespace

// A started and initialised server, with what its log events name. Outside the
// anonymous namespace because a kept session holds one.
struct StdioRun {
  std::string server_name;
  // Rewritten with tool_name before each request, because a kept session serves both calls and
  // listings and fail() logs whatever stands here.
  std::string phase;
  std::string command;
  std::optional<std::string> tool_name;
  PreparedStdioCommand prepared;
  // Empty until the child has been spawned and again after close().
  std::optional<McpStdioClient> client;

  // Ends the child, logs the failure and gives its text with the standard-error excerpt.
  std::string fail(std::string_view message) {
    // The order matters: the child is stopped first so that its last error lines can arrive, the
    // excerpt is read next, and the transport is ended only after that.
    if (client) client->transport().kill_and_settle(stderr_settle_limit);
    auto excerpt = client ? client->transport().stderr_monitor().stderr_excerpt() : std::nullopt;
    log_stdio_command_failure(server_name, phase, command, prepared.resolved_command, prepared.uses_managed_uv,
                              tool_name, excerpt);
    if (client) client->transport().end(false);
    return format_stdio_error(message, excerpt);
  }
};

namespace {

// Errors found before the spawn succeeds are returned as plain text; from then on a failure goes
// through run.fail(), which ends the child and writes the event. Only a stop during initialisation
// skips that event.
std::expected<StdioRun, std::string> start_stdio_run(std::string_view server_name, std::string_view phase,
                                                     const runtime::McpStdioTransport& transport,
                                                     std::optional<std::string> tool_name,
                                                     const McpCallEnvironment& environment, std::stop_token stop) {
  // Known before the child starts, so none of its words can quote them back.
  infra::remember_environment_secrets(transport.env);
  infra::remember_argument_secrets(transport.args);
  auto prepared = prepare_stdio_command(environment, transport.cwd, transport.command, &transport.env);
  if (!prepared) return std::unexpected(prepared.error());
  // command keeps the configured text beside the resolved one in prepared, so the log events can
  // show both. The local prepared is moved from here, so later steps must read run.prepared.
  StdioRun run{.server_name = std::string(server_name),
               .phase = std::string(phase),
               .command = transport.command,
               .tool_name = std::move(tool_name),
               .prepared = std::move(*prepared)};
  log_stdio_command_resolution(server_name, phase, transport.command, run.prepared.resolved_command,
                               run.prepared.uses_managed_uv, run.tool_name);

  // A server kept for a chat session must not outlive the application, however it ends.
  infra::ProcessSpec spec{.program = run.prepared.resolved_command, .arguments = transport.args, .die_with_parent = true};
  if (transport.cwd) spec.working_dir = *transport.cwd;
  if (auto applied = apply_stdio_command_env(spec, transport.env, run.prepared.uses_managed_uv); !applied)
    return std::unexpected(applied.error());
  // The last look at the stop before a process exists; a later one is noticed while waiting for
  // the initialize answer.
  if (stop.stop_requested()) return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  // A child that never started has no session to fail: no failure event.
  auto spawned = spawn_stdio_transport(spec);
  if (!spawned) return std::unexpected(spawned.error());
  run.client.emplace(std::move(*spawned));

  // The clock starts after the spawn, so preparing the command does not use up the initialisation
  // time.
  const auto deadline = infra::deadline_after(infra::slow_constant(stdio_initialize_timeout));
  auto initialized = run.client->initialize(mcp_client_name, mcp_client_version, deadline, stop);
  if (!initialized) {
    using Kind = StdioClientFailure::Kind;
    if (initialized.error().kind == Kind::cancelled) {
      run.client->transport().end(false);
      return std::unexpected(std::string("E_REQUEST_CANCELLED"));
    }
    const auto reason = initialized.error().kind == Kind::timed_out
                            ? fmt::format("initialize timed out after {} seconds", stdio_initialize_timeout.count())
                            : initialized.error().message;
    return std::unexpected(run.fail(fmt::format("MCP stdio initialize failed: {}", reason)));
  }
  return run;
}

// One request of the run, bounded by the request time-out from the moment it is sent.
std::expected<Json, std::string> run_request(StdioRun& run, std::string_view method, const Json& params,
                                             std::string_view label, std::chrono::seconds limit,
                                             std::stop_token stop) {
  // Each request gets a deadline of its own, while the time-out text below quotes the plain limit,
  // such as "MCP stdio tools/list timeout after 60 seconds".
  const auto deadline = infra::deadline_after(infra::slow_constant(limit));
  auto result = run.client->request(method, params, deadline, stop);
  if (result) return std::move(*result);
  using Kind = StdioClientFailure::Kind;
  // Each of these outcomes ends the child, so the caller must mark the session failed. A stop
  // writes no failure event; the other two do so through run.fail().
  switch (result.error().kind) {
    case Kind::cancelled:
      // The server is told the request is no longer wanted before its child ends.
      if (auto id = run.client->last_request_id())
        (void)run.client->transport().send(
            Json{{"jsonrpc", "2.0"},
                 {"method", "notifications/cancelled"},
                 {"params", {{"requestId", *id}, {"reason", "E_REQUEST_CANCELLED"}}}});
      // Its input closed, the server reads the notice before its group is killed.
      run.client->transport().end(true);
      return std::unexpected(std::string("E_REQUEST_CANCELLED"));
    case Kind::timed_out:
      return std::unexpected(run.fail(fmt::format("MCP stdio {} timeout after {} seconds", label, limit.count())));
    case Kind::failed:
      break;
  }
  return std::unexpected(run.fail(fmt::format("MCP stdio {} failed: {}", label, result.error().message)));
}

// The members of the result a tool call keeps, moved out of it.
std::expected<Json, std::string> tool_call_result_json(Json&& result) {
  // Unknown members are dropped and a missing or null content becomes an empty array: {"content":
  // null, "isError": false, "x": 1} turns into {"content": [], "isError": false}.
  if (!result.is_object()) return std::unexpected(std::string("invalid tool result: expected an object"));
  Json converted = Json::object();
  auto content = result.find("content");
  if (content == result.end() || content->is_null()) {
    converted["content"] = Json::array();
  } else if (content->is_array()) {
    converted["content"] = std::move(*content);
  } else {
    return std::unexpected(std::string("invalid tool result: content is not an array"));
  }
  for (const char* key : {"structuredContent", "isError", "_meta"}) {
    if (auto value = result.find(key); value != result.end() && !value->is_null()) converted[key] = std::move(*value);
  }
  // A null isError was already left out by the loop, so only a present value of another type is
  // refused.
  if (auto flag = converted.find("isError"); flag != converted.end() && !flag->is_boolean())
    return std::unexpected(std::string("invalid tool result: isError is not a boolean"));
  return converted;
}

// Needs a client that is still set, which close() checks first.
void finish_run(StdioRun& run) {
  stop_stdio_stderr_task(&run.client->transport().stderr_monitor());
  run.client->transport().end(true);
}

}  // namespace

struct StdioServerSession::State {
  StdioRun run;
  // Set when a request fails and not cleared again: the child has been ended by then, so alive()
  // must report false and the owner has to open a new session.
  bool failed = false;
};

StdioServerSession::StdioServerSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because State is complete only in this file. A moved-from
// session holds a null state_, which close(), alive() and pid() test for.
StdioServerSession::StdioServerSession(StdioServerSession&&) noexcept = default;
StdioServerSession& StdioServerSession::operator=(StdioServerSession&&) noexcept = default;
StdioServerSession::~StdioServerSession() { close(); }

std::expected<StdioServerSession, std::string> StdioServerSession::open(
    std::string_view server_name, std::string_view phase, const runtime::McpStdioTransport& transport,
    std::optional<std::string> tool_name, const McpCallEnvironment& environment, std::stop_token stop) {
  auto run = start_stdio_run(server_name, phase, transport, std::move(tool_name), environment, stop);
  if (!run) return std::unexpected(run.error());
  return StdioServerSession(std::make_unique<State>(State{.run = std::move(*run)}));
}

bool StdioServerSession::alive() const {
  return state_ && !state_->failed && state_->run.client && state_->run.client->transport().running();
}

pid_t StdioServerSession::pid() const {
  return state_ && state_->run.client ? state_->run.client->transport().pid() : -1;
}

// Can be called again, as the reset client makes the second call return early. After a failed
// request the client is still set, so the transport's end() runs a second time and must allow
// that.
void StdioServerSession::close() {
  if (!state_ || !state_->run.client) return;
  finish_run(state_->run);
  state_->run.client.reset();
}

// Wrong argument types are refused before the session is touched, so it stays usable. Null
// arguments are accepted and leave "arguments" out of the request. The session must not be closed
// or moved from, since state and client are used without a test.
std::expected<Json, std::string> StdioServerSession::call_tool(std::string_view tool_name, const Json& arguments,
                                                               std::stop_token stop) {
  if (!arguments.is_object() && !arguments.is_null())
    return std::unexpected(fmt::format("MCP tool '{}' expects object arguments", tool_name));
  StdioRun& run = state_->run;
  run.phase = "tool_call";
  run.tool_name = std::string(tool_name);
  Json params = {{"name", tool_name}};
  if (arguments.is_object()) params["arguments"] = arguments;
  auto result = run_request(run, "tools/call", params, "tool call", mcp_request_timeout, stop);
  if (!result) {
    state_->failed = true;
    return result;
  }
  auto converted = tool_call_result_json(std::move(*result));
  // The server did answer, so run_request has logged nothing; this fail() writes the one event and
  // ends the child.
  if (!converted) {
    state_->failed = true;
    return std::unexpected(run.fail(fmt::format("MCP stdio tool call failed: {}", converted.error())));
  }
  return converted;
}

std::expected<Json, std::string> StdioServerSession::list_tools(std::stop_token stop) {
  StdioRun& run = state_->run;
  run.phase = "probe";
  // Clears the name an earlier call_tool left, which a failure event would otherwise report for
  // the listing.
  run.tool_name.reset();
  // run_request is entered once per page, so the limit applies to each page: three pages may take
  // up to 3 x 60 = 180 seconds before any change slow_constant makes.
  auto tools = collect_tool_pages(
      [&](const Json& params) { return run_request(run, "tools/list", params, "tools/list", stdio_listing_timeout, stop); });
  if (!tools) state_->failed = true;
  return tools;
}

std::expected<Json, std::string> call_stdio_tool(std::string_view server_name,
                                                 const runtime::McpStdioTransport& transport,
                                                 std::string_view tool_name, const Json& arguments,
                                                 const McpCallEnvironment& environment, std::stop_token stop) {
  // call_tool makes the same check, but doing it here too keeps bad arguments from starting a
  // child.
  if (!arguments.is_object() && !arguments.is_null())
    return std::unexpected(fmt::format("MCP tool '{}' expects object arguments", tool_name));
  auto session = StdioServerSession::open(server_name, "tool_call", transport, std::string(tool_name), environment, stop);
  if (!session) return std::unexpected(session.error());
  // The result is complete before the local session is destroyed, and that destruction closes the
  // child on success and failure alike.
  return session->call_tool(tool_name, arguments, stop);
}

std::expected<Json, std::string> list_stdio_tools(std::string_view server_name,
                                                  const runtime::McpStdioTransport& transport,
                                                  const McpCallEnvironment& environment, std::stop_token stop) {
  auto session = StdioServerSession::open(server_name, "probe", transport, std::nullopt, environment, stop);
  if (!session) return std::unexpected(session.error());
  return session->list_tools(stop);
}

}  // namespace ostrel::mcp
