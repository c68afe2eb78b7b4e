// grep and find of the files tool against GNU `grep -r` and `find`, ripgrep
// and fd, on the same generated trees, in the same run. Each iteration is one
// round that times every contender once, in turn, so load shifts hit all of
// them alike; the counters are medians over the rounds. `*_ratio` counters are
// ours divided by theirs. Goals: grep on one thread at most 1.2x `grep -r`,
// grep with its default threads at most 1.5x ripgrep with its default threads,
// find at most 1.0x `find`.
//
// Ours on one thread is ours with the process pinned to one CPU (the search
// takes one thread per CPU it may run on); the other programs run unpinned.
// Contenders that are not installed (rg, fdfind) are left out. grep is timed
// with a pattern that holds a literal and with an alternation ("_alt") that
// holds none.
//
// Sizes come from the environment so a quick run stays quick:
//   OSTREL_BENCH_GREP_MB       text for grep in MB, 100 files of 10 KB per MB
//                              (default 20; the full case is 200 = 20,000 files)
//   OSTREL_BENCH_FIND_ENTRIES  entries for find (default 10000; full 100000)
//   OSTREL_BENCH_ROUNDS        rounds (default 5)
// The trees are made once in a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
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
#include <map>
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

bool installed(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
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

double timed(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `work` with this process allowed on one CPU only, then restores the old set.
double timed_on_one_cpu(const std::function<void()>& work) {
  cpu_set_t all;
  CPU_ZERO(&all);
  if (::sched_getaffinity(0, sizeof all, &all) != 0) throw std::runtime_error("sched_getaffinity failed");
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ::sched_setaffinity(0, sizeof one, &one);
  double seconds = timed(work);
  ::sched_setaffinity(0, sizeof all, &all);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Contender {
  std::string name;
  std::function<double()> run;  // one timed run, in seconds
};

// Warms the page cache, then times every contender once per round, in turn.
void compare_in_rounds(benchmark::State& state, const std::vector<Contender>& contenders) {
  for (const auto& contender : contenders) contender.run();
  long rounds = env_number("OSTREL_BENCH_ROUNDS", 5);
  std::map<std::string, std::vector<double>> seconds;
  for (auto _ : state) {
    for (long round = 0; round < rounds; ++round) {
      for (const auto& contender : contenders) seconds[contender.name].push_back(contender.run());
    }
    state.SetIterationTime(median(seconds[contenders.front().name]));
  }
  for (const auto& [name, values] : seconds) state.counters[name + "_ms"] = median(values) * 1000;
}

void add_ratio(benchmark::State& state, const std::string& ours, const std::string& theirs) {
  auto a = state.counters.find(ours + "_ms");
  auto b = state.counters.find(theirs + "_ms");
  if (a != state.counters.end() && b != state.counters.end()) {
    state.counters[ours + "/" + theirs] = a->second.value / b->second.value;
  }
}

void BM_Grep(benchmark::State& state) {
  long megabytes = env_number("OSTREL_BENCH_GREP_MB", 20);
  fs::path root = make_grep_tree(megabytes);
  // The first pattern holds a literal to scan for; the alternation holds none.
  const std::string pattern = "needle_[0-9]+";
  const std::string alternation = "needle_1|needle_2";
  std::map<std::string, std::uint64_t> totals;
  auto ours = [&](const std::string& searched) {
    return [&, searched] {
      auto result = ostrel::tools::fs_grep_with_offset(root, searched, true, 10, 10, 500, 0, root);
      if (!result) throw std::runtime_error(result.error());
      totals[searched] = (*result)["total_matches"].get<std::uint64_t>();
    };
  };
  std::vector<Contender> contenders;
  for (const auto& [suffix, searched] : {std::pair{std::string(), pattern}, std::pair{std::string("_alt"), alternation}}) {
    contenders.push_back({"ours" + suffix, [run = ours(searched)] { return timed(run); }});
    contenders.push_back({"ours" + suffix + "_1cpu", [run = ours(searched)] { return timed_on_one_cpu(run); }});
    contenders.push_back({"grep" + suffix, [&, searched] {
                            return run_program({"grep", "-r", "-n", "-E", searched, root.string()});
                          }});
    if (installed("rg")) {
      contenders.push_back({"rg" + suffix, [&, searched] {
                              return run_program({"rg", "-n", "-uuu", searched, root.string()});
                            }});
    }
  }
  compare_in_rounds(state, contenders);
  for (std::string suffix : {"", "_alt"}) {
    add_ratio(state, "ours" + suffix + "_1cpu", "grep" + suffix);
    add_ratio(state, "ours" + suffix, "rg" + suffix);
  }
  state.counters["megabytes"] = static_cast<double>(megabytes);
  state.counters["matches"] = static_cast<double>(totals[pattern]);
  state.counters["matches_alt"] = static_cast<double>(totals[alternation]);
  fs::remove_all(root);
}

void BM_Find(benchmark::State& state) {
  long entries = env_number("OSTREL_BENCH_FIND_ENTRIES", 10'000);
  fs::path root = make_find_tree(entries);
  std::uint64_t count = 0;
  auto ours = [&] {
    auto result = ostrel::tools::fs_find(root, "*.md", true, 10);
    if (!result) throw std::runtime_error(result.error());
    count = (*result)["count"].get<std::uint64_t>();
  };
  std::vector<Contender> contenders{
      {"ours", [&] { return timed(ours); }},
      {"ours_1cpu", [&] { return timed_on_one_cpu(ours); }},
      {"find", [&] { return run_program({"find", root.string(), "-maxdepth", "10", "-name", "*.md"}); }},
  };
  if (installed("fdfind")) {
    contenders.push_back({"fd", [&] {
                            return run_program({"fdfind", "-u", "-d", "10", "-g", "*.md", root.string()});
                          }});
  }
  compare_in_rounds(state, contenders);
  add_ratio(state, "ours", "find");
  add_ratio(state, "ours_1cpu", "find");
  add_ratio(state, "ours", "fd");
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["matches"] = static_cast<double>(count);
  fs::remove_all(root);
}

BENCHMARK(BM_Grep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Find)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
