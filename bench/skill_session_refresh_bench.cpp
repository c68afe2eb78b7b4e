// An update's session refresh with 500 open sessions, 100 of which hold the
// updated skill with a 50 KB cached SKILL.md: the skill's cached material
// dropped from every session in one walk under the session-map lock, then
// the current session stored. Goal: the refresh at most 5 ms with the lock
// taken once. `RefreshAcrossSessions` is the locked walk alone (the time the
// lock is held); `SessionRefreshPhase` adds the store of the current state.
// The caches are put back outside the timing before each round.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "chat/chat_manager.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "infra/config/environment.hpp"
#include "runtime/session_access.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr int kSessions = 500;
constexpr int kHolding = 100;

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-refresh-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    infra::set_environment_value("HOME", dir.string());
    for (int i = 0; i < kSessions; ++i) {
      runtime::SessionState state = runtime::get_session_state(*manager.sessions, id(i)).value();
      state.skills.loaded_skills = {"other"};
      state.skill_doc_cache["other"] = {std::nullopt, std::string(2000, 'o')};
      runtime::update_session_state(*manager.sessions, id(i), state);
    }
    refill();
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  static std::string id(int i) { return fmt::format("session-{:03}", i); }
  // Every fifth session holds the skill again.
  void refill() {
    runtime::for_each_live_session_state(*manager.sessions, [&](const std::string& session, runtime::SessionState& state) {
      if (std::stoi(session.substr(8)) % (kSessions / kHolding) != 0) return;
      state.skills.loaded_skills.insert("demo");
      state.skill_doc_cache["demo"] = {std::nullopt, doc};
    });
    current = runtime::find_session_state(*manager.sessions, id(0)).value();
  }

  fs::path dir;
  chat::ChatManager manager;
  std::string doc = std::string(50 * 1024, 'd');
  runtime::SessionState current;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_RefreshAcrossSessions(benchmark::State& state) {
  Fixture& f = fixture();
  std::uint32_t refreshed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.refill();
    state.ResumeTiming();
    refreshed = chat::refresh_skill_cache_across_sessions(f.manager, Fixture::id(0), f.current, "demo");
  }
  state.counters["refreshed_sessions"] = refreshed;
}
BENCHMARK(BM_RefreshAcrossSessions)->Unit(benchmark::kMillisecond);

void BM_SessionRefreshPhase(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.refill();
    state.ResumeTiming();
    chat::refresh_skill_cache_across_sessions(f.manager, Fixture::id(0), f.current, "demo");
    runtime::update_session_state(*f.manager.sessions, Fixture::id(0), f.current);
  }
}
BENCHMARK(BM_SessionRefreshPhase)->Unit(benchmark::kMillisecond);

}  // namespace
