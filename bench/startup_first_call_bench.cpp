// Start-up to the first answered bridge call, and the resident memory once
// idle: `ostrel --headless --port 0` started in an empty home, spoken to over
// the bridge as soon as it prints its address. Each run is a first start
// (folder tree created, server list seeded, device id made). The window case
// runs on a private X server and is skipped without Xvfb or a window module.
//
// Goals: headless under 40 ms to the first answer and under 25 MiB idle.
//
//   build/bench/startup_first_call_bench [--benchmark_repetitions=N]
//   OSTREL_EXECUTABLE=<path> ... measures another build of ostrel.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <thread>

#include "infra/hashing.hpp"
#include "program_start.hpp"
#include "support/bridge_client.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ostrel::bench::resident_mib;
using ostrel::bench::start_program;

void run_start_to_first_call(benchmark::State& state, bool window) {
  std::unique_ptr<ostrel::test::XvfbServer> xvfb;
  if (window) {
    xvfb = ostrel::test::XvfbServer::start();
    if (!xvfb) return state.SkipWithError("Xvfb is not installed");
    if (!fs::exists(ostrel::bench::ostrel_program().parent_path() / "ostrel_window.so")) {
      return state.SkipWithError("this build has no window module");
    }
  }
  double rss_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto home = ostrel::test::make_temp_dir("ostrel-bench-");
    auto token = ostrel::infra::sha256_hex(ostrel::infra::random_bytes(16));
    state.ResumeTiming();

    auto started = start_program(home, token, window, xvfb ? xvfb->display() : "");
    if (!started) return state.SkipWithError("ostrel did not report its bridge address");
    ostrel::test::BridgeClient client(started->port);
    client.send_token(token);
    if (!client.call("get_log_profile").ok) return state.SkipWithError("the first call failed");

    state.PauseTiming();
    std::this_thread::sleep_for(1s);  // idle: start-up work done, nothing asked
    rss_total += resident_mib(started->child->pid());
    started->child->kill();
    (void)started->child->wait(10s);
    fs::remove_all(home);
    state.ResumeTiming();
  }
  state.counters["idle_rss_mib"] = benchmark::Counter(rss_total / static_cast<double>(state.iterations()));
}

void BM_HeadlessStartToFirstCall(benchmark::State& state) { run_start_to_first_call(state, false); }
void BM_WindowStartToFirstCall(benchmark::State& state) { run_start_to_first_call(state, true); }

BENCHMARK(BM_HeadlessStartToFirstCall)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_WindowStartToFirstCall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
