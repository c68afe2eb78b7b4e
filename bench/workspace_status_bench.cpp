// The status turn setup asks for on every turn: `workspace_status` of a
// workspace whose `active.json` is healthy, over an environment of 200
// installed distributions (one packaged-uv `pip check` per call), beside
// `python3 -c pass`, the interpreter's own start, as the floor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "infra/process/process.hpp"
#include "infra/text/json.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// Times workspace_status against a bare interpreter start. The shared fixture copies uv into the
// temporary home's runtime folder, creates a virtual environment, fills its site-packages with
// distribution metadata and writes the active record that points at it. The order matters:
// site-packages can only be found once the venv exists, and the record names paths inside it. The
// floor benchmark uses none of this and can run alone.
struct HealthyWorkspace {
  HealthyWorkspace() {
    const std::string triple(runtime::runtime_target_triple);
    const fs::path uv = test::build_dir() / "resources" / "runtime-bootstrap" / triple / "uv";
    const fs::path bin = home.user_data_root() / "runtime" / "bin" / triple;
    fs::create_directories(bin);
    fs::copy_file(uv, bin / "uv");
    fs::copy_file(uv, bin / "uvx");
    const fs::path env = home.path() / "env";
    infra::run_process({.program = uv.string(), .arguments = {"venv", "--python", "/usr/bin/python3", env.string()}});
    fs::path site;
    for (const auto& entry : fs::directory_iterator(env / "lib")) site = entry.path() / "site-packages";
    for (int i = 0; i < 200; ++i) {
      const std::string name = "pkg-" + std::to_string(i);
      // Each package but the first requires the one before it: pkg-5 asks for pkg-4>=1, which
      // version 1.0 meets. That leaves 199 requirements to resolve, all satisfied.
      test::write_text(site / (name + "-1.0.dist-info") / "METADATA",
                       "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n" +
                           (i > 0 ? "Requires-Dist: pkg-" + std::to_string(i - 1) + ">=1\n" : std::string()) + "\n");
    }
    auto paths = runtime::workspace_runtime_paths(workspace);
    test::write_text(paths->active_path,
                     infra::Json{{"workspace_id", paths->workspace_id}, {"workspace_path", paths->workspace_path.string()},
                                 {"python_version", "3.11"}, {"revision", "system-abc"}, {"env_path", env.string()},
                                 {"python_path", (env / "bin" / "python").string()},
                                 {"synced_at", "2026-01-01T00:00:00+00:00"}, {"runtime_mode", "workspace_system_python"}}
                         .dump(2));
  }
  test::TempHome home;
  // Initialised from home, so it has to stay declared after it.
  fs::path workspace = home.path() / "sessions" / "s1";
};

HealthyWorkspace& healthy() {
  // One instance serves the whole process, so repeated benchmark calls reuse the environment and
  // do not build it again.
  static HealthyWorkspace workspace;
  return workspace;
}

void BM_WorkspaceStatusHealthy(benchmark::State& state) {
  auto& fixture = healthy();
  for (auto _ : state) {
    auto status = runtime::workspace_status(fixture.workspace);
    // A call that gives up early would look fast, so anything but a ready environment is reported
    // as an error.
    if (!status || !status->workspace_env_ready) state.SkipWithError(status ? "not ready" : status.error().c_str());
  }
}
BENCHMARK(BM_WorkspaceStatusHealthy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonStartFloor(benchmark::State& state) {
  for (auto _ : state) {
    auto ran = infra::run_process({.program = "/usr/bin/python3", .arguments = {"-c", "pass"}});
    benchmark::DoNotOptimize(ran);
  }
}
// Wall time includes the child interpreter, which this process's CPU time leaves out.
BENCHMARK(BM_PythonStartFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
