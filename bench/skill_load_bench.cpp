// Loading a skill with 1,000 reference files (25 MiB) into a session: the
// first load, and the repeated load every run_script makes (SKILL.md from
// the session's cache, the resource inventory hashed afresh). Anchor:
// `sha256sum` over the same reference files, in the same rounds. Goal: the
// repeated load at most 1.5 times the anchor. Counters are medians over the
// rounds (seconds); `repeat_ratio` is the repeated load over sha256sum.
//
//   OSTREL_BENCH_REFERENCE_FILES  reference files (default 1000, 25 KiB each)
//   OSTREL_BENCH_ROUNDS           rounds (default 5)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "chat/skills/skill_load.hpp"
#include "runtime/session_access.hpp"
#include "bench_timing.hpp"

extern char** environ;

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fallback applies only when the variable is unset. Text that does not start with a number
// gives 0, and "12x" gives 12.
long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

// mkdtemp writes the chosen name over the X characters in place, so the pattern has to be a
// mutable string and holds the real path afterwards. The caller removes the folder.
fs::path make_temp(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Runs a program to its end and returns the wall time in seconds, process start included. The
// arguments are taken by value because argv points into their buffers, which must stay alive and
// unmoved until the spawn.
double run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child as its standard output, so printing the hashes to a terminal does not add
  // to the time. Standard error is left as it is.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number on failure, not -1, hence the test
  // against 0.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SkillLoad(benchmark::State& state) {
  const fs::path root = make_temp("ostrel-skill-load-bench");
  const fs::path skill = root / "skills" / "demo";
  fs::create_directories(skill / "references");
  std::ofstream(skill / "SKILL.md") << "---\nname: demo\ndescription: Bench skill\n---\n# Demo\n";
  const long files = env_number("OSTREL_BENCH_REFERENCE_FILES", 1000);
  std::vector<std::string> sha_args{"sha256sum"};
  std::string block(25 * 1024, 'r');
  for (long i = 0; i < files; ++i) {
    // At most 100 files share a folder: file 250 is written to references/part2/doc250.md.
    const fs::path folder = skill / "references" / ("part" + std::to_string(i / 100));
    fs::create_directories(folder);
    const fs::path file = folder / ("doc" + std::to_string(i) + ".md");
    // Only the first byte differs, cycling through the alphabet: file 0 starts with 'a', file 27
    // with 'b'. Files 26 apart have equal contents.
    block[0] = static_cast<char>('a' + i % 26);
    std::ofstream(file, std::ios::binary) << block;
    sha_args.push_back(file.string());
  }

  const ostrel::skills::SkillManager skills(ostrel::skills::SkillPaths{.user_skills_root = root / "skills"});
  ostrel::chat::ChatManager manager;
  const long rounds = env_number("OSTREL_BENCH_ROUNDS", 5);
  std::vector<double> first, repeated, anchor;
  // The outer loop runs once; the samples come from the inner one, 5 per series by default.
  for (auto _ : state) {
    for (long r = 0; r < rounds; ++r) {
      // A new session and folder each round keep the first load from finding what an earlier round
      // left in its session. The skill manager and chat manager are shared by all rounds.
      ostrel::runtime::SessionState session;
      session.id = "bench";
      session.session_dir = make_temp("ostrel-skill-load-session");
      auto start = Clock::now();
      auto loaded = ostrel::chat::load_skill_into_session(skills, manager, "bench", session, "demo");
      first.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (!loaded) throw std::runtime_error(loaded.error());
      start = Clock::now();
      // Must use the same session object as the load above, since that is what makes it a repeated
      // load.
      loaded = ostrel::chat::load_skill_into_session(skills, manager, "bench", session, "demo");
      repeated.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (!loaded) throw std::runtime_error(loaded.error());
      anchor.push_back(run_program(sha_args));
      // Removed after all three samples of the round, so the cleanup is not timed.
      fs::remove_all(session.session_dir);
    }
  }
  state.counters["first_load_s"] = median(first);
  state.counters["repeat_load_s"] = median(repeated);
  state.counters["sha256sum_s"] = median(anchor);
  state.counters["repeat_ratio"] = median(repeated) / median(anchor);
  fs::remove_all(root);
}

}  // namespace

// One iteration, because the function does its own rounds; the library's time therefore spans all
// of them, cleanup between rounds included.
BENCHMARK(BM_SkillLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
