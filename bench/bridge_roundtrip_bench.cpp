// Round trips over the bridge on one socket: a trivial call, a call that emits
// an event before its answer, a large answer (about 200 session entries), and
// 200 pipelined calls. Latency as p50/p99 counters in microseconds; calls per
// second from the timing. The ping and the large answer are timed frame to
// frame (the answer is not parsed), interleaved with round trips of the same
// answer bytes to a bare loopback WebSocket server (loopback_floor.hpp):
// `floor_p50_us` and `ratio` (p50 over the floor's p50) are from the same run.
//
// The ping, 5 interleaved runs at load 5-11: ratio 1.11-1.20, median 1.17
// (before an answer made on the bridge's thread was written at once: 1.18-1.48,
// median 1.22), floor 35-38 us. A blocking raw-socket client in place of this
// one gives 1.11-1.35, median 1.15 (before 1.14-1.51, median 1.23).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "loopback_floor.hpp"
#include "shell/bridge.hpp"
#include "support/bridge_client.hpp"

using namespace ostrel::shell;

namespace {

// About the size of one `list_chat_sessions` entry.
IpcJson session_entry(int i) {
  return IpcJson{{"id", "session-" + std::to_string(i) + "-0f3c9a7e"},
                 {"title", "A conversation about the quarterly plan, part " + std::to_string(i)},
                 {"createdAt", 1'700'000'000'000 + i},
                 {"updatedAt", 1'700'000'100'000 + i},
                 {"messageCount", 12 + i % 7},
                 {"pinned", false},
                 {"usage", nullptr}};
}

struct BenchBridge {
  AppHandle app;
  CommandTable commands;
  ostrel::infra::TaskRunner tasks{"async commands", 4};
  MainExecutor main;
  WindowRegistry windows;
  std::thread main_thread;
  std::optional<Bridge> bridge;
  std::optional<ostrel::test::BridgeClient> client;

  BenchBridge() {
    commands.add("ping", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult { return IpcJson("pong"); });
    commands.add("emit_then_answer", CommandMode::synchronous, [this](const CommandArgs&) -> CommandResult {
      app.events.emit("progress", IpcJson{{"step", 1}});
      return IpcJson("done");
    });
    IpcJson sessions = IpcJson::array();
    for (int i = 0; i < 200; ++i) sessions.push_back(session_entry(i));
    commands.add("list_sessions", CommandMode::synchronous,
                 [sessions](const CommandArgs&) -> CommandResult { return sessions; });
    // The same answer kept as JSON text by its owner, as `list_chat_sessions` is.
    // Kept answers of the listing's size at 10,000 and 30,000 sessions.
    for (int count : {10000, 30000}) {
      std::string kept = "[";
      for (int i = 0; i < count; ++i) kept += (i ? "," : "") + ostrel::infra::json_dump(session_entry(i));
      kept += ']';
      commands.add_text("list_sessions_kept_" + std::to_string(count), CommandMode::synchronous,
                        [text = std::make_shared<const std::string>(std::move(kept))](const CommandArgs&) -> TextResult {
                          return text;
                        });
    }
    commands.add_text("list_sessions_kept", CommandMode::synchronous,
                      [kept = std::make_shared<const std::string>(ostrel::infra::json_dump(sessions))](
                          const CommandArgs&) -> TextResult { return kept; });
    auto token = windows.add_window("main");
    main_thread = std::thread([this] { main.run(); });
    bridge.emplace(BridgeServices{app, commands, tasks, main, windows});
    client.emplace(*bridge->start(0));
    client->send_token(token);
  }
  ~BenchBridge() {
    client.reset();
    bridge->stop();
    main.stop();
    main_thread.join();
  }
};

void report_latency(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

template <class Call>
void time_calls(benchmark::State& state, Call call) {
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report_latency(state, micros);
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each iteration: one call over the bridge, then one round trip of its answer's
// bytes to the floor server.
void time_against_floor(benchmark::State& state, BenchBridge& b, const std::string& command) {
  std::string call = ostrel::infra::json_dump(IpcJson{{"id", 1}, {"cmd", command}, {"args", IpcJson::object()}});
  b.client->send_text(call);
  auto answer = b.client->read_frame(std::chrono::seconds(20));
  if (!answer) return state.SkipWithError("no answer");
  ostrel::bench::LoopbackAnswerFloor floor(*answer);
  ostrel::test::BridgeClient floor_client(floor.port());
  std::vector<double> micros;
  std::vector<double> floor_micros;
  for (auto _ : state) {
    micros.push_back(ostrel::bench::round_trip_us(*b.client, call));
    floor_micros.push_back(ostrel::bench::round_trip_us(floor_client, call));
  }
  report_latency(state, micros);
  double floor_p50 = ostrel::bench::median(floor_micros);
  state.counters["floor_p50_us"] = floor_p50;
  state.counters["ratio"] = floor_p50 > 0 ? state.counters["p50_us"] / floor_p50 : 0;
  state.counters["answer_bytes"] = static_cast<double>(answer->size());
}

}  // namespace

static void BM_BridgeRoundTrip(benchmark::State& state) {
  BenchBridge b;
  time_against_floor(state, b, "ping");
}
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();

// The answer follows an event on the same socket.
static void BM_BridgeEventThenAnswer(benchmark::State& state) {
  BenchBridge b;
  time_calls(state, [&] {
    benchmark::DoNotOptimize(b.client->call("emit_then_answer"));
    benchmark::DoNotOptimize(b.client->wait_event("progress", std::chrono::seconds(5)));
  });
}
BENCHMARK(BM_BridgeEventThenAnswer)->UseRealTime();

// An answer of about 40 KB, the size of `list_chat_sessions` over 200
// sessions: built and written for each call, and kept as text.
static void BM_BridgeLargeAnswer(benchmark::State& state) {
  BenchBridge b;
  time_against_floor(state, b, "list_sessions");
}
BENCHMARK(BM_BridgeLargeAnswer)->UseRealTime();

static void BM_BridgeLargeKeptAnswer(benchmark::State& state) {
  BenchBridge b;
  time_against_floor(state, b, "list_sessions_kept");
}
BENCHMARK(BM_BridgeLargeKeptAnswer)->UseRealTime();

// The kept answer of the listing of 10,000 and 30,000 sessions (about 1.6 and
// 5 MB): its round trip grows as the floor's when the text is not copied.
static void BM_BridgeListingSizedKeptAnswer(benchmark::State& state) {
  BenchBridge b;
  time_against_floor(state, b, "list_sessions_kept_" + std::to_string(state.range(0)));
}
BENCHMARK(BM_BridgeListingSizedKeptAnswer)->Arg(10000)->Arg(30000)->Iterations(200)->UseRealTime();

// 200 calls sent at once, then their answers read.
static void BM_BridgePipelined200(benchmark::State& state) {
  BenchBridge b;
  std::vector<std::int64_t> ids(200);
  for (auto _ : state) {
    for (auto& id : ids) id = b.client->send_call("ping", IpcJson::object());
    for (auto id : ids) benchmark::DoNotOptimize(b.client->read_answer(id));
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * ids.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BridgePipelined200)->UseRealTime();
