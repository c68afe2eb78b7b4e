// The report tool's range question over an index of 5,000 sessions created
// across the last eight months. BuildEveryRangeSelection builds the daily,
// weekly, monthly and recent selections of the same entries, side by side
// with its floor LoadSessionsIndex, `load_sessions_index_or_rebuild` reading
// that index; goal: within 2x the floor.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/report/report_ranges.hpp"
#include "infra/clock.hpp"
#include "infra/config/environment.hpp"
#include "runtime/session_index.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr int kSessions = 5000;

// Owns a temporary home holding the written index. HOME and XDG_DATA_HOME must point into it
// before the index is persisted, and they stay set for the loads that follow.
class IndexHome {
 public:
  IndexHome() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    infra::set_environment_value("HOME", root_.string());
    infra::set_environment_value("XDG_DATA_HOME", (root_ / "data").string());
    const std::uint64_t now = infra::now_unix_millis();
    // 240 days of 86,400,000 ms are 20,736,000,000 ms, more than 32 bits hold, hence the ull
    // operands.
    const std::uint64_t span = 240ull * 86'400'000ull;
    std::vector<runtime::SessionIndexEntry> entries;
    for (int i = 0; i < kSessions; ++i) {
      runtime::SessionIndexEntry entry;
      entry.id = "session-" + std::to_string(i);
      entry.title = "Conversation about the quarterly figures, part " + std::to_string(i);
      // The step is 20,736,000,000 / 5,000 = 4,147,200 ms, about 69 minutes or 21 sessions a day.
      // Entry 0 lies a full span back and entry 4,999 one step before now, so no session is dated
      // in the future.
      entry.created_at = now - span + span / kSessions * static_cast<std::uint64_t>(i);
      entry.updated_at = entry.created_at + 1000;
      entry.message_count = 6;
      entries.push_back(std::move(entry));
    }
    runtime::sort_session_index_entries(entries);
    if (!runtime::persist_sessions_index(entries)) throw std::runtime_error("index not written");
    // Persisting and flushing must both succeed before a benchmark may read the index; a failure
    // throws out of the first home() call.
    if (!runtime::flush_sessions_index()) throw std::runtime_error("index not flushed");
  }
  ~IndexHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

// Built on the first call and shared by both benchmarks, so the index is written once and outside
// the timed loops.
IndexHome& home() {
  static IndexHome instance;
  return instance;
}

void LoadSessionsIndex(benchmark::State& state) {
  home();
  for (auto _ : state) {
    auto entries = runtime::load_sessions_index_or_rebuild();
    // The size is checked too, because a load that succeeds with fewer entries would time a
    // smaller job.
    if (!entries || entries->size() != kSessions) state.SkipWithError("index not read");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(LoadSessionsIndex)->Unit(benchmark::kMillisecond);

void BuildEveryRangeSelection(benchmark::State& state) {
  home();
  // Loaded once before the loop, so reading the index is not part of the selection time.
  const auto entries = runtime::load_sessions_index_or_rebuild();
  if (!entries) {
    state.SkipWithError("index not read");
    return;
  }
  std::size_t offered = 0;
  for (auto _ : state) {
    // One iteration covers all four types, so the reported time is their sum, to be held against a
    // single load.
    for (auto type : {chat::ReportType::daily, chat::ReportType::weekly, chat::ReportType::monthly,
                      chat::ReportType::recent}) {
      auto selection = chat::build_range_selection_for_language(type, *entries, "en");
      offered += selection.buckets.size();
      benchmark::DoNotOptimize(selection);
    }
  }
  // The total over all iterations is divided back to buckets per round of four: 1,000 buckets in
  // 100 iterations give 10.
  state.counters["buckets"] = static_cast<double>(offered) / static_cast<double>(state.iterations());
}
BENCHMARK(BuildEveryRangeSelection)->Unit(benchmark::kMillisecond);

}  // namespace
