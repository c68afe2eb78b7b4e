// One MCP tool call end to end against server-everything (installed by
// scripts/setup under tests/mcp/servers): over stdio (start the child,
// initialize, call `echo`, end the child) and over streamable HTTP (a new
// session: initialize, initialized, call, against a server started for each
// benchmark and ended with it).
// The *InitializeOnly runs stop after the initialize answer, and NodeStart is
// node itself starting and exiting, so the server's own start can be told
// apart from the rest of the call. BM_SdkStdioToolCallAnchor is the SDK
// client's same call, the figure the stdio call is held to; its warm echo is
// the anchor of BM_StdioWarmToolCall (a call on a session's kept connection)
// and of BM_StdioWarmToolStep (the same call as a chat turn's tool step runs it).
// BM_HttpWarmToolCall is the same over streamable HTTP, beside the SDK
// client's warm HTTP call.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_client.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/chat_app.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/stdio/stdio_client.hpp"
#include "mcp/stdio/stdio_command.hpp"
#include "mcp/transport/json_rpc.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace ostrel;
using namespace std::chrono_literals;

std::string everything_program() {
  return (::ostrel::test::source_dir() / "tests/mcp/servers/node_modules/.bin/mcp-server-everything")
      .string();
}

// HOME points at a fresh folder for the whole run, so the log goes there.
struct TemporaryHome {
  TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-mcp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    infra::set_environment_value("HOME", dir.string());
    infra::reset_log_state_for_tests();
  }
  ~TemporaryHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

bool ready(benchmark::State& state) {
  static TemporaryHome home;
  if (std::filesystem::exists(everything_program())) return true;
  state.SkipWithError("server-everything is not installed: run scripts/setup");
  return false;
}

// One echo on the chat session "bench"'s kept connection to the server.
auto warm_echo(const runtime::McpTransportConfig& transport) {
  return mcp::call_tool_on_session_connection("bench", "everything", transport, "echo", {{"message", "bench"}}, "b",
                                              mcp::McpCallEnvironment{}, {});
}

// A first call outside the timing opens the connection; then each timed call
// on it. The median call in ms, the connections closed after.
template <class Call>
double median_warm_call_ms(benchmark::State& state, Call call) {
  if (auto first = call(); !first) {
    state.SkipWithError(first.error().c_str());
    return 0.0;
  }
  std::vector<double> times;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto result = call();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    if (!result) state.SkipWithError(result.error().c_str());
  }
  mcp::close_all_mcp_connections();
  std::ranges::sort(times);
  return times.empty() ? 0.0 : times[times.size() / 2];
}

void BM_NodeStart(benchmark::State& state) {
  if (!ready(state)) return;
  infra::ProcessSpec spec{.program = "node", .arguments = {"-e", ""}, .environment = infra::child_process_environment()};
  for (auto _ : state) benchmark::DoNotOptimize(infra::run_process(spec));
}

void BM_StdioInitializeOnly(benchmark::State& state) {
  if (!ready(state)) return;
  infra::ProcessSpec spec{.program = everything_program()};
  (void)mcp::apply_stdio_command_env(spec, {}, false);
  for (auto _ : state) {
    auto transport = mcp::spawn_stdio_transport(spec);
    mcp::McpStdioClient client(std::move(*transport));
    auto initialized = client.initialize(mcp::mcp_client_name, mcp::mcp_client_version, infra::deadline_after(60s), {});
    if (!initialized) state.SkipWithError(initialized.error().message.c_str());
    client.transport().end(true);
  }
}

void BM_StdioToolCall(benchmark::State& state) {
  if (!ready(state)) return;
  runtime::McpStdioTransport transport{.command = everything_program()};
  for (auto _ : state) {
    auto result = mcp::perform_transport_tool_call("everything", transport, "echo", {{"message", "bench"}}, "b",
                                                   mcp::McpCallEnvironment{}, {});
    if (!result) state.SkipWithError(result.error().c_str());
  }
}

// The same call on a chat session's kept connection: the child is started and
// initialised by a first call outside the timing, then every timed call is
// one tools/call on the live child (beside the SDK anchor's warm echo).
void BM_StdioWarmToolCall(benchmark::State& state) {
  if (!ready(state)) return;
  const runtime::McpTransportConfig transport = runtime::McpStdioTransport{.command = everything_program()};
  auto call = [&] { return warm_echo(transport); };
  if (auto first = call(); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto result = call();
    if (!result) state.SkipWithError(result.error().c_str());
  }
  mcp::close_all_mcp_connections();
}

// The same warm call as a chat turn's tool step makes it: the alias resolved
// from the installed servers' list, the arguments through the input checks,
// the call on the session's kept connection and the result's post-processing.
void BM_StdioWarmToolStep(benchmark::State& state) {
  if (!ready(state)) return;
  auto manager = mcp::McpServerManager::create();
  if (!manager) {
    state.SkipWithError(manager.error().c_str());
    return;
  }
  auto request = mcp::McpInstallRequest::from_payload(infra::OrderedJson{
      {"name", "everything"}, {"transport", "stdio"}, {"launcher", "command"}, {"command", everything_program()}});
  if (!request) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  auto installed = manager->install_server_with_app(*request, mcp::McpCallEnvironment{}, {});
  if (!installed) {
    state.SkipWithError(installed.error().c_str());
    return;
  }
  infra::EventEmitter events;
  chat::ChatApp app{events, nullptr, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  chat::ChatManager chats;
  runtime::SessionState session;
  chat::ToolTurnContext turn;
  std::string alias;
  for (const auto& tool : installed->tools)
    if (tool.name == "echo") alias = tool.alias;
  auto call = [&] {
    llm::ToolUseRequest use{"c1", alias, infra::Json{{"message", "bench"}}};
    return chat::execute_tool({.app = app,
                               .manager = chats,
                               .session_id = "bench-step",
                               .session = session,
                               .call = use,
                               .request_id = "r1",
                               .turn = turn,
                               .step = 1},
                              {alias});
  };
  state.counters["step_call_ms"] = median_warm_call_ms(state, call);
}

// server-everything in its streamable-HTTP mode; its process group is ended
// (SIGTERM, then SIGKILL) when the object goes, so no server outlives a run.
struct HttpServer {
  HttpServer() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    const int port = ntohs(address.sin_port);
    url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    infra::ProcessSpec spec{.program = everything_program(),
                            .arguments = {"streamableHttp"},
                            .environment = infra::child_process_environment()};
    spec.environment["PORT"] = std::to_string(port);
    if (auto started = infra::ChildProcess::spawn(spec, {})) child.emplace(std::move(*started));
    for (int i = 0; child && i < 600; ++i) {
      if (infra::http_send({.method = "GET", .url = url, .connect_timeout = 500ms})) {
        listening = true;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  std::string url;
  std::optional<infra::ChildProcess> child;
  bool listening = false;
};

bool http_ready(benchmark::State& state, const HttpServer& server) {
  if (server.listening) return true;
  state.SkipWithError("server-everything did not start listening");
  return false;
}

void BM_HttpInitializeOnly(benchmark::State& state) {
  if (!ready(state)) return;
  HttpServer server;
  if (!http_ready(state, server)) return;
  runtime::McpStreamableHttpTransport transport{.url = server.url};
  for (auto _ : state) {
    auto client = mcp::open_mcp_http_client(transport, mcp::mcp_tool_call_timeout_seconds,
                                            mcp::McpAfterInitialize::notify, {});
    if (!client) state.SkipWithError(client.error().c_str());
  }
}

void BM_HttpToolCall(benchmark::State& state) {
  if (!ready(state)) return;
  HttpServer server;
  if (!http_ready(state, server)) return;
  runtime::McpStreamableHttpTransport transport{.url = server.url};
  for (auto _ : state) {
    auto result = mcp::perform_transport_tool_call("everything", transport, "echo", {{"message", "bench"}}, "b",
                                                   mcp::McpCallEnvironment{}, {});
    if (!result) state.SkipWithError(result.error().c_str());
  }
}

// A call on a chat session's kept HTTP connection and MCP session (opened by
// a first call outside the timing), beside the SDK client's warm call on its
// own session with the same server in the same run
// (bench/mcp_sdk_http_anchor.mjs, 50 calls): sdk_warm_call_ms is its median,
// warm_call_ms ours.
void BM_HttpWarmToolCall(benchmark::State& state) {
  if (!ready(state)) return;
  HttpServer server;
  if (!http_ready(state, server)) return;
  infra::ProcessSpec anchor{.program = "node",
                            .arguments = {(::ostrel::test::source_dir() / "bench/mcp_sdk_http_anchor.mjs").string(),
                                          server.url, "50"},
                            .environment = infra::child_process_environment()};
  auto run = infra::run_process(anchor);
  auto figures = run ? infra::Json::parse(run->stdout_text, nullptr, false) : infra::Json();
  if (!figures.is_object()) {
    state.SkipWithError("the SDK anchor printed no figures");
    return;
  }
  const runtime::McpTransportConfig transport = runtime::McpStreamableHttpTransport{.url = server.url};
  auto call = [&] { return warm_echo(transport); };
  state.counters["warm_call_ms"] = median_warm_call_ms(state, call);
  state.counters["sdk_warm_call_ms"] = figures.value("warm_call_median_ms", 0.0);
}

// The anchor: the MCP TypeScript SDK's client making the same cold call ten
// times in one node process (bench/mcp_sdk_stdio_anchor.mjs); its medians are
// reported as counters, in milliseconds.
void BM_SdkStdioToolCallAnchor(benchmark::State& state) {
  if (!ready(state)) return;
  infra::ProcessSpec spec{.program = "node",
                          .arguments = {(::ostrel::test::source_dir() / "bench/mcp_sdk_stdio_anchor.mjs").string(), "10"},
                          .environment = infra::child_process_environment()};
  for (auto _ : state) {
    auto run = infra::run_process(spec);
    if (!run || run->stdout_text.empty()) {
      state.SkipWithError("the SDK anchor did not run");
      return;
    }
    auto figures = infra::Json::parse(run->stdout_text, nullptr, false);
    if (!figures.is_object()) {
      state.SkipWithError("the SDK anchor printed no figures");
      return;
    }
    state.counters["sdk_call_median_ms"] = figures.value("call_median_ms", 0.0);
    state.counters["sdk_initialize_median_ms"] = figures.value("initialize_median_ms", 0.0);
    state.counters["sdk_warm_echo_median_ms"] = figures.value("warm_echo_median_ms", 0.0);
  }
}

BENCHMARK(BM_NodeStart)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SdkStdioToolCallAnchor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdioInitializeOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StdioToolCall)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StdioWarmToolCall)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StdioWarmToolStep)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_HttpInitializeOnly)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HttpToolCall)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HttpWarmToolCall)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
