// What the walls cost a uv child of the managed runtime: the runtime's uv
// (`uv --version`) started through the process layer as it is, and again the
// way the runtime starts every uv child (its walls' ruleset built from the
// runtime's folders, its private temporary folder made and removed, the
// filters and the ruleset turned on in the child). The runs alternate so load
// shifts hit both alike; the counters are medians and `extra_ms` is the walled
// median less the free one. Goal: at most 5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "infra/process/process.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::elapsed_ms;
using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void BM_WalledAgainstFreeUvChild(benchmark::State& state) {
  if (!ostrel::tools::unattended_runs_confinable()) return state.SkipWithError("this kernel offers no Landlock");
  ostrel::test::TempHome home;
  home.set_env("OSTREL_RESOURCE_DIR", (ostrel::test::build_dir() / "resources").string());
  const fs::path uv = ostrel::test::build_dir() / "resources" / "runtime-bootstrap" / "x86_64-unknown-linux-gnu" / "uv";
  if (!fs::exists(uv)) return state.SkipWithError("the packaged uv is not built");
  const fs::path session = home.user_data_root() / "sessions" / "bench";
  fs::create_directories(session);
  const fs::path cache = home.user_data_root() / "runtime" / "cache";
  std::vector<double> free_runs, walled_runs;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      auto command = ostrel::runtime::uv_command(uv, {"--version"}, session, cache);
      if (!command) return state.SkipWithError(command.error().c_str());
      command->confinement.reset();
      auto ran = ostrel::infra::run_process(*command);
      if (!ran || ran->status.exit_code != 0) return state.SkipWithError("the free run failed");
    }
    free_runs.push_back(elapsed_ms(start));

    start = Clock::now();
    {
      auto command = ostrel::runtime::uv_command(uv, {"--version"}, session, cache);
      if (!command) return state.SkipWithError(command.error().c_str());
      auto ran = ostrel::runtime::run_uv_command(*command);
      if (!ran || ran->status.exit_code != 0) return state.SkipWithError("the walled run failed");
    }
    walled_runs.push_back(elapsed_ms(start));
  }
  state.counters["free_ms"] = median(free_runs);
  state.counters["walled_ms"] = median(walled_runs);
  state.counters["extra_ms"] = median(walled_runs) - median(free_runs);
}

}  // namespace

BENCHMARK(BM_WalledAgainstFreeUvChild)->Iterations(200)->Unit(benchmark::kMillisecond);
