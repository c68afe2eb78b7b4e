// Updating a user skill against plain copies of its folder. The skill:
// 1,000 files, 25 MiB (800 text references, 150 scripts, 50 binary assets),
// made once in a temporary home. One update: backup, "update" snapshot, one
// edit of a script, the checks, backup removal. Its anchor: two `cp -a` of
// the same folder and one `rm -rf`. Each iteration times both in turn, so
// load shifts hit both alike; the counters are medians and `ratio` is the
// update over the anchor. Goal: at most 1.5 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string bytes_of(std::mt19937& random, std::size_t size, bool text) {
  std::string data(size, '\0');
  for (char& c : data) c = text ? static_cast<char>('a' + random() % 26) : static_cast<char>(random());
  if (text) {
    for (std::size_t at = 60; at < size; at += 61) data[at] = '\n';
  }
  return data;
}

void write_skill(const fs::path& dir) {
  ostrel::test::write_text(dir / "SKILL.md", "---\nname: big\ndescription: A big skill\n---\nBody\n");
  std::mt19937 random(3);
  const std::size_t each = 25 * 1024 * 1024 / 1000;
  for (int i = 0; i < 800; ++i) {
    ostrel::test::write_text(dir / "references" / ("r" + std::to_string(i / 100)) / ("ref" + std::to_string(i) + ".md"),
                             bytes_of(random, each, true));
  }
  for (int i = 0; i < 149; ++i) {
    ostrel::test::write_text(dir / "scripts" / ("s" + std::to_string(i) + ".py"), bytes_of(random, each, true));
  }
  for (int i = 0; i < 50; ++i) {
    ostrel::test::write_text(dir / "assets" / ("a" + std::to_string(i) + ".bin"), bytes_of(random, each, false));
  }
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void BM_UpdateAgainstCopies(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  write_skill(skill);
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  const fs::path copies = home.path() / "copies";
  std::vector<double> ours;
  std::vector<double> theirs;
  int round = 0;
  for (auto _ : state) {
    ostrel::skills::SkillMutationRequest request{
        .edits = {{.path = "scripts/s0.py", .op = ostrel::skills::SkillEditOp::append,
                   .content = "# round " + std::to_string(++round) + "\n"}}};
    auto start = Clock::now();
    auto updated = skills->update_user_skill_with_progress("big", request, {});
    ours.push_back(elapsed_ms(start));
    if (!updated) return state.SkipWithError(updated.error().c_str());
    const std::string a = (copies / "a").string();
    const std::string b = (copies / "b").string();
    fs::create_directories(copies);
    start = Clock::now();
    if (run("cp -a '" + skill.string() + "' '" + a + "' && cp -a '" + skill.string() + "' '" + b + "' && rm -rf '" +
            a + "'") != 0) {
      return state.SkipWithError("cp failed");
    }
    theirs.push_back(elapsed_ms(start));
    fs::remove_all(copies);
  }
  state.counters["update_ms"] = median(ours);
  state.counters["copies_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

BENCHMARK(BM_UpdateAgainstCopies)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
