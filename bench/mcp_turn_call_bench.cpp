// A warm MCP stdio call through a chat turn. The model double scripts a turn
// whose first step calls an MCP tool (the cold call that starts the
// session's kept child, left out of the figures), then 20 steps that
// alternate a local tool (`lookup`, answering at once with the result the
// MCP tool gave its first call) and the MCP tool on the warm child, then the
// answer. Second argument, the call: 0 server-everything's `echo` (the
// figure held to the goal), 1 server-memory's `read_graph` of a graph of 100
// entities and 100 relations (about 30 KB, as text and as structured
// content: the work on a result of a size real tools answer). First
// argument: the servers in the user's list; above one, server-everything
// again under more names, so the turn ranks them (the model double's
// embeddings put "everything" first) and a call's state carries every
// server's tools.
//
// Each round also runs the anchors beside the turn: the MCP TypeScript SDK's
// client timing 40 warm calls of the same tool on its own child of the same
// server (bench/mcp_sdk_stdio_anchor.mjs --warm), and 40 bare warm calls on a
// chat session's kept connection (no turn around them). Both are calls made
// back to back; in a turn the server has been idle for a step between two
// calls, and an idle server answers later whichever client asks.
//
// Counters (medians over every round, ms):
//   sdk_warm_ms, bare_call_ms: the anchors;
//   mcp_span_ms, local_span_ms: a call's span in the turn, from the
//     "executing" progress item to the one that reports the call done (the
//     dispatch, the call, the result's shaping, the session store and the
//     completion record), as the interface sees it;
//   mcp_span_cpu_ms, local_span_cpu_ms: the CPU time this process's threads
//     spent in that span (the server's own is not counted), which the load
//     on the machine moves far less than the wall time;
//   mcp_step_ms, local_step_ms: a step, from one model request to the next
//     (the answer's stream, the call, the stored result and the step's
//     other after-work, the next step's preparation);
//   added_ms: an MCP step less the local step before it, what the MCP call
//     costs the turn beyond a tool that answers at once with the same result;
//   goal_ms: 3 x sdk_warm_ms + 2, the limit mcp_span_ms and added_ms are
//     held to.
//
// Figures of the round that built it (RelWithDebInfo, the home under /tmp on
// ext4, taskset -c 9-12, 15 cores shared, load 8-22; the build of the commit
// before the work and this one alternated, four runs each; "before -> after",
// the runs' medians of each counter):
//   echo, one server: span 2.47-2.75 -> 2.09-2.72 ms against a goal of
//     3.49-4.41 (SDK 0.50-0.80 ms), its CPU 1.16-1.34 -> 0.88-1.08 ms;
//   echo, five servers: span 2.64-3.99 -> 2.15-2.84 ms (goal 3.45-4.55), CPU
//     1.47-2.24 -> 0.97-1.16 ms (the tool calls' copies of every server's
//     resolved tools are gone: the local step's span CPU 1.20-1.63 -> 0.56-0.63);
//   read_graph: span 9.8-15.6 -> 6.4-8.1 ms against a goal of 9.1-13.5 (SDK
//     2.4-3.8 ms: over the goal in every run before, within it in every run
//     after), CPU 6.6-9.2 -> 3.0-4.0 ms; added 9.8-17.4 -> 5.6-8.5 ms.
// In a turn the server itself answers later than in a loop of calls: the
// warm echo's own answer, from our write to its reply, was 1.2-1.8 ms in
// the turn against 0.3-0.4 ms back to back at load 10-40 (the SDK client
// with 10 ms between its calls: 1.3-1.5 ms against 0.44), about half of the
// echo's span now. What the span's CPU still holds: the dispatch and the
// call's thread (about 0.15 ms), the completion record (the "tool.call.done"
// log line, the digest, the attachments; 0.15-0.2 ms), the session store.
// At load 30-40 the same wall figures rise by about a third.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/chat_manager.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/log/log.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "turn_model_double.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;
using infra::Json;

// Local and MCP steps after the cold call (OSTREL_BENCH_MCP_PAIRS for a
// longer turn to profile).
const int kPairs = [] {
  const char* pairs = std::getenv("OSTREL_BENCH_MCP_PAIRS");
  return pairs ? std::max(1, std::atoi(pairs)) : 10;
}();
constexpr int kAnchorCalls = 40;

fs::path server_program(std::string_view name) {
  return test::source_dir() / "tests/mcp/servers/node_modules/.bin" / name;
}

// The MCP tool a turn calls, and the request that makes the turn.
struct CallCase {
  std::string server;
  fs::path program;
  std::string tool;
  Json arguments;
  std::string request;
  std::map<std::string, std::string> env;
};

// A knowledge graph of 100 entities (five observations each) and 100
// relations, in server-memory's file format.
std::string graph_lines() {
  std::string lines;
  for (int n = 0; n < 100; ++n) {
    Json observations = Json::array();
    for (int o = 0; o < 5; ++o) observations.push_back("observation " + std::to_string(o) + " about part " + std::to_string(n));
    lines += Json{{"type", "entity"}, {"name", "part-" + std::to_string(n)}, {"entityType", "component"},
                  {"observations", observations}}.dump() + "\n";
  }
  for (int n = 0; n < 100; ++n)
    lines += Json{{"type", "relation"}, {"from", "part-" + std::to_string(n)}, {"to", "part-" + std::to_string((n + 1) % 100)},
                  {"relationType", "connects to"}}.dump() + "\n";
  return lines;
}

CallCase call_case(std::int64_t which, const fs::path& home) {
  if (which == 0)
    return {"everything", server_program("mcp-server-everything"), "echo", Json{{"message", "bench"}}, "echo it", {}};
  const fs::path graph = home / "graph.jsonl";
  std::ofstream(graph) << graph_lines();
  return {"memory", server_program("mcp-server-memory"), "read_graph", Json::object(), "read the graph",
          {{"MEMORY_FILE_PATH", graph.string()}}};
}

std::string tool_step(int step, const std::string& tool, const Json& input) {
  return test::joined({test::openai_tool_call_frame(0, "call_" + std::to_string(step), tool, input.dump()),
                       test::openai_finish_frame("tool_calls"), test::sse_done()});
}

// Step 1 the cold MCP call, then lookup and the MCP tool in turn, then the
// answer; the curator's answer for the update the finished turn starts.
void enqueue_turn(test::LlmDouble& model, const std::string& alias, const Json& arguments) {
  model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({tool_step(1, alias, arguments)}));
  for (int step = 2; step < 2 + 2 * kPairs; ++step) {
    const bool mcp = step % 2 == 1;
    model.enqueue(test::LlmRoute::openai_chat_completions,
                  test::sse_response({tool_step(step, mcp ? alias : "lookup", mcp ? arguments : Json{{"q", "bench"}})}));
  }
  model.enqueue(test::LlmRoute::openai_chat_completions,
                test::sse_response({test::joined({test::openai_text_frame("done"), test::openai_finish_frame("stop"),
                                                  test::sse_done()})}));
  bench::enqueue_curator_answer(model, "the call");
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The SDK client's median warm call, in ms; nothing when it did not run.
std::optional<double> sdk_warm_call_ms(const CallCase& call) {
  infra::ProcessSpec spec{.program = "node",
                          .arguments = {(test::source_dir() / "bench/mcp_sdk_stdio_anchor.mjs").string(), "--warm",
                                        std::to_string(kAnchorCalls), call.program.string(), call.tool,
                                        call.arguments.dump()},
                          .environment = infra::child_process_environment()};
  for (const auto& [name, value] : call.env) spec.environment[name] = value;
  auto run = infra::run_process(spec);
  if (!run) return std::nullopt;
  auto figures = Json::parse(run->stdout_text, nullptr, false);
  if (!figures.is_object() || !figures.contains("warm_call_median_ms")) return std::nullopt;
  return figures["warm_call_median_ms"].get<double>();
}

// Bare warm calls on a kept connection of their own chat session, each in ms,
// and the result of the first.
std::expected<std::vector<double>, std::string> bare_warm_calls(const CallCase& call,
                                                                const runtime::McpTransportConfig& transport,
                                                                Json& first_result) {
  auto once = [&] {
    return mcp::call_tool_on_session_connection("bare", call.server, transport, call.tool, call.arguments, "b",
                                                mcp::McpCallEnvironment{}, {});
  };
  auto first = once();
  if (!first) return std::unexpected(first.error());
  first_result = std::move(*first);
  auto call_once = once;
  std::vector<double> times;
  for (int i = 0; i < kAnchorCalls; ++i) {
    const auto started = Clock::now();
    if (auto result = call_once(); !result) return std::unexpected(result.error());
    times.push_back(ms_between(started, Clock::now()));
  }
  return times;
}

// When, and this process's CPU time then (every thread of ours: the turn's,
// the call's, the child's reader; not the server's), in ms.
struct Stamp {
  Clock::time_point wall;
  double cpu_ms = 0;
};

Stamp stamp() {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {Clock::now(), static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) * 1e-6};
}

struct Observed {
  std::mutex mutex;
  std::vector<Clock::time_point> requests;  // the turn's streamed model requests
  std::map<std::string, Stamp> executing, done;  // by tool call id
};

void BM_WarmMcpCallThroughTurn(benchmark::State& state) {
  test::TempHome home;
  const CallCase call = call_case(state.range(1), home.path());
  if (!fs::exists(call.program)) return state.SkipWithError("the npm test servers are not installed: run scripts/setup");
  home.set_env("OSTREL_LOG_PROFILE", "release");
  infra::reset_log_state_for_tests();
  test::LlmDouble model;
  bench::point_chat_role_at(home, model);

  auto servers = mcp::McpServerManager::create();
  if (!servers) return state.SkipWithError(servers.error().c_str());
  std::string alias;
  for (std::int64_t n = 0; n < state.range(0); ++n) {
    infra::OrderedJson install{{"name", n == 0 ? call.server : "mirror-" + std::to_string(n)},
                               {"transport", "stdio"},
                               {"launcher", "command"},
                               {"command", n == 0 ? call.program.string() : server_program("mcp-server-everything").string()}};
    if (n == 0 && !call.env.empty()) install["env"] = call.env;
    auto request = mcp::McpInstallRequest::from_payload(install);
    if (!request) return state.SkipWithError(request.error().c_str());
    auto installed = servers->install_server_with_app(*request, mcp::McpCallEnvironment{}, {});
    if (!installed) return state.SkipWithError(installed.error().c_str());
    for (const auto& tool : installed->tools)
      if (n == 0 && tool.name == call.tool) alias = tool.alias;
  }
  if (alias.empty()) return state.SkipWithError("the server does not list the tool");
  const std::vector<float> closest(64, 1.0f);
  model.answer_embeddings_by_hash(
      test::HashedEmbeddings{.dimensions = 64, .fixed = {{call.request, closest}, {"server: " + call.server + " ", closest}}});
  const runtime::McpTransportConfig transport =
      runtime::McpStdioTransport{.command = call.program.string(), .env = call.env};
  auto local_result = std::make_shared<Json>();

  Observed seen;
  model.observe_requests([&](const httplib::Request& r) {
    if (r.body.find("\"stream\":true") == std::string::npos) return;
    std::lock_guard lock(seen.mutex);
    seen.requests.push_back(Clock::now());
  });
  infra::EventEmitter emitter;
  emitter.listen(std::string(app::chat_progress_event), [&](const infra::OrderedJson& payload) {
    const Stamp now = stamp();
    const auto& progress = payload["progress"];
    if (progress.value("type", "") != "tool" || !progress.contains("toolCallId")) return;
    const std::string status = progress.value("status", "");
    std::lock_guard lock(seen.mutex);
    if (status == "executing")
      seen.executing[progress["toolCallId"]] = now;
    else
      seen.done.emplace(progress["toolCallId"], now);
  });
  chat::ToolRegistration definitions({{"lookup", "looks up", Json{{"type", "object"}}}});
  auto handlers = std::make_shared<const chat::ToolHandlers>(chat::ToolHandlers{
      {"lookup", [local_result](const chat::ToolCallContext&) -> std::expected<Json, std::string> { return *local_result; }}});
  chat::ChatApp app{emitter, handlers, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  std::stop_source stop;

  std::vector<double> sdk, bare, mcp_span, local_span, mcp_cpu, local_cpu, mcp_step, local_step, added;
  int round = 0;
  for (auto _ : state) {
    auto anchor = sdk_warm_call_ms(call);
    if (!anchor) return state.SkipWithError("the SDK anchor printed no figures");
    sdk.push_back(*anchor);
    auto bare_times = bare_warm_calls(call, transport, *local_result);
    if (!bare_times) return state.SkipWithError(bare_times.error().c_str());
    bare.insert(bare.end(), bare_times->begin(), bare_times->end());

    {
      std::lock_guard lock(seen.mutex);
      seen.requests.clear();
      seen.executing.clear();
      seen.done.clear();
    }
    chat::ChatManager manager;
    app::ChatRequest turn;
    turn.session_id = "mcp-turn-" + std::to_string(round);
    turn.messages = {{"user", call.request, {}}};
    turn.max_steps = 2 + 2 * kPairs;
    enqueue_turn(model, alias, call.arguments);
    auto done = chat::process_chat(app, manager, "r-" + std::to_string(round), stop.get_token(), turn);
    if (done && !chat::wait_for_after_turn_updates(manager, infra::deadline_after(std::chrono::seconds(60))))
      done = std::unexpected(std::string("the after-turn updates did not end"));
    mcp::close_all_mcp_connections();
    if (!done) return state.SkipWithError(done.error().c_str());

    std::lock_guard lock(seen.mutex);
    if (seen.requests.size() != static_cast<std::size_t>(2 + 2 * kPairs))
      return state.SkipWithError(("model requests: " + std::to_string(seen.requests.size())).c_str());
    for (int step = 2; step < 2 + 2 * kPairs; ++step) {
      const std::string id = "call_" + std::to_string(step);
      if (!seen.executing.contains(id) || !seen.done.contains(id))
        return state.SkipWithError(("no progress items for " + id).c_str());
      const bool mcp = step % 2 == 1;
      const Stamp& from = seen.executing[id];
      const Stamp& to = seen.done[id];
      (mcp ? mcp_span : local_span).push_back(ms_between(from.wall, to.wall));
      (mcp ? mcp_cpu : local_cpu).push_back(to.cpu_ms - from.cpu_ms);
      const double step_ms = ms_between(seen.requests[step - 1], seen.requests[step]);
      (mcp ? mcp_step : local_step).push_back(step_ms);
      if (mcp) added.push_back(step_ms - local_step.back());
    }
    ++round;
  }
  state.counters["sdk_warm_ms"] = median(sdk);
  state.counters["bare_call_ms"] = median(bare);
  state.counters["mcp_span_ms"] = median(mcp_span);
  state.counters["local_span_ms"] = median(local_span);
  state.counters["mcp_span_cpu_ms"] = median(mcp_cpu);
  state.counters["local_span_cpu_ms"] = median(local_cpu);
  state.counters["mcp_step_ms"] = median(mcp_step);
  state.counters["local_step_ms"] = median(local_step);
  state.counters["added_ms"] = median(added);
  state.counters["goal_ms"] = 3 * median(sdk) + 2;
  infra::reset_log_state_for_tests();
}
// Arguments: the servers in the user's list, the call (0 echo, 1 read_graph).
BENCHMARK(BM_WarmMcpCallThroughTurn)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
