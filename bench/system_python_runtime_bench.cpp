// The shared runtime's fast path: an ensure whose active runtime is current,
// in an environment of 500 installed distributions (all of them baseline
// packages, so the site-packages scan looks for every one), beside the
// packaged uv's `pip check` alone on the same environment as the floor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "infra/process/process.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
constexpr int distribution_count = 500;

// The same binary creates the environment, is handed to the ensure and runs the floor, so the two
// timings differ by the ensure's own work and not by the uv used.
fs::path packaged_uv() {
  return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime::runtime_target_triple) / "uv";
}

// Builds everything the ensure reads, in an order that matters: the asset root variable and the
// asset files come before the assets are loaded, and the state is saved last, with an identity
// computed from those loaded assets.
struct CurrentRuntime {
  CurrentRuntime() {
    const fs::path assets = home.path() / "assets";
    home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", assets.string());
    std::string packages;
    // The comma goes before every name but the first, so i = 0 adds "pkg-0" and i = 1 adds
    // ,"pkg-1", which keeps the array valid JSON.
    for (int i = 0; i < distribution_count; ++i) packages += (i ? ",\"" : "\"") + name(i) + "\"";
    test::write_text(assets / "baseline.json", R"({"revision":"b1","python_version":"3.11","packages":[)" + packages + "]}");
    test::write_text(assets / "locks" / (std::string(runtime::runtime_target_triple) + ".requirements.txt"), "");
    test::write_text(assets / "import-aliases.json", R"({"revision":"a1","aliases":{}})");
    test::write_text(assets / "extras-compat.json", R"({"revision":"e1","profiles":{}})");
    paths = *runtime::system_python_runtime_paths();
    // The environment must exist before its lib folder is listed below, since directory_iterator
    // throws on a missing folder.
    infra::run_process({.program = packaged_uv().string(),
                        .arguments = {"venv", "--python", "/usr/bin/python3", paths.active_dir.string()}});
    fs::path site;
    // The folder under lib is named after the interpreter's version, so it is found by listing;
    // with several entries the last one listed wins.
    for (const auto& entry : fs::directory_iterator(paths.active_dir / "lib")) site = entry.path() / "site-packages";
    for (int i = 0; i < distribution_count; ++i) {
      const fs::path info = site / (name(i) + "-1.0.dist-info");
      test::write_text(info / "METADATA", "Metadata-Version: 2.1\nName: " + name(i) + "\nVersion: 1.0\n\n");
      test::write_text(info / "RECORD", "");
    }
    auto loaded = runtime::load_system_python_runtime_assets(runtime::runtime_target_triple);
    runtime::SystemPythonRuntimeState state;
    state.active = runtime::build_target_identity({}, {}, *loaded);
    (void)runtime::save_system_python_runtime_state_at(paths.state_file, state);
  }
  // Shared by the baseline list and the dist-info folders, so the 500 names, pkg-0 to pkg-499,
  // match on both sides.
  static std::string name(int i) { return "pkg-" + std::to_string(i); }

  // Declared first, so it is set up before the other members and destroyed after them.
  test::TempHome home;
  // The same version as python_version in the baseline written above.
  runtime::ScopedManagedPythonVersion managed{"3.11"};
  runtime::SystemPythonRuntimePaths paths;
};

// Built on the first call and then shared by both benchmarks, which call it ahead of their loops
// to keep the setup out of the timings.
CurrentRuntime& current() {
  static CurrentRuntime runtime;
  return runtime;
}

void BM_EnsureCurrentRuntime(benchmark::State& state) {
  auto& fixture = current();
  for (auto _ : state) {
    auto ready = runtime::ensure_system_python_runtime_with_inputs(
        {fixture.home.path(), {}, "bench"}, fixture.paths, packaged_uv(), fixture.home.path() / "cache", "/usr/bin/python3");
    // Any status but "ready" is an error too, because a rebuild would be timed in place of the
    // fast path.
    if (!ready || ready->status != "ready") state.SkipWithError(ready ? "rebuilt" : ready.error().c_str());
  }
}
BENCHMARK(BM_EnsureCurrentRuntime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StandInPipCheckFloor(benchmark::State& state) {
  auto& fixture = current();
  const std::string python = (fixture.paths.active_dir / "bin" / "python").string();
  for (auto _ : state) {
    auto ran = infra::run_process({.program = packaged_uv().string(), .arguments = {"pip", "check", "--python", python}});
    if (!ran || ran->status.exit_code != 0) state.SkipWithError("pip check failed");
  }
}
// Wall time, because the check runs in a child process whose CPU time is not in the benchmark
// thread's own.
BENCHMARK(BM_StandInPipCheckFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
