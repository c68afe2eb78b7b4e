// The workspace ensure's reuse path: a healthy session record on the shared
// runtime whose environment holds 200 distributions, beside the packaged uv's
// `pip check` alone on that environment (the only uv work of the path) as the
// floor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>

#include "infra/process/process.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
// Times ensure_workspace_env on a workspace it has already set up, next to a bare `pip check` on
// the same environment. One shared HealthyWorkspace does the first ensure and then plants the
// distributions' metadata in site-packages, all outside the timed loops. If that first ensure
// fails, the fixture keeps the message in error and both benchmarks skip with it.
constexpr int distribution_count = 200;

fs::path packaged_uv() {
  return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime::runtime_target_triple) / "uv";
}

struct HealthyWorkspace {
  HealthyWorkspace() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    auto created = runtime::ensure_workspace_env(workspace(), version);
    if (!created) {
      error = created.error();
      return;
    }
    python = created->python_path;
    fs::path site;
    // The directory name under lib depends on the interpreter's version, so it is found by
    // listing; with several entries the last one listed wins.
    for (const auto& entry : fs::directory_iterator(fs::path(created->env_path) / "lib")) site = entry.path() / "site-packages";
    for (int i = 0; i < distribution_count; ++i) {
      const std::string name = "pkg-" + std::to_string(i);
      const fs::path info = site / (name + "-1.0.dist-info");
      // The metadata folder is what marks a distribution as installed. None of these names a
      // requirement, so they cannot conflict with each other.
      test::write_text(info / "METADATA", "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n\n");
      test::write_text(info / "RECORD", "");
    }
  }
  fs::path workspace() const { return home.user_data_root() / "sessions" / "s1"; }

  test::TempHome home;
  // Has to stay declared before managed, which is built from it; members are initialised in
  // declaration order, ahead of the constructor body.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
  std::string python;
  std::string error;
};

HealthyWorkspace& healthy() {
  static HealthyWorkspace fixture;
  return fixture;
}

void BM_EnsureHealthyWorkspaceEnv(benchmark::State& state) {
  auto& fixture = healthy();
  if (!fixture.error.empty()) return state.SkipWithError(fixture.error.c_str());
  for (auto _ : state) {
    auto ready = runtime::ensure_workspace_env(fixture.workspace(), fixture.version);
    // Another status means the call did more than reuse the environment, so its time would not
    // belong here.
    if (!ready || ready->status != "ready") state.SkipWithError(ready ? "synced again" : ready.error().c_str());
    // Waits until JANITOR_RUNNING is false with the clock stopped, so that work neither counts
    // here nor overlaps the next call.
    state.PauseTiming();
    while (runtime::JANITOR_RUNNING.load()) std::this_thread::yield();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnsureHealthyWorkspaceEnv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StandInPipCheckFloor(benchmark::State& state) {
  auto& fixture = healthy();
  if (!fixture.error.empty()) return state.SkipWithError(fixture.error.c_str());
  for (auto _ : state) {
    auto ran = infra::run_process({.program = packaged_uv().string(), .arguments = {"pip", "check", "--python", fixture.python}});
    if (!ran || ran->status.exit_code != 0) state.SkipWithError("pip check failed");
  }
}
BENCHMARK(BM_StandInPipCheckFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
