// The output-folder snapshot of a python run and the change discovery after
// it, over a folder of 20,000 files in 200 folders of which the "run" changed
// 100, beside the well-known walk in the same run: `find DIR -type f -printf
// '%T@ %s %p\n' > /dev/null`, which stats every file once as ours does. Each
// iteration times both, in turn, so load shifts hit them alike; the counters
// are medians over the iterations. Goal: ours at most 2 times find's time
// (`ratio`); ours also canonicalises each path.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/python/python_outputs.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int folders = 200;
constexpr int files_per_folder = 100;
constexpr int changed_files = 100;

// The output folder, filled once, removed at the end.
class OutputFolder {
 public:
  OutputFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-output-discovery-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (int d = 0; d < folders; ++d) {
      fs::path folder = root_ / ("part-" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < files_per_folder; ++f) {
        std::ofstream(folder / ("file-" + std::to_string(f) + ".csv")) << "a,b\n" << d << ',' << f << '\n';
      }
    }
  }
  ~OutputFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& path() const { return root_; }

  // What a run does: rewrites 100 files with a new size and time.
  void change(int round) const {
    for (int i = 0; i < changed_files; ++i) {
      fs::path file = root_ / ("part-" + std::to_string(i * 2)) / "file-0.csv";
      std::ofstream(file) << "round " << round << ' ' << std::string(static_cast<std::size_t>(round % 7), 'x') << '\n';
      struct timespec times[2] = {{1'000'000 + round, 0}, {1'000'000 + round, 0}};
      ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
  }

 private:
  fs::path root_;
};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_SnapshotAndDiscover20000Files(benchmark::State& state) {
  static const OutputFolder folder;
  const std::string find_command = "find '" + folder.path().string() + "' -type f -printf '%T@ %s %p\\n' > /dev/null";
  std::vector<double> ours;
  std::vector<double> find;
  static int round = 0;  // the folder outlives each run of this function
  for (auto _ : state) {
    // The change between the two walks is not timed.
    auto start = Clock::now();
    auto before = ostrel::tools::snapshot_output_dir_files(folder.path());
    Clock::duration elapsed = Clock::now() - start;
    folder.change(++round);
    start = Clock::now();
    auto changed = ostrel::tools::discover_changed_output_dir_files(folder.path(), before ? *before : ostrel::tools::OutputDirSnapshot{});
    elapsed += Clock::now() - start;
    ours.push_back(millis(elapsed));
    if (!before || !changed || changed->size() != changed_files) {
      state.SkipWithError(("wrong discovery: " + (changed ? std::to_string(changed->size()) : changed.error()) + " " + std::to_string(before ? before->size() : 0)).c_str());
      break;
    }
    benchmark::DoNotOptimize(changed);

    start = Clock::now();
    if (std::system(find_command.c_str()) != 0) state.SkipWithError("find failed");
    find.push_back(millis(Clock::now() - start));
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["find_ms"] = median(find);
  state.counters["ratio"] = median(ours) / std::max(median(find), 1e-9);
}
BENCHMARK(BM_SnapshotAndDiscover20000Files)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
