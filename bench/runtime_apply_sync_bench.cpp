// apply_sync of one small package into a session runtime that has no
// extension packages yet (the plan's preview, the shared environment's new
// candidate, its compile against the baseline lock, sync, check and
// promotion, the records), beside `uv pip install` of one small package into
// a fresh environment by hand with the same uv and cache. Both install a
// package not installed before, from a loopback index (no network). Goal:
// apply_sync at most 1.5 times the install by hand.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "infra/process/process.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// Packages of each kind, so the index holds 80. Each benchmark runs half this number of iterations
// and takes a new name in each, so it must not be raised above 40 iterations.
constexpr int kPackages = 40;

// Members are built in order before the constructor body runs: `managed` needs `version`, so it
// comes after it, and `home` is first so that it is destroyed last.
struct Index {
  Index() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // The two kinds have names of their own, so a package one benchmark has put in the shared uv
    // cache is never the one the other installs.
    for (int i = 0; i < kPackages; ++i)
      for (const char* kind : {"sync", "hand"})
        index.add({.name = fmt::format("{}-pkg-{}", kind, i), .version = "1.0", .module = fmt::format("{}_pkg_{}", kind, i)});
  }
  // The uv binary under the same resource folder that OSTREL_RESOURCE_DIR names, chosen by target
  // triple.
  static fs::path uv() {
    return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime::runtime_target_triple) / "uv";
  }
  // Waits until the janitor flag clears. Folders are copied or deleted after this call, so that
  // background work does not change them halfway.
  static void settle() {
    while (runtime::JANITOR_RUNNING.load()) std::this_thread::yield();
  }
  test::TempHome home;
  test::PackageIndexDouble index;
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
};

Index& shared_index() {
  static Index index;
  return index;
}

void BM_ApplySyncOfOneSmallPackage(benchmark::State& bench) {
  Index& index = shared_index();
  const fs::path workspace = index.home.user_data_root() / "sessions" / "s1";
  fs::create_directories(workspace);
  // Creating the workspace environment happens before the loop, so its cost stays out of the
  // apply_sync figure.
  if (auto ready = runtime::ensure_workspace_env(workspace, index.version); !ready) {
    bench.SkipWithError(ready.error().c_str());
    return;
  }
  Index::settle();
  const fs::path shared = index.home.user_data_root() / "runtime" / "system-python";
  const fs::path records = index.home.user_data_root() / "runtime" / "workspaces";
  const fs::path base = index.home.path() / "base-runtime";
  // Snapshot of the shared environment before any package is applied. Links are copied as links
  // rather than followed. The target must not hold an earlier copy, because without an overwrite
  // option the copy throws on an existing file.
  fs::copy(shared, base, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  int next = 0;
  for (auto _ : bench) {
    // The counter gives sync-pkg-0, sync-pkg-1 and so on, so no iteration asks for a package an
    // earlier one has installed.
    auto applied = runtime::apply_sync(workspace, index.version, {fmt::format("sync-pkg-{}", next++)}, {});
    if (!applied) bench.SkipWithError(applied.error().c_str());
    // Back to the runtime without extension packages, as a new user has it.
    bench.PauseTiming();
    // The order matters: wait for the janitor, delete the used environment and the records, then
    // copy the snapshot back into the empty place. The clock is stopped for all of it.
    Index::settle();
    fs::remove_all(shared);
    fs::remove_all(records);
    fs::copy(base, shared, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    bench.ResumeTiming();
  }
}
// The count is fixed at 40 / 2 = 20; a count chosen by the library could run past the packages in
// the index. Wall time includes the work of child processes.
BENCHMARK(BM_ApplySyncOfOneSmallPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPackages / 2);

// The anchor: each iteration gets a new virtual environment with the clock stopped, then times one
// `uv pip install` into it.
void BM_UvPipInstallByHand(benchmark::State& bench) {
  Index& index = shared_index();
  const fs::path env = index.home.path() / "by-hand";
  const fs::path cache = index.home.user_data_root() / "runtime" / "cache" / "uv";
  // Every uv call below gets this map, which names the cache folder under the runtime and the
  // loopback index.
  const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"},
                                                       {"HOME", index.home.path().string()},
                                                       {"UV_CACHE_DIR", cache.string()},
                                                       {"UV_DEFAULT_INDEX", index.index.index_url()}};
  // A trial run that ends the benchmark early if uv cannot make an environment. The first
  // iteration deletes its result.
  auto made = infra::run_process({.program = Index::uv().string(),
                                  .arguments = {"venv", "--quiet", "--system-site-packages", "--python",
                                                "/usr/bin/python3", env.string()},
                                  .environment = environment});
  if (!made || made->status.exit_code != 0) {
    bench.SkipWithError("uv venv failed");
    return;
  }
  int next = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    // Removed and made again each time, so every install meets an environment without earlier
    // packages. The result of the venv call is not looked at; if it fails, there is no python at
    // the path given to the install, which then fails and is reported.
    fs::remove_all(env);
    (void)infra::run_process({.program = Index::uv().string(),
                              .arguments = {"venv", "--quiet", "--system-site-packages", "--python", "/usr/bin/python3",
                                            env.string()},
                              .environment = environment});
    bench.ResumeTiming();
    auto ran = infra::run_process({.program = Index::uv().string(),
                                   .arguments = {"pip", "install", "--quiet", "--python", (env / "bin" / "python").string(),
                                                 fmt::format("hand-pkg-{}", next++)},
                                   .environment = environment});
    // An empty `ran` means the process gave no result at all; a non-zero exit code means uv ran
    // and refused.
    if (!ran || ran->status.exit_code != 0) bench.SkipWithError("uv pip install failed");
  }
}
BENCHMARK(BM_UvPipInstallByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPackages / 2);

}  // namespace
