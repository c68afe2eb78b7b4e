// Registering a large local image as a session image asset, against GNU
// `sha256sum` of the same file, in the same run. The first registration
// fingerprints the file and stages one copy into the session's `images`
// folder; a second registration of the unchanged file only fingerprints it
// (no write). Goal: the second registration within 1.2x `sha256sum`.
//
// Each iteration is one round that times every contender once, in turn, so
// load shifts hit all of them alike; the counters are medians over the rounds.
//
//   OSTREL_BENCH_IMAGE_MB  size of the image file in MB (default 200)
//   OSTREL_BENCH_ROUNDS    rounds (default 5)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "runtime/session_state.hpp"
#include "tools/images/image_assets.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-image-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_random_file(const fs::path& path, long megabytes) {
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary);
  for (long m = 0; m < megabytes; ++m) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void register_or_throw(ostrel::runtime::ToolSessionState& session, const fs::path& image) {
  auto asset = ostrel::tools::images::resolve_or_register_image_asset(session, image.string(), "local");
  if (!asset) throw std::runtime_error(asset.error());
}

void BM_RegisterLargeImage(benchmark::State& state) {
  long megabytes = env_number("OSTREL_BENCH_IMAGE_MB", 200);
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 5);
  fs::path root = make_temp_root();
  fs::path image = root / "scan.png";
  write_random_file(image, megabytes);

  std::vector<double> first, again, sha256sum;
  run_program({"sha256sum", image.string()});  // warms the page cache
  for (auto _ : state) {
    for (long round = 0; round < rounds; ++round) {
      // A fresh session each round, so the first registration stages a copy.
      ostrel::runtime::ToolSessionState session;
      session.session_dir = root / ("session-" + std::to_string(round));
      first.push_back(timed([&] { register_or_throw(session, image); }));
      again.push_back(timed([&] { register_or_throw(session, image); }));
      sha256sum.push_back(run_program({"sha256sum", image.string()}));
      fs::remove_all(session.session_dir);
    }
    state.SetIterationTime(median(again));
  }
  state.counters["first_ms"] = median(first) * 1000;
  state.counters["again_ms"] = median(again) * 1000;
  state.counters["sha256sum_ms"] = median(sha256sum) * 1000;
  state.counters["again/sha256sum"] = median(again) / median(sha256sum);
  fs::remove_all(root);
}

BENCHMARK(BM_RegisterLargeImage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
