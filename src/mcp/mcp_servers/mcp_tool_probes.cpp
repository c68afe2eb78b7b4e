/*
 * Asks MCP servers for their tools and turns the answers into tool definitions or start-up
 * results. The raw JSON passes through list_transport_tools, which redacts the user's secrets
 * before read_listed_tool_records picks out the usable entries. probe_enabled_server runs that
 * listing on a thread of its own and waits for it against a deadline and the caller's stop token.
 * run_startup_probes spreads probes over a few workers that share one index and one result list
 * under a mutex, and probe_enabled_servers joins the two.
 */
#include "mcp/mcp_servers/mcp_tool_probes.hpp"

#include <fmt/core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// A tool that runs only as a task ("execution": {"taskSupport": "required"}).
bool requires_task(const Json& tool) {
  // A missing path or a value that is no string counts as "no", so a tool with "taskSupport":
  // "optional" stays on offer.
  const Json* support = infra::json_at_path(tool, {"execution", "taskSupport"});
  return support && support->is_string() && support->get_ref<const std::string&>() == "required";
}

// An absent or non-string member gives nothing while an empty string is still a value, so a
// numeric title is ignored without losing the tool.
std::optional<std::string> string_member(const Json& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Serves the HTTP listings: a missing description becomes empty text, with no fallback to the
// title.
std::vector<McpListedTool> definitions_of(const std::vector<McpStdioListedTool>& records) {
  std::vector<McpListedTool> definitions;
  definitions.reserve(records.size());
  for (const auto& record : records)
    definitions.push_back({.name = record.name,
                           .description = record.description.value_or(""),
                           .input_schema = record.input_schema});
  return definitions;
}

}  // namespace

// Anything but an array gives an empty list, not an error. From [{"name": "a"}, {"name": ""}, 7]
// only the record "a" comes back, as an unusable element is skipped and the reading goes on.
std::vector<McpStdioListedTool> read_listed_tool_records(std::string_view server_name, const Json& tools) {
  std::vector<McpStdioListedTool> records;
  if (!tools.is_array()) return records;
  for (const auto& tool : tools) {
    if (!tool.is_object()) continue;
    auto name = string_member(tool, "name");
    if (!name || name->empty()) continue;
    if (requires_task(tool)) {
      infra::log_args("INFO", "[mcp] server '{}' tool '{}' runs only as a task; it is not offered", server_name,
                      *name);
      continue;
    }
    // The name is moved out here, so nothing below may read `name` again.
    McpStdioListedTool record{.name = std::move(*name),
                              .title = string_member(tool, "title"),
                              .description = string_member(tool, "description")};
    // Presence decides, not content: "inputSchema": null wins over a filled "input_schema".
    if (auto schema = tool.find("inputSchema"); schema != tool.end()) {
      record.input_schema = *schema;
    } else if (auto legacy = tool.find("input_schema"); legacy != tool.end()) {
      record.input_schema = *legacy;
    } else {
      record.input_schema = {{"type", "object"}, {"properties", Json::object()}};
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::expected<std::vector<McpListedTool>, std::string> list_transport_tools(
    std::string_view server_name, const runtime::McpTransportConfig& transport,
    const McpCallEnvironment& environment, const std::stop_token& stop) {
  auto tools = list_transport_tool_records(server_name, transport, environment, stop);
  if (!tools) return std::unexpected(std::move(tools.error()));
  // The server's words reach the model, the sidebar and the server list: never with the user's secrets.
  auto records = read_listed_tool_records(server_name, infra::redact_user_secrets_in_json(std::move(*tools)));
  if (std::holds_alternative<runtime::McpStreamableHttpTransport>(transport)) return definitions_of(records);
  // A stdio tool's description is chosen as its snapshot chooses it (the title
  // is a fallback there); only name, description and schema are kept.
  std::vector<McpListedTool> definitions;
  for (auto& snapshot : convert_stdio_tools_to_snapshots(probe_placeholder_server, records))
    definitions.push_back({.name = std::move(snapshot.name),
                           .description = std::move(snapshot.description),
                           .input_schema = std::move(snapshot.input_schema)});
  return definitions;
}

McpStartupProbeResult probe_enabled_server(std::string_view server_name, const McpServerTransport& transport,
                                           const McpCallEnvironment& environment, const std::stop_token& stop) {
  McpStartupProbeResult outcome{.server_name = std::string(server_name), .transport = transport};
  // Taken before the thread starts, so connecting counts against the limit as well as listing.
  const auto deadline = infra::deadline_after(infra::slow_constant(startup_probe_timeout));

  // Written by the listing thread and read by the waiting one. It is declared outside the inner
  // block because the thread is joined at that block's end and must not outlive it.
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any finished;
    std::optional<std::expected<std::vector<McpListedTool>, std::string>> listed;
  } shared;
  {
    // The listing gets the thread's own stop token, so a timeout can end it without touching the
    // caller's.
    std::jthread listing([&](std::stop_token own_stop) {
      auto listed = list_transport_tools(server_name, transport.config, environment, own_stop);
      std::lock_guard lock(shared.mutex);
      shared.listed = std::move(listed);
      shared.finished.notify_all();
    });
    // Passes the caller's stop on to the listing. Declared after `listing`, it is destroyed first,
    // so the callback cannot reach a thread object that is gone.
    std::stop_callback forward(stop, [&] { listing.request_stop(); });
    std::unique_lock lock(shared.mutex);
    infra::wait_until(shared.finished, lock, stop, deadline, [&] { return shared.listed.has_value(); });
    // Tested under the lock whatever ended the wait, so a listing stored just at the deadline
    // still counts.
    if (!shared.listed) {
      // Dropping the listing ends its connection or kills its child at once.
      listing.request_stop();
      // The listing thread takes this mutex to store a late result, so joining it with the lock
      // held would deadlock.
      lock.unlock();
      listing.join();
      outcome.result = std::unexpected(stop.stop_requested()
                                            ? std::string("E_REQUEST_CANCELLED")
                                            : fmt::format("MCP_PROBE_TIMEOUT: '{}'", server_name));
      return outcome;
    }
  }
  // The thread has been joined by now, so `shared` is read without its mutex.
  if (!*shared.listed) {
    outcome.result = std::unexpected(std::move(shared.listed->error()));
  } else {
    outcome.result = convert_tool_definitions_to_snapshots(server_name, **shared.listed);
  }
  return outcome;
}

// Workers do not look at `stop` themselves but hand it to the probe, so after a stop the remaining
// targets are still taken and each still yields a result.
std::vector<McpStartupProbeResult> run_startup_probes(const std::vector<McpStartupProbeTarget>& targets,
                                                      const McpStartupProbe& probe, const std::stop_token& stop) {
  std::mutex mutex;
  std::size_t next = 0;
  std::vector<McpStartupProbeResult> results;
  results.reserve(targets.size());
  {
    // The jthreads join at the end of this block, before `results` is returned and before the
    // locals they hold by reference go away.
    std::vector<std::jthread> workers;
    // Seven targets get four workers, two get two, and an empty list gets none.
    const auto count = std::min(targets.size(), max_startup_probes_in_progress);
    for (std::size_t i = 0; i < count; ++i) {
      workers.emplace_back([&] {
        while (true) {
          std::size_t index;
          {
            std::lock_guard lock(mutex);
            if (next == targets.size()) return;
            index = next++;
          }
          // Runs outside the lock, which would otherwise let only one probe proceed at a time.
          auto result = probe(targets[index], stop);
          std::lock_guard lock(mutex);
          results.push_back(std::move(result));
        }
      });
    }
  }
  return results;
}

std::vector<McpStartupProbeResult> probe_enabled_servers(const std::vector<McpStartupProbeTarget>& targets,
                                                         const McpCallEnvironment& environment,
                                                         const std::stop_token& stop) {
  return run_startup_probes(
      targets,
      [&](const McpStartupProbeTarget& target, const std::stop_token& probe_stop) {
        return probe_enabled_server(target.server_name, target.transport, environment, probe_stop);
      },
      stop);
}

}  // namespace ostrel::mcp
