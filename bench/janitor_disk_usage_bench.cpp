// The janitor's measurement of a tree: `path_disk_usage` over 100 000 small
// files in 1 000 folders, beside `du -s --apparent-size --block-size=1` on the
// same tree (coreutils) in the same run. Goal: at most 1.5 times du's time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "infra/process/process.hpp"
#include "runtime/runtime_janitor/janitor_files.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

// The folder index runs 0 to 999 and the file index 0 to 99. File sizes cycle through 1 to 10
// bytes (file 0 gets 1, file 9 gets 10, file 10 gets 1 again), so a fully written folder holds 10
// x 55 = 550 bytes.
struct Tree {
  Tree() {
    for (int folder = 0; folder < 1000; ++folder) {
      const fs::path dir = root / ("d" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < 100; ++file) {
        const std::string path = (dir / ("f" + std::to_string(file))).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
          (void)::write(fd, "0123456789", 1 + (file % 10));
          ::close(fd);
        }
      }
    }
  }
  ~Tree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Initialised before the constructor body runs, which already creates folders below it.
  fs::path root = ostrel::test::make_temp_dir("ostrel-du-bench-");
};

Tree& tree() {
  // Built on the first call, shared by both benchmarks and removed at exit.
  static Tree t;
  return t;
}

void BM_PathDiskUsage(benchmark::State& state) {
  // Taken before the loop so that building the tree is not timed.
  const auto& root = tree().root;
  for (auto _ : state) {
    auto usage = ostrel::runtime::path_disk_usage(root);
    if (!usage) state.SkipWithError(usage.error().c_str());
    benchmark::DoNotOptimize(usage);
  }
}
BENCHMARK(BM_PathDiskUsage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuApparentSize(benchmark::State& state) {
  const auto& root = tree().root;
  for (auto _ : state) {
    // Each iteration starts a new process, so its start-up counts in du's time.
    auto ran = ostrel::infra::run_process(
        {.program = "/usr/bin/du", .arguments = {"-s", "--apparent-size", "--block-size=1", root.string()}});
    if (!ran || ran->status.exit_code != 0) state.SkipWithError("du failed");
  }
}
BENCHMARK(BM_DuApparentSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
