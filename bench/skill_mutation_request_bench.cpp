// Building a skill mutation request whose SKILL.md names five scripts that no
// patch supplies, with no request id known, so the whole session folder is
// searched for them: 20,000 files in 200 folders. Anchor: `find <session>
// -type f` over the same tree, timed in the same rounds. Goal: the build
// under 100 ms. Counters are medians over the rounds (seconds); `ratio` is
// ours over find's.
//
//   OSTREL_BENCH_SESSION_FILES  files in the session folder (default 20000)
//   OSTREL_BENCH_ROUNDS         rounds (default 7)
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
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/skills/skill_mutation_request.hpp"
#include "runtime/path_handles.hpp"
#include "bench_timing.hpp"

extern char** environ;

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// 200 folders of equal share; five of them hold one of the named scripts.
fs::path make_session(long files) {
  std::string pattern = (fs::temp_directory_path() / "ostrel-skill-request-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  const long per_folder = std::max(1L, files / 200);
  for (long f = 0; f < files; ++f) {
    const fs::path folder = root / ("d" + std::to_string(f / per_folder));
    if (f % per_folder == 0) fs::create_directories(folder);
    write_file(folder / ("f" + std::to_string(f) + ".txt"), "x");
  }
  for (int s = 0; s < 5; ++s) {
    const fs::path scripts = root / ("d" + std::to_string(s * 37)) / "work" / "scripts";
    fs::create_directories(scripts);
    write_file(scripts / ("step" + std::to_string(s) + ".py"), "print(" + std::to_string(s) + ")");
  }
  return root;
}

double run_find(const fs::path& root) {
  std::vector<std::string> args{"find", root.string(), "-type", "f"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start find");
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReferencedFileFill(benchmark::State& state) {
  const fs::path root = make_session(env_number("OSTREL_BENCH_SESSION_FILES", 20000));
  ostrel::runtime::SessionState session;
  session.session_dir = root;
  ostrel::runtime::sync_session_path_handles(session);
  std::string doc = "---\nname: demo\ndescription: Demo\n---\n# Demo\n";
  for (int s = 0; s < 5; ++s) doc += "- Run scripts/step" + std::to_string(s) + ".py for step " + std::to_string(s) + "\n";
  const ostrel::chat::SkillMutationInputs inputs{.skill_md = doc};

  const long rounds = env_number("OSTREL_BENCH_ROUNDS", 7);
  std::vector<double> ours, find;
  std::size_t filled = 0;
  for (auto _ : state) {
    for (long r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      auto built = ostrel::chat::build_skill_mutation_request_from_inputs(session, std::nullopt, inputs);
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (!built) throw std::runtime_error(built.error());
      filled = built->request.files.size();
      find.push_back(run_find(root));
    }
  }
  state.counters["build_s"] = median(ours);
  state.counters["find_s"] = median(find);
  state.counters["ratio"] = median(ours) / median(find);
  state.counters["scripts_filled"] = static_cast<double>(filled);
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(BM_ReferencedFileFill)->Iterations(1)->Unit(benchmark::kMillisecond);
