// The working-set analyses of one agent step.
//   Step: 40 search records of 100 prompt-view rows each (500-character
//     abstracts, IPC arrays, dates, countries; about 2.7 MB as compact JSON):
//     the search result view is built and degraded to 48 000 characters, and
//     every record is profiled (partition keys across the records, then each
//     record's field profile). Goal: under 60 ms per step, and within 3x of
//     CompactDumpOnce, one compact dump of the same rows.
//   PackStep: the whole working-set pack of that step: the view, the coverage
//     snapshot (identities, sums, every record's run snapshot and field
//     profile), the readiness snapshot and the pack's JSON value. Goal: under
//     100 ms per step. ViewBuiltAndDegraded, CoverageSnapshot and
//     ReadinessSnapshot time its parts alone.
//
// Figures (15 cores shared with other builds at load 26, RelWithDebInfo):
//   Step 45.9 ms against CompactDumpOnce 21.3 ms (2.15x) on 2.76 MB of rows:
//   building the view (copying the rows) about 13 ms, degrading it about
//   11 ms, the profiles about 22 ms. The ladder stops counting a level's
//   characters at the first row past the budget; measuring every level in
//   full made the step 117 ms against a 26.8 ms dump (4.4x, load 50).
// Pack figures (the same machine at load 11 to 18, medians of 5):
//   PackStep 50 to 53 ms: the view 19.5 to 22 ms, the coverage snapshot 27 to
//   29 ms (its field profiles nearly all of it), the readiness snapshot 1.2
//   to 2 ms; before the snapshots existed the pack cost the view alone. The
//   readiness snapshot checks each run's filter alignment without building
//   the field profile's dimensions, which would cost it about 22 ms more.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "context_packs/working_set/search_coverage.hpp"
#include "context_packs/working_set/search_field_profile.hpp"
#include "context_packs/working_set/search_information_gain.hpp"
#include "context_packs/working_set/search_result_records.hpp"
#include "context_packs/working_set/search_result_view.hpp"
#include "context_packs/working_set/working_set_pack.hpp"
#include "infra/text/json.hpp"

namespace {

using namespace ostrel;
using infra::Json;

constexpr int kRecords = 40;
constexpr int kRowsPerRecord = 100;
constexpr std::uint64_t kViewBudget = 48000;

std::vector<Json> search_records() {
  static const char* const countries[] = {"US", "CN", "EP", "JP", "KR"};
  static const char* const classes[] = {"H01M 10/0562", "H01M 4/62", "C01B 25/14", "G06F 17/30", "H01B 1/10"};
  std::vector<Json> records;
  for (int r = 0; r < kRecords; ++r) {
    Json rows = Json::array();
    for (int i = 0; i < kRowsPerRecord; ++i) {
      const int n = r * kRowsPerRecord + i;
      std::string abstract;
      while (abstract.size() < 500) abstract += fmt::format("sulfide solid electrolyte layer {} with lithium ", n);
      abstract.resize(500);
      rows.push_back({{"patent_number", fmt::format("EP{}A1", 3000000 + n)},
                      {"title", fmt::format("Sulfide electrolyte cell {}", n)},
                      {"abstract", abstract},
                      {"ipc", {classes[n % 5], classes[(n + 2) % 5]}},
                      {"publication_date", fmt::format("20{:02}-0{}-1{}", 15 + n % 9, 1 + n % 9, n % 10)},
                      {"country", countries[n % 5]},
                      {"assignees", {fmt::format("Acme {}", n % 17)}}});
    }
    records.push_back({{"tool_call_id", fmt::format("call_{}", r)},
                       {"tool_name", "mcp_patents__semantic_search"},
                       {"query", "sulfide solid electrolyte"},
                       {"returned_count", kRowsPerRecord},
                       {"matched_total", 1200},
                       {"filters", {{"jurisdiction", countries[r % 5]}, {"date_from", "2016-01-01"}}},
                       {"artifact_ref", fmt::format("@tool:call_{}", r)},
                       {"exact_read_plan", {{"artifact_ref", fmt::format("@tool:call_{}", r)}, {"json_pointer", "/results"}}},
                       {"prompt_view", {{"rows", std::move(rows)}}}});
  }
  return records;
}

const std::vector<Json>& records() {
  static const std::vector<Json> built = search_records();
  return built;
}

void Step(benchmark::State& state) {
  const std::vector<Json>& all = records();
  for (auto _ : state) {
    auto view = context_packs::build_working_set_search_result_view(all);
    view->degrade_to_char_budget(kViewBudget);
    const std::set<std::string> keys = context_packs::search_partition_filter_keys(all);
    std::size_t dimensions = 0;
    for (const Json& record : all) {
      const auto rows = context_packs::search_result_rows(record);
      dimensions += context_packs::build_search_field_profile(record, rows.rows, keys).dimensions.size();
    }
    benchmark::DoNotOptimize(dimensions);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(Step)->Unit(benchmark::kMillisecond);

// What the step builds of the pack before it is placed: the view (built and
// degraded), both snapshots and the pack's JSON value.
void PackStep(benchmark::State& state) {
  const std::vector<Json>& all = records();
  for (auto _ : state) {
    auto view = context_packs::build_working_set_search_result_view(all);
    view->degrade_to_char_budget(kViewBudget);
    const context_packs::WorkingSetPayload payload{.search = context_packs::build_working_set_search_evidence(all, view)};
    benchmark::DoNotOptimize(context_packs::working_set_payload_json(payload));
  }
}
BENCHMARK(PackStep)->Unit(benchmark::kMillisecond);

// The shares of the pack step.
void ViewBuiltAndDegraded(benchmark::State& state) {
  const std::vector<Json>& all = records();
  for (auto _ : state) {
    auto view = context_packs::build_working_set_search_result_view(all);
    view->degrade_to_char_budget(kViewBudget);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(ViewBuiltAndDegraded)->Unit(benchmark::kMillisecond);

void CoverageSnapshot(benchmark::State& state) {
  const std::vector<Json>& all = records();
  auto view = context_packs::build_working_set_search_result_view(all);
  view->degrade_to_char_budget(kViewBudget);
  for (auto _ : state) benchmark::DoNotOptimize(context_packs::build_working_set_search_coverage_snapshot_with_view_pack(all, view));
}
BENCHMARK(CoverageSnapshot)->Unit(benchmark::kMillisecond);

void ReadinessSnapshot(benchmark::State& state) {
  const std::vector<Json>& all = records();
  for (auto _ : state) benchmark::DoNotOptimize(context_packs::build_working_set_search_information_gain_snapshot(all));
}
BENCHMARK(ReadinessSnapshot)->Unit(benchmark::kMillisecond);

void CompactDumpOnce(benchmark::State& state) {
  Json rows = Json::array();
  for (const Json& record : records()) rows.push_back(record["prompt_view"]["rows"]);
  state.counters["bytes"] = static_cast<double>(infra::json_dump(rows).size());
  for (auto _ : state) benchmark::DoNotOptimize(infra::json_dump(rows));
}
BENCHMARK(CompactDumpOnce)->Unit(benchmark::kMillisecond);

}  // namespace
