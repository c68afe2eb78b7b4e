// Round trip of a trivial synchronous command over the bridge: one socket,
// one call at a time (calls per second from the timing; p99 as a counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "shell/bridge.hpp"
#include "support/bridge_client.hpp"

using namespace ostrel::shell;

static void BM_BridgeRoundTrip(benchmark::State& state) {
  AppHandle app;
  CommandTable commands;
  commands.add("ping", CommandMode::synchronous, [](const CommandArgs&) -> CommandResult { return IpcJson("pong"); });
  ostrel::infra::TaskRunner tasks("async commands", 4);
  MainExecutor main;
  WindowRegistry windows;
  auto token = windows.add_window("main");
  std::thread main_thread([&] { main.run(); });
  Bridge bridge(BridgeServices{app, commands, tasks, main, windows});
  auto port = *bridge.start(0);
  {
    ostrel::test::BridgeClient client(port);
    client.send_token(token);
    std::vector<double> micros;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      auto answer = client.call("ping");
      benchmark::DoNotOptimize(answer);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  bridge.stop();
  main.stop();
  main_thread.join();
}
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();
