// What the kernel's walls cost a run that starts without the user's word:
// `/bin/true` started through the process layer as it is, and again the way
// an unattended run starts (its private temporary folder made and removed,
// the Landlock ruleset of the session's walls built, no_new_privs, the
// process-group filter and the ruleset turned on in the child). The runs
// alternate so load shifts hit both alike; the counters are medians and
// `extra_ms` is the confined median less the free one (`temp_folder_ms` is
// the share of the private folder alone). Goal: at most 2 ms.
//
// The second case starts the system's Python (a start of about a thousand
// system calls, each of them passing the child's filter) free and confined
// under the same walls, so `extra_ms` there shows what the filter's list of
// refused calls costs a real program's start besides the ruleset.
//
// The third starts `/bin/true` free, inside the office suite's walls
// (`prepare_converter_run`: the ruleset, and namespaces of its own with a
// private root and /proc), and as `unshare -Urpf --mount-proc /bin/true`, the
// floor of making those namespaces: `extra_ms` is the walled median less the
// free one, `floor_extra_ms` unshare's.
//
// The fourth starts `/bin/true` free and as a run the user approved starts
// (ended with the core, with everything below it): `extra_ms` is what that
// costs a run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "infra/process/private_namespaces.hpp"
#include "infra/process/process.hpp"
#include "support/temp_home.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The spec inside the run's walls, with the run's environment.
ostrel::infra::ProcessSpec walled(ostrel::infra::ProcessSpec spec, const ostrel::tools::UnattendedRun& run) {
  spec.confinement = run.confinement;
  for (auto& [name, value] : run.environment()) spec.environment[name] = value;
  return spec;
}

// Whether the run started and exited 0; its milliseconds go to `times`.
bool timed_run(const ostrel::infra::ProcessSpec& spec, std::vector<double>& times) {
  const auto start = Clock::now();
  auto ran = ostrel::infra::run_process(spec);
  times.push_back(elapsed_ms(start));
  return ran && ran->status.exit_code == 0;
}

void BM_ConfinedAgainstFreeRun(benchmark::State& state) {
  if (!ostrel::tools::unattended_runs_confinable()) return state.SkipWithError("this kernel offers no Landlock");
  ostrel::test::TempHome home;
  const fs::path session = home.user_data_root() / "sessions" / "bench";
  fs::create_directories(session);
  ostrel::infra::ProcessSpec spec{.program = "/bin/true", .working_dir = session};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  std::vector<double> free_runs, confined_runs, prepare_only;
  for (auto _ : state) {
    if (!timed_run(spec, free_runs)) return state.SkipWithError("the free run failed");

    auto start = Clock::now();
    {
      auto unattended = ostrel::tools::prepare_unattended_run_in(session);
      if (!unattended) return state.SkipWithError(unattended.error().c_str());
      auto ran = ostrel::infra::run_process(walled(spec, *unattended));
      if (!ran || ran->status.exit_code != 0) return state.SkipWithError("the confined run failed");
    }
    confined_runs.push_back(elapsed_ms(start));

    start = Clock::now();
    if (!ostrel::tools::prepare_unattended_run_in(session)) return state.SkipWithError("prepare failed");
    prepare_only.push_back(elapsed_ms(start));
  }
  state.counters["free_ms"] = median(free_runs);
  state.counters["confined_ms"] = median(confined_runs);
  state.counters["extra_ms"] = median(confined_runs) - median(free_runs);
  // Of which the private temporary folder, made and removed.
  state.counters["temp_folder_ms"] = median(prepare_only);
}

void BM_ConfinedPythonStart(benchmark::State& state) {
  if (!ostrel::tools::unattended_runs_confinable()) return state.SkipWithError("this kernel offers no Landlock");
  if (!fs::exists("/usr/bin/python3")) return state.SkipWithError("needs the system's python3");
  ostrel::test::TempHome home;
  const fs::path session = home.user_data_root() / "sessions" / "bench";
  fs::create_directories(session);
  ostrel::infra::ProcessSpec spec{.program = "/usr/bin/python3",
                                  .arguments = {"-c", "import json, socket, subprocess"},
                                  .working_dir = session};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  auto unattended = ostrel::tools::prepare_unattended_run_in(session);
  if (!unattended) return state.SkipWithError(unattended.error().c_str());
  const auto confined = walled(spec, *unattended);
  std::vector<double> free_runs, confined_runs;
  for (auto _ : state) {
    if (!timed_run(spec, free_runs)) return state.SkipWithError("the free run failed");
    if (!timed_run(confined, confined_runs)) return state.SkipWithError("the confined run failed");
  }
  state.counters["free_ms"] = median(free_runs);
  state.counters["confined_ms"] = median(confined_runs);
  state.counters["extra_ms"] = median(confined_runs) - median(free_runs);
}

void BM_ConverterWallsBesideUnshare(benchmark::State& state) {
  if (!ostrel::tools::unattended_runs_confinable()) return state.SkipWithError("this kernel offers no Landlock");
  if (!ostrel::infra::private_namespaces_available() || !fs::exists("/usr/bin/unshare"))
    return state.SkipWithError("this machine makes no namespaces of the program's own");
  ostrel::test::TempHome home;
  const fs::path folder = home.user_data_root() / "converter";
  fs::create_directories(folder);
  ostrel::infra::ProcessSpec spec{.program = "/bin/true", .working_dir = folder};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  ostrel::infra::ProcessSpec unshare = spec;
  unshare.program = "/usr/bin/unshare";
  unshare.arguments = {"-Urpf", "--mount-proc", "/bin/true"};
  std::vector<double> free_runs, walled_runs, unshare_runs;
  for (auto _ : state) {
    if (!timed_run(spec, free_runs)) return state.SkipWithError("the free run failed");

    const auto start = Clock::now();
    {
      auto walls = ostrel::tools::prepare_converter_run({folder}, {}, {});
      if (!walls) return state.SkipWithError(walls.error().c_str());
      auto ran = ostrel::infra::run_process(walled(spec, *walls));
      if (!ran || ran->status.exit_code != 0) return state.SkipWithError("the walled run failed");
    }
    walled_runs.push_back(elapsed_ms(start));

    if (!timed_run(unshare, unshare_runs)) return state.SkipWithError("unshare failed");
  }
  state.counters["free_ms"] = median(free_runs);
  state.counters["walled_ms"] = median(walled_runs);
  state.counters["unshare_ms"] = median(unshare_runs);
  state.counters["extra_ms"] = median(walled_runs) - median(free_runs);
  state.counters["floor_extra_ms"] = median(unshare_runs) - median(free_runs);
}

void BM_ApprovedAgainstFreeRun(benchmark::State& state) {
  ostrel::test::TempHome home;
  ostrel::infra::ProcessSpec spec{.program = "/bin/true", .working_dir = home.path()};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  ostrel::infra::ProcessSpec approved = spec;
  approved.die_with_parent = true;
  std::vector<double> free_runs, approved_runs;
  for (auto _ : state) {
    if (!timed_run(spec, free_runs)) return state.SkipWithError("the free run failed");
    if (!timed_run(approved, approved_runs)) return state.SkipWithError("the approved run failed");
  }
  state.counters["free_ms"] = median(free_runs);
  state.counters["approved_ms"] = median(approved_runs);
  state.counters["extra_ms"] = median(approved_runs) - median(free_runs);
}

}  // namespace

BENCHMARK(BM_ApprovedAgainstFreeRun)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterWallsBesideUnshare)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfinedPythonStart)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfinedAgainstFreeRun)->Iterations(200)->Unit(benchmark::kMillisecond);
