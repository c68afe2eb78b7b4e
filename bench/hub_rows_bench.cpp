// The hub skill rows against their floor: a catalogue of 300 items, 60 of
// them installed as hub skills, and 1,000 user skills (40 named like
// catalogue items), in a temporary home. merge_snapshot is timed against one
// discover_all_skills plus one read_store of the same home, in turn; the
// counters are medians and `ratio` is ours over the floor. Goal: at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hub/hub_skill_manager.hpp"
#include "skills/skill_paths.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void skill(const fs::path& dir, const std::string& name) {
  ostrel::test::write_text(dir / "SKILL.md",
                           "---\nname: " + name + "\ndescription: The " + name + " skill for the bench\n---\nBody\n");
}

void BM_MergeAgainstDiscoveryAndStore(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path hub = home.user_data_root() / ".skills";
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  ostrel::hub::HubCatalogue catalogue;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "hub-skill-" + std::to_string(i);
    catalogue.push_back({.id = "id-" + std::to_string(i), .name = name,
                         .description = "The " + name + " skill from the hub", .source = "official",
                         .status = "published"});
    if (i < 60) {
      skill(hub / name, name);
      entries[name] = ostrel::test::hub_store_entry(name, hub / name, true, "id-" + std::to_string(i));
    }
  }
  ostrel::test::write_text(hub / ".state" / "hub_skills.json", ostrel::test::hub_store_text(entries));
  for (int i = 0; i < 1000; ++i) {
    const std::string name = i < 40 ? "hub-skill-" + std::to_string(100 + i) : "user-skill-" + std::to_string(i);
    skill(home.user_data_root() / "skills" / name, name);
  }
  auto manager = ostrel::hub::HubSkillManager::create();
  if (!manager) return state.SkipWithError(manager.error().c_str());
  std::vector<double> ours, floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto rows = ostrel::hub::merge_snapshot(*manager, catalogue);
    ours.push_back(elapsed_ms(start));
    if (rows.size() != 300) return state.SkipWithError("wrong row count");
    start = Clock::now();
    auto skills = ostrel::skills::SkillManager(ostrel::skills::SkillPaths::from_user_data_paths()).discover_all_skills();
    auto store = manager->read_store();
    floor.push_back(elapsed_ms(start));
    benchmark::DoNotOptimize(skills);
    benchmark::DoNotOptimize(store);
  }
  state.counters["merge_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
}

}  // namespace

BENCHMARK(BM_MergeAgainstDiscoveryAndStore)->Iterations(9)->Unit(benchmark::kMillisecond);
