// The final response pipeline on one long answer: 400 lines (about 30,000
// characters) citing 150 markers, a patent table of 60 rows and 60 patent
// links, against 200 source cards (80 patents, 120 web pages) and 10 metric
// units with the traceability section asked for.
//   Pipeline: the whole pipeline.
//   Contract, StatisticFilter, Traceability: single stages, for their share
//   (the patent stages have their own bench).
//
// Figures (15 cores shared with other builds at load 9 to 11, unoptimised
// default build, 32,500 characters): Pipeline 6.3 to 9.3 ms; Contract 1.3 ms,
// StatisticFilter 0.33 to 0.50 ms, Traceability 0.013 to 0.025 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "evidence/answer_sections.hpp"
#include "evidence/citation_contract.hpp"
#include "evidence/final_answer_texts.hpp"
#include "evidence/final_response_pipeline.hpp"

namespace {

using namespace ostrel;

constexpr int kPatents = 80;
// Cards 0 to 79 are patents and 80 to 199 are web pages, so this must stay above kPatents for
// there to be web cards.
constexpr int kCards = 200;

// Gives the same number for the same index, which is what lets the answer and the cards name the
// same patent. Index 0 gives US1000000B2, index 1 US1007919B2 and index 79 US1625601B2, so the
// numbers in use are distinct and seven digits long.
std::string patent_number(int i) { return fmt::format("US{}B2", 1000000 + i * 7919); }

// Card i has the id S(i + 1): patents are S1 to S80 and web pages S81 to S200. bench_answer builds
// its markers on this numbering, so a change here must be made there too.
std::vector<evidence::EvidenceCard> bench_cards() {
  std::vector<evidence::EvidenceCard> cards;
  for (int i = 0; i < kPatents; ++i)
    cards.push_back({.id = fmt::format("S{}", i + 1), .claim = "A hinge " + std::to_string(i), .source_type = "patent",
                     .source_id = "pn:" + patent_number(i), .source_title = "Patent " + patent_number(i),
                     .url_or_path = fmt::format("https://patents.example.net/{}", patent_number(i)),
                     .locator = "search_result", .patent_number = patent_number(i), .evidence_kind = "search_record"});
  for (int i = kPatents; i < kCards; ++i)
    cards.push_back({.id = fmt::format("S{}", i + 1), .claim = "Finding " + std::to_string(i), .source_type = "web",
                     .source_id = fmt::format("web:{:012}", i), .source_title = fmt::format("Page {}", i),
                     .url_or_path = fmt::format("https://news.example.org/{}", i), .locator = "result"});
  return cards;
}

std::string bench_answer() {
  std::string answer = "## Findings\n\n";
  int marker = 0;
  // Counts 1 to 150 and then starts again at 1. The counter is shared by both loops that use it:
  // the first takes 224 markers and ends on S74, and the closing remarks go on from S75 to S130.
  // S1 to S150 are thus all cited, and S151 to S200 never are.
  const auto next_marker = [&] { return marker++ % 150 + 1; };
  for (int line = 0; line < 280; ++line) {
    const int p = line % kPatents;
    if (line % 5 == 0 && line / 5 < 60)
      answer += fmt::format("- [{}](https://old.example/{}) describes the latch in detail [S{}].\n", patent_number(p), p,
                            p + 1);
    else
      answer += fmt::format("The measured efficiency of design {} improved across the reported field "
                            "tests, which matters below [S{}].\n",
                            line, next_marker());
  }
  // The leading newline leaves a blank line between the prose and the table header.
  answer += "\n| Patent Number | Title |\n| --- | --- |\n";
  // Row and marker stay in step, so each row cites the card of the patent it names: row 0 holds
  // US1000000B2 with S1, row 59 ends at S60.
  for (int row = 0; row < 60; ++row) answer += fmt::format("| {} [S{}] | Title {} |\n", patent_number(row), row + 1, row);
  for (int line = 0; line < 56; ++line) answer += fmt::format("Closing remark {} on the results [S{}].\n", line, next_marker());
  return answer;
}

// Eight search summaries with a query each, their matched totals running from 100 to 107, and two
// overlap units that carry counts and an estimate but no query.
std::vector<tools::ArtifactMetricUnit> bench_metric_units() {
  std::vector<tools::ArtifactMetricUnit> units;
  for (int i = 0; i < 8; ++i)
    units.push_back({.metric_kind = tools::MetricUnitKind::search_summary, .tool_name = "web_search",
                     .query = fmt::format("query {}", i),
                     .metrics = {{"matched_total", 100 + i}, {"returned_count", 10}, {"total_available", 900}}});
  for (int i = 0; i < 2; ++i)
    units.push_back({.metric_kind = tools::MetricUnitKind::search_overlap, .tool_name = "patent_search",
                     .metrics = {{"n_k", 40}, {"n_s", 30}, {"n_ks", 12}, {"chapman_estimate", 99.4}}});
  return units;
}

// Each benchmark builds its own set before its loop, so generating the text and cards is not
// timed. The members without an initialiser stay at their defaults: no output paths, default
// signals and a fresh session.
struct Inputs {
  std::vector<evidence::EvidenceCard> cards = bench_cards();
  std::string answer = bench_answer();
  evidence::EvidenceSessionView view{.metric_units = bench_metric_units()};
  std::vector<std::string> summaries = {"web_search: 10 results", "patent_search: 80 results"};
  std::vector<std::string> outputs;
  context_packs::TurnRuntimeSignals signals;
  runtime::SessionState session;
};

// The session goes in by pointer and is the same object for all iterations of a run, so anything
// the pipeline stores in it is still there for the next iteration. The answer and cards also come
// from the one Inputs object, which has to outlive the loop.
void Pipeline(benchmark::State& state) {
  Inputs in;
  for (auto _ : state)
    benchmark::DoNotOptimize(evidence::prepare_final_response_text_with_provenance_and_diagnostics(
        {.request_id = "r1", .session_id = "s1", .step = 3, .final_text = in.answer,
         .tool_summary_lines = in.summaries, .output_paths = in.outputs, .evidence_cards = in.cards,
         .evidence_view = in.view, .evidence_mode = "balanced", .search_metrics_visibility = "user_appendix",
         .reply_language = "en", .runtime_signals = in.signals, .session_state = &in.session}));
  // Counts bytes, which equals characters here because the generated answer is plain ASCII.
  state.counters["chars"] = static_cast<double>(in.answer.size());
}
BENCHMARK(Pipeline)->Unit(benchmark::kMicrosecond);

// Like the other single stages, this works on the raw generated answer, not on text that earlier
// pipeline stages have already changed. Its time therefore shows the stage's rough share and not
// an exact part of the Pipeline figure.
void Contract(benchmark::State& state) {
  Inputs in;
  for (auto _ : state)
    benchmark::DoNotOptimize(evidence::enforce_citation_contract_with_provenance_and_verification_risk(
        in.answer, in.summaries, 0, in.cards, "balanced", context_packs::SignalLevel::low, false, "en"));
}
BENCHMARK(Contract)->Unit(benchmark::kMicrosecond);

void StatisticFilter(benchmark::State& state) {
  Inputs in;
  for (auto _ : state) benchmark::DoNotOptimize(evidence::filter_search_statistic_claims(in.answer));
}
BENCHMARK(StatisticFilter)->Unit(benchmark::kMicrosecond);

// Uses the same "user_appendix" setting and metric units as Pipeline, so both ask for the same
// section.
void Traceability(benchmark::State& state) {
  Inputs in;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        evidence::append_search_traceability_section(in.answer, "user_appendix", in.view.metric_units, "en"));
}
BENCHMARK(Traceability)->Unit(benchmark::kMicrosecond);

}  // namespace
