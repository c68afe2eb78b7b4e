// The turn's evidence view and the source cards of each step.
//   Sequence: 40 tool results of 120 citation-ready units each (4800 units;
//     a third are patents, each patent number shared by two units, half of
//     them with a patent id), appended to the view one result at a time; after
//     each append the request-scoped source cards and 24 citation anchors are
//     built as the step messages build them. Goal: under 100 ms in all.
//   FortiethAppend: the last append of that sequence with its source cards
//     and anchors, the view of the first 39 results already built. Goal:
//     under 5 ms.
//   The Plain* forms do the same with the display cards recomputed from all
//   units by a linear search per unit and the patent index rebuilt after
//   every push (tests/support/evidence_reference.hpp); the property test
//   keeps the results of both forms equal.
//
// Figures (15 cores shared with other builds at load 15 to 28, RelWithDebInfo):
//   FastSequence 171 to 212 ms, FastFortiethAppend 9 to 11 ms;
//   PlainSequence 53.4 s, PlainFortiethAppend 4.0 s.
//   Both goals are missed on this loaded machine. What remains is copying:
//   each step's build copies the view's numbered sources (about 3200 cards in
//   the 40th step, a third of the time) and the anchors walk the cards until
//   24 tool results are seen (a quarter); the projection and the patent
//   index are no longer recomputed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "evidence/anchor_selection.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "support/evidence_reference.hpp"

namespace {

using namespace ostrel;

constexpr int kResults = 40;
constexpr int kUnitsPerResult = 120;
constexpr std::size_t kAnchors = 24;

std::vector<tools::ArtifactCitationUnit> result_units(int result) {
  std::vector<tools::ArtifactCitationUnit> units;
  const std::string ref = fmt::format("tr_r1_{}_call{}", result + 1, result);
  for (int i = 0; i < kUnitsPerResult; ++i) {
    tools::ArtifactCitationUnit unit{.artifact_ref = ref,
                                     .unit_id = fmt::format("cu_{:04}", i + 1),
                                     .locator = "result",
                                     .claim_preview = fmt::format("Finding {} of result {}: efficiency rose.", i, result),
                                     .confidence = 0.7F,
                                     .citation_ready = true,
                                     .artifact_source = "wire_result",
                                     .artifact_locator = "session://s1/tool_results/" + ref};
    const int n = result * kUnitsPerResult + i;
    if (i % 3 == 0) {
      const int number = 1000000 + (n / 3) % (kResults * kUnitsPerResult / 6);
      unit.source_type = "patent";
      unit.patent_number = fmt::format("US{}B2", number);
      if (result % 2 == 0) unit.patent_id = fmt::format("pid-{}", number);
      unit.source_id = unit.patent_id ? "patent:" + *unit.patent_id : "pn:" + *unit.patent_number;
      unit.source_title = fmt::format("Quillop patent US{}B2", number);
      unit.canonical_url_or_path = fmt::format("https://patents.example.net/patent/US{}B2", number);
      unit.canonical_url = unit.canonical_url_or_path;
      unit.locator = "search_result";
      unit.evidence_kind = "search_record";
    } else {
      unit.source_type = "web";
      unit.source_id = fmt::format("web:{:012x}", n);
      unit.source_title = fmt::format("Perovskite report {}", n);
      unit.canonical_url_or_path = fmt::format("https://news.example.org/article/{}", n);
      unit.evidence_kind = "web_result";
    }
    units.push_back(std::move(unit));
  }
  return units;
}

const std::vector<std::vector<tools::ArtifactCitationUnit>>& all_results() {
  static const auto results = [] {
    std::vector<std::vector<tools::ArtifactCitationUnit>> out;
    for (int r = 0; r < kResults; ++r) out.push_back(result_units(r));
    return out;
  }();
  return results;
}

std::size_t fast_step(evidence::EvidenceSessionView& view, const std::vector<tools::ArtifactCitationUnit>& units) {
  evidence::append_artifact_units_to_evidence_view(view, "r1", 1, units, {});
  const auto sources = evidence::build_request_scoped_source_cards(view.display_cards, &view);
  const auto anchors = evidence::build_balanced_citation_anchor_cards(sources.cards, kAnchors);
  benchmark::DoNotOptimize(anchors);
  return sources.cards.size();
}

std::size_t plain_step(evidence::EvidenceSessionView& view, const std::vector<tools::ArtifactCitationUnit>& units) {
  const std::string now = evidence::evidence_retrieved_at_now();
  view.citation_units.insert(view.citation_units.end(), units.begin(), units.end());
  view.display_cards = test::reference_display_cards(view.citation_units, now);
  const auto sources = test::reference_source_cards(view.display_cards, &view, now);
  const auto anchors = evidence::build_balanced_citation_anchor_cards(sources.cards, kAnchors);
  benchmark::DoNotOptimize(anchors);
  return sources.cards.size();
}

template <std::size_t (*Step)(evidence::EvidenceSessionView&, const std::vector<tools::ArtifactCitationUnit>&)>
void Sequence(benchmark::State& state) {
  const auto& results = all_results();
  std::size_t sources = 0;
  for (auto _ : state) {
    evidence::EvidenceSessionView view;
    for (const auto& units : results) sources = Step(view, units);
  }
  state.counters["sources"] = static_cast<double>(sources);
}

// The view of the first 39 results is built afresh for each run, untimed, so
// that its lists have the spare room a turn's growing view has.
template <std::size_t (*Step)(evidence::EvidenceSessionView&, const std::vector<tools::ArtifactCitationUnit>&)>
void FortiethAppend(benchmark::State& state) {
  const auto& results = all_results();
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<evidence::EvidenceSessionView>();
    for (int r = 0; r + 1 < kResults; ++r) Step(*view, results[r]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Step(*view, results.back()));
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}

void FastSequence(benchmark::State& state) { Sequence<fast_step>(state); }
void PlainSequence(benchmark::State& state) { Sequence<plain_step>(state); }
void FastFortiethAppend(benchmark::State& state) { FortiethAppend<fast_step>(state); }
void PlainFortiethAppend(benchmark::State& state) { FortiethAppend<plain_step>(state); }

BENCHMARK(FastSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(FastFortiethAppend)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(PlainSequence)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlainFortiethAppend)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
