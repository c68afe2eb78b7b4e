// The sidebar's skill list over 1,000 user skills and 200 live sessions that
// hold 20 loaded skills each. Each iteration times one `skill_list_impl` and,
// in turn, its floor: `SkillService::list` plus one plain walk of the 200
// sessions' loaded-skill sets per skill (copied out once beforehand, so the
// floor takes no lock). The counters are the medians and `ratio` is the list
// over the floor. Goals: at most 3 times the floor and at most 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_service.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void BM_SidebarSkillList(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path root = home.user_data_root();
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "user-" + std::to_string(i);
    ostrel::test::write_text(root / "skills" / name / "SKILL.md",
                             "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n");
  }
  auto service = ostrel::skills::SkillService::from_app();
  if (!service) return state.SkipWithError("no skill service");
  ostrel::chat::ChatManager manager;
  std::vector<std::set<std::string>> loaded_sets;
  for (int s = 0; s < 200; ++s) {
    ostrel::runtime::SessionState session;
    for (int k = 0; k < 20; ++k) session.skills.loaded_skills.insert("user-" + std::to_string((s * 7 + k * 50) % 1000));
    loaded_sets.push_back(session.skills.loaded_skills);
    ostrel::runtime::update_session_state(*manager.sessions, "s" + std::to_string(s), std::move(session));
  }
  const ostrel::skills::SkillListFilter everything{.query = std::nullopt, .include_inactive = true, .source = std::nullopt};
  std::vector<double> list_ms;
  std::vector<double> floor_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto listed = ostrel::chat::skill_list_impl(*service, manager);
    list_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!listed || listed->skills.size() != 1000) return state.SkipWithError("rows missing");
    start = Clock::now();
    auto items = service->list(everything);
    std::uint64_t hits = 0;
    for (const auto& item : *items)
      for (const auto& loaded : loaded_sets) hits += loaded.contains(item.name) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    floor_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["list_ms"] = median(list_ms);
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["ratio"] = median(list_ms) / median(floor_ms);
}

BENCHMARK(BM_SidebarSkillList)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
