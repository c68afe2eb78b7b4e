// Preparing an inline vision batch of three local images against its floor,
// in the same run: reading the same three files whole and base64-encoding
// them, nothing else. Goal: the batch within 1.5x the floor.
//
// Each iteration is one round that times both contenders once, in turn; the
// counters are medians over the rounds.
//
//   OSTREL_BENCH_IMAGE_MB  size of each image in MB (default 8)
//   OSTREL_BENCH_ROUNDS    rounds (default 9)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "runtime/session_state.hpp"
#include "tools/images/vision_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times two ways of turning three equally large files of random bytes into base64: through
// prepare_vision_batch, and by plain read_file_bytes and base64_encode. Setup writes the files
// into a fresh temporary session and resolves them to items once, outside the timing; the paths in
// those items give the floor its files. Each round appends one duration in seconds to each of two
// vectors, and the reported time and counters are medians of these.
long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's list keeps its round order and can be passed again. Needs at
// least one value. Nine values give values[4]; four give the mean of values[1] and values[2].
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_InlineBatchOfThreeImages(benchmark::State& state) {
  long megabytes = env_number("OSTREL_BENCH_IMAGE_MB", 8);
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 9);
  std::string pattern = (fs::temp_directory_path() / "ostrel-vision-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern has to be writable and holds the real directory
  // name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::path root = pattern;

  ostrel::runtime::ToolSessionState session;
  session.session_dir = root / "session";
  std::mt19937 random(3);
  std::vector<std::string> sources;
  for (int i = 0; i < 3; ++i) {
    std::string bytes(static_cast<std::size_t>(megabytes) * 1024 * 1024, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    fs::path file = session.session_dir / ("photo" + std::to_string(i) + ".png");
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // resolver below looks at it.
    std::ofstream(file, std::ios::binary) << bytes;
    sources.push_back("@session/photo" + std::to_string(i) + ".png");
  }
  auto items = ostrel::tools::images::resolve_analyze_image_items(session, "auto", sources, "images.analyze");
  if (!items) throw std::runtime_error(items.error());
  std::vector<fs::path> staged;
  for (const auto& item : *items) staged.emplace_back(item.prepared_item.path_or_url);

  std::vector<double> ours, floor;
  std::size_t sink = 0;
  for (auto _ : state) {
    // All rounds run inside the one iteration registered below; taking turns lets a shift in
    // machine load touch both lists.
    for (long round = 0; round < rounds; ++round) {
      ours.push_back(timed([&] {
        auto batch = ostrel::tools::images::prepare_vision_batch(*items, false);
        if (!batch) throw std::runtime_error(batch.error());
        for (const auto& input : batch->inputs) sink += input.base64_data->size();
      }));
      floor.push_back(timed([&] {
        for (const auto& file : staged) {
          auto bytes = ostrel::infra::read_file_bytes(file);
          if (!bytes) throw std::runtime_error("read failed");
          sink += ostrel::infra::base64_encode(*bytes).size();
        }
      }));
    }
    // Manual time is given in seconds, which is what timed() returns. Only the batch's median goes
    // here; the floor appears in the counters.
    state.SetIterationTime(median(ours));
  }
  benchmark::DoNotOptimize(sink);
  state.counters["batch_ms"] = median(ours) * 1000;
  state.counters["floor_ms"] = median(floor) * 1000;
  state.counters["batch/floor"] = median(ours) / median(floor);
  fs::remove_all(root);
}

BENCHMARK(BM_InlineBatchOfThreeImages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
