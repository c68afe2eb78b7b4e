// grep and find of the files tool against the system's `grep -r` and `find`
// on the same generated tree, in the same run. Each iteration times both; the
// counter `ratio` is ours divided by theirs (the goal is at most 1.5).
//
// Sizes come from the environment so a quick run stays quick:
//   OSTREL_BENCH_GREP_MB       text for grep in MB, 100 files of 10 KB per MB
//                              (default 20; the full case is 200 = 20,000 files)
//   OSTREL_BENCH_FIND_ENTRIES  entries for find (default 10000; full 100000)
// The tree is made once in a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/files/search/find_search.hpp"
#include "tools/files/search/grep_search.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-files-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// 100 files of about 10 KB per MB, 50 to a folder; about one line in 500 holds
// "needle_" and a number.
fs::path make_grep_tree(long megabytes) {
  fs::path root = make_temp_root();
  std::mt19937 random(7);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "report", "value", "table", "index", "error", "node"};
  long files = megabytes * 100;
  for (long f = 0; f < files; ++f) {
    fs::path folder = root / ("d" + std::to_string(f / 50));
    if (f % 50 == 0) fs::create_directories(folder);
    std::string text;
    while (text.size() < 10'000) {
      for (int w = 0; w < 10; ++w) {
        text += words[random() % 10];
        text += ' ';
      }
      if (random() % 500 == 0) text += "needle_" + std::to_string(random() % 1000);
      text += '\n';
    }
    std::ofstream(folder / ("f" + std::to_string(f) + ".txt"), std::ios::binary) << text;
  }
  return root;
}

// `entries` files and folders: folders of 20 files, nested three deep.
fs::path make_find_tree(long entries) {
  fs::path root = make_temp_root();
  long made = 0;
  for (long a = 0; made < entries; ++a) {
    for (long b = 0; b < 10 && made < entries; ++b) {
      fs::path folder = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
      fs::create_directories(folder);
      made += b == 0 ? 2 : 1;
      for (int f = 0; f < 20 && made < entries; ++f, ++made) {
        std::ofstream(folder / ("file" + std::to_string(f) + (f % 4 == 0 ? ".md" : ".txt")));
      }
    }
  }
  return root;
}

// Runs a program with its output thrown away and returns the seconds it took.
double run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Ours>
void compare(benchmark::State& state, Ours ours, const std::vector<std::string>& theirs) {
  ours();  // warm the page cache for both
  run_program(theirs);
  double ours_total = 0;
  double theirs_total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ours();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    ours_total += seconds;
    theirs_total += run_program(theirs);
  }
  state.counters["theirs_s"] = theirs_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours_total / theirs_total;
}

void BM_GrepAgainstGrepR(benchmark::State& state) {
  long megabytes = env_number("OSTREL_BENCH_GREP_MB", 20);
  fs::path root = make_grep_tree(megabytes);
  std::uint64_t total = 0;
  compare(
      state,
      [&] {
        auto result = ostrel::tools::fs_grep_with_offset(root, "needle_[0-9]+", true, 10, 10, 500, 0, root);
        if (!result) throw std::runtime_error(result.error());
        total = (*result)["total_matches"].get<std::uint64_t>();
      },
      {"grep", "-r", "-n", "-E", "needle_[0-9]+", root.string()});
  state.counters["megabytes"] = static_cast<double>(megabytes);
  state.counters["matches"] = static_cast<double>(total);
  fs::remove_all(root);
}

void BM_FindAgainstFind(benchmark::State& state) {
  long entries = env_number("OSTREL_BENCH_FIND_ENTRIES", 10'000);
  fs::path root = make_find_tree(entries);
  std::uint64_t count = 0;
  compare(
      state,
      [&] {
        auto result = ostrel::tools::fs_find(root, "*.md", true, 10);
        if (!result) throw std::runtime_error(result.error());
        count = (*result)["count"].get<std::uint64_t>();
      },
      {"find", root.string(), "-maxdepth", "10", "-name", "*.md"});
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["matches"] = static_cast<double>(count);
  fs::remove_all(root);
}

BENCHMARK(BM_GrepAgainstGrepR)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindAgainstFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
