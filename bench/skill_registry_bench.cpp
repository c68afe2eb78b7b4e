// Skill discovery against a plain walk of the same folders. The store: 1,000
// user skills (front matter and a manifest each), 20 system skills with
// manifests and a hub store of 50 entries, made once in a temporary home.
// Each iteration times one discovery and one plain walk (list the system,
// hub and user folders, check each SKILL.md), in turn, so load shifts hit
// both alike; the counters are their medians and `ratio` is discovery over
// the walk. Goals: at most 20 ms a discovery, at most 2.5 times the walk.
//
// The skills tool's `list` over the same store (a discovery, then the
// manifest and identity of every row) against a plain read of the 2,000
// files it reads (each user skill's SKILL.md and manifest), in turn. Goals:
// at most 150 ms on a warm cache and at most 3 times the plain read.
//
// The skill service over the same store: `invalidate` (a full rescan)
// against the same plain read, goals at most 150 ms and at most 4 times;
// `list` without a query at most 1 ms and `resolve_exact` by alias at most
// 20 µs, both from the cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"
#include "skills/skills_list.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_skill(const fs::path& dir, const std::string& name) {
  ostrel::test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n");
  ostrel::test::write_text(dir / "skill.manifest.json", "{\"name\": \"" + name + "\", \"version\": \"1.0\"}");
}

std::size_t plain_walk(const std::vector<fs::path>& roots) {
  std::size_t found = 0;
  for (const auto& root : roots) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && fs::is_regular_file(it->path() / "SKILL.md", ec)) ++found;
    }
  }
  return found;
}

void BM_DiscoverAllSkills(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path root = home.user_data_root();
  for (int i = 0; i < 1000; ++i) write_skill(root / "skills" / ("user-" + std::to_string(i)), "user-" + std::to_string(i));
  for (int i = 0; i < 20; ++i) write_skill(root / ".system_skills" / ("sys-" + std::to_string(i)), "sys-" + std::to_string(i));
  std::string entries;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "hub-" + std::to_string(i);
    write_skill(root / ".skills" / name, name);
    entries += (i ? ", " : "") + ("\"" + name + "\": {\"name\": \"" + name + "\", \"install_dir\": \"" +
                                  (root / ".skills" / name).string() + "\", \"enabled\": true}");
  }
  ostrel::test::write_text(root / ".skills" / ".state" / "hub_skills.json", "{\"entries\": {" + entries + "}}");
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) {
    state.SkipWithError("no skill manager");
    return;
  }
  const std::vector<fs::path> roots{root / ".system_skills", root / ".skills", root / "skills"};
  benchmark::DoNotOptimize(skills->discover_all_skills());  // warm the cache
  std::vector<double> discovery_ms;
  std::vector<double> walk_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto found = skills->discover_all_skills();
    discovery_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(found);
    start = Clock::now();
    benchmark::DoNotOptimize(plain_walk(roots));
    walk_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["discovery_ms"] = median(discovery_ms);
  state.counters["walk_ms"] = median(walk_ms);
  state.counters["ratio"] = median(discovery_ms) / median(walk_ms);
}

BENCHMARK(BM_DiscoverAllSkills)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_SkillsToolList(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path root = home.user_data_root();
  std::vector<fs::path> files;
  for (int i = 0; i < 1000; ++i) {
    const fs::path dir = root / "skills" / ("user-" + std::to_string(i));
    write_skill(dir, "user-" + std::to_string(i));
    files.push_back(dir / "SKILL.md");
    files.push_back(dir / "skill.manifest.json");
  }
  auto skills = ostrel::skills::SkillManager::create();
  if (!skills) return state.SkipWithError("no skill manager");
  const ostrel::runtime::SessionSkillState session;
  auto list = [&] {
    return ostrel::skills::build_skills_list_payload(
        *skills, ostrel::skills::filter_user_visible_skills(skills->discover_all_skills()), session);
  };
  benchmark::DoNotOptimize(list());  // warm the cache
  std::vector<double> list_ms;
  std::vector<double> read_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto payload = list();
    list_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (payload["skills"].size() != 1000) return state.SkipWithError("rows missing");
    start = Clock::now();
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += ostrel::infra::read_file_bytes(file).value_or("").size();
    benchmark::DoNotOptimize(bytes);
    read_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["list_ms"] = median(list_ms);
  state.counters["read_ms"] = median(read_ms);
  state.counters["ratio"] = median(list_ms) / median(read_ms);
}

BENCHMARK(BM_SkillsToolList)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_SkillServiceCache(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path root = home.user_data_root();
  std::vector<fs::path> files;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "user-" + std::to_string(i);
    const fs::path dir = root / "skills" / name;
    ostrel::test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n");
    ostrel::test::write_text(dir / "skill.manifest.json", "{\"alias\": \"alias-" + std::to_string(i) + "\"}");
    files.push_back(dir / "SKILL.md");
    files.push_back(dir / "skill.manifest.json");
  }
  auto service = ostrel::skills::SkillService::from_app();
  if (!service) return state.SkipWithError("no skill service");
  std::vector<double> invalidate_ms;
  std::vector<double> read_ms;
  std::vector<double> list_ms;
  std::vector<double> resolve_us;
  for (auto _ : state) {
    auto start = Clock::now();
    (void)service->invalidate();
    invalidate_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += ostrel::infra::read_file_bytes(file).value_or("").size();
    benchmark::DoNotOptimize(bytes);
    read_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    auto listed = service->list({.query = std::nullopt, .include_inactive = true, .source = std::nullopt});
    list_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!listed || listed->size() != 1000) return state.SkipWithError("list incomplete");
    start = Clock::now();
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(service->resolve_exact("alias-" + std::to_string(i * 9)));
    resolve_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 100);
  }
  state.counters["invalidate_ms"] = median(invalidate_ms);
  state.counters["read_ms"] = median(read_ms);
  state.counters["invalidate_ratio"] = median(invalidate_ms) / median(read_ms);
  state.counters["list_ms"] = median(list_ms);
  state.counters["resolve_alias_us"] = median(resolve_us);
}

BENCHMARK(BM_SkillServiceCache)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
