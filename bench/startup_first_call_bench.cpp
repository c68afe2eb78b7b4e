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

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "infra/concurrency/one_shot.hpp"
#include "infra/hashing.hpp"
#include "infra/process/process.hpp"
#include "support/bridge_client.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path executable() {
  if (const char* path = std::getenv("OSTREL_EXECUTABLE")) return path;
  return ::ostrel::test::build_dir() / "ostrel";
}

// VmRSS of `pid` in MiB, 0 when it cannot be read.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

struct Started {
  std::unique_ptr<ostrel::infra::ChildProcess> child;
  std::uint16_t port = 0;
};

// Starts ostrel in `home` and returns once it printed its bridge address.
std::optional<Started> start(const fs::path& home, const std::string& token, bool window,
                             const std::string& display) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  ostrel::infra::ProcessSpec spec;
  spec.program = executable().string();
  spec.arguments = {"--port", "0"};
  if (!window) spec.arguments.insert(spec.arguments.begin(), "--headless");
  spec.environment = {{"HOME", home.string()},
                      {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                      {"XDG_RUNTIME_DIR", (home / "run").string()},
                      {"PATH", "/usr/bin:/bin"},
                      {"OSTREL_BRIDGE_TOKEN", token}};
  if (window) spec.environment["DISPLAY"] = display;
  auto port = std::make_shared<ostrel::infra::OneShot<std::uint16_t>>();
  auto seen = std::make_shared<std::string>();
  ostrel::infra::ChildOutputHandlers handlers;
  handlers.on_stdout = [port, seen](std::string_view chunk) {
    seen->append(chunk);
    const std::string marker = "listening on http://127.0.0.1:";
    auto at = seen->find(marker);
    auto end = at == std::string::npos ? at : seen->find('/', at + marker.size());
    if (end == std::string::npos) return;
    unsigned value = 0;
    std::from_chars(seen->data() + at + marker.size(), seen->data() + end, value);
    port->send(static_cast<std::uint16_t>(value));
  };
  auto child = ostrel::infra::ChildProcess::spawn(spec, std::move(handlers));
  if (!child) return std::nullopt;
  Started started{std::make_unique<ostrel::infra::ChildProcess>(std::move(*child))};
  auto value = port->receive(30s);
  if (!value) return std::nullopt;
  started.port = *value;
  return started;
}

void run_start_to_first_call(benchmark::State& state, bool window) {
  std::unique_ptr<ostrel::test::XvfbServer> xvfb;
  if (window) {
    xvfb = ostrel::test::XvfbServer::start();
    if (!xvfb) return state.SkipWithError("Xvfb is not installed");
    if (!fs::exists(executable().parent_path() / "ostrel_window.so")) {
      return state.SkipWithError("this build has no window module");
    }
  }
  double rss_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto home = ostrel::test::make_temp_dir("ostrel-bench-");
    auto token = ostrel::infra::sha256_hex(ostrel::infra::random_bytes(16));
    state.ResumeTiming();

    auto started = start(home, token, window, xvfb ? xvfb->display() : "");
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
