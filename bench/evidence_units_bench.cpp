// Evidence from tool results.
//   FilesReadCall: the cards of one read-like `files` call (a "cat" of a
//     downloaded patent) in a session holding 50 search bundles of 100 rows
//     each (about 1.7 MB of results.ndjson); the bundle address index is
//     rebuilt from disk on every call. Goal: under 40 ms per call, and within
//     1.5x of ParseBundleRowsOnce, which reads and parses the same rows once
//     with the same JSON reader.
//   PatentSearchUnits: the citation and metric units of a 300-item patent
//     search result (QUILLOP_EVIDENCE_MAX_PER_SEARCH=300). Goal: under 2 ms.
//
// Figures (15 cores shared with other builds at load 4-5, RelWithDebInfo,
// medians of 5 repetitions):
//   FilesReadCall 37.8 ms against ParseBundleRowsOnce 30.4 ms (1.24x). The
//     index keeps only the keys the call's documents can be looked up by; with
//     every key kept (20 000 entries built and freed per call) it was 49.8 ms
//     against 27.7 ms (1.8x). Parsing the rows is over half of what remains.
//   PatentSearchUnits 2.7 ms: the result summary (about 1.6 ms, it copies the
//     result) and the fetch-result test (about 0.5 ms) of the tool-result
//     areas take most of it; the cards, units and numeric walk about 0.6 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "evidence/citation_units.hpp"
#include "evidence/metric_units.hpp"
#include "evidence/tool_result_cards.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using infra::Json;

constexpr int kBundles = 50;
constexpr int kRowsPerBundle = 100;

struct BundledSession {
  test::TempHome home;
  runtime::SessionState session;
  std::vector<fs::path> row_files;
  std::size_t bytes = 0;

  BundledSession() {
    home.set_env("QUILLOP_EVIDENCE_MAX_PER_SEARCH", "300");
    session.id = "bench";
    session.session_dir = test::make_temp_dir("ostrel-evidence-bench-");
    for (int b = 0; b < kBundles; ++b) {
      std::string rows;
      for (int r = 0; r < kRowsPerBundle; ++r) {
        const int n = b * kRowsPerBundle + r;
        rows += Json{{"url", fmt::format("https://patents.example.net/patent/CN{}A", 1000000 + n)},
                     {"source", "patent"},
                     {"patent_id", fmt::format("pid-{:06}", n)},
                     {"patent_number", fmt::format("CN{}A", 1000000 + n)},
                     {"title", fmt::format("Method and apparatus for stacking perovskite cells, variant {}", n)},
                     {"snippet", "A tandem photovoltaic device comprising a perovskite top cell and a silicon "
                                 "bottom cell joined by a recombination layer."},
                     {"rank", r + 1}}
                    .dump() +
                "\n";
      }
      const fs::path file = session.session_dir / "downloads" / "quillop" / "search" / fmt::format("bundle_{:03}", b) /
                            "results.ndjson";
      test::write_text(file, rows);
      row_files.push_back(file);
      bytes += rows.size();
    }
    const fs::path docs = session.session_dir / "downloads" / "patents";
    test::write_text(docs / "CN1002345A.md", "# Stacked cells\n\nA tandem photovoltaic device ...");
    test::write_text(docs / "CN1002345A.meta.json",
                     R"({"patent_number": "CN1002345A", "title": "Stacked cells", "source_kind": "patent"})");
  }
};

BundledSession& bundled_session() {
  static BundledSession fixture;
  return fixture;
}

void FilesReadCall(benchmark::State& state) {
  auto& fixture = bundled_session();
  const llm::ToolUseRequest call{"c1", "files", Json{{"action", "cat"}, {"path", "downloads/patents/CN1002345A.md"}}};
  const Json result = {{"path", "downloads/patents/CN1002345A.md"},
                       {"content", "# Stacked cells\n\nA tandem photovoltaic device ..."}};
  for (auto _ : state) {
    auto cards = evidence::build_evidence_cards_from_tool_result(fixture.session, call, result, "tr_r_1_c1");
    if (cards.size() != 1) state.SkipWithError("the snippet gave no card");
    benchmark::DoNotOptimize(cards);
  }
  state.counters["bundle_bytes"] = static_cast<double>(fixture.bytes);
}
BENCHMARK(FilesReadCall)->Unit(benchmark::kMillisecond);

void ParseBundleRowsOnce(benchmark::State& state) {
  auto& fixture = bundled_session();
  for (auto _ : state) {
    std::size_t rows = 0;
    for (const auto& file : fixture.row_files) {
      auto text = infra::read_file_to_string(file);
      std::string_view rest = *text;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && infra::json_parse(line)) ++rows;
      }
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(ParseBundleRowsOnce)->Unit(benchmark::kMillisecond);

void PatentSearchUnits(benchmark::State& state) {
  auto& fixture = bundled_session();
  Json results = Json::array();
  for (int i = 0; i < 300; ++i)
    results.push_back(Json{{"source", "patent"},
                           {"patent_id", fmt::format("PID-{}", i)},
                           {"patent_number", fmt::format("US{}B2", 9000000 + i)},
                           {"title", fmt::format("Perovskite tandem module {}", i)},
                           {"url", fmt::format("https://patents.example.net/patent/US{}B2", 9000000 + i)},
                           {"snippet", "A tandem photovoltaic device comprising a perovskite top cell."}});
  const Json result = {{"returned_count", 300}, {"matched_total", 4120}, {"results", results}};
  const llm::ToolUseRequest call{"c2", "patent_search", Json{{"query", "perovskite tandem"}}};
  tools::PersistedToolResultArtifact artifact;
  artifact.artifact_ref = "tr_r_1_c2";
  artifact.manifest.tool_call_id = "c2";
  for (auto _ : state) {
    auto units = evidence::extract_citation_units_from_tool_result(fixture.session, call, result, artifact);
    auto metrics = evidence::extract_metric_units_from_tool_result(call, result, artifact);
    if (units.size() != 300 || metrics.size() != 1) state.SkipWithError("unexpected unit counts");
    benchmark::DoNotOptimize(units);
    benchmark::DoNotOptimize(metrics);
  }
}
BENCHMARK(PatentSearchUnits)->Unit(benchmark::kMillisecond);

}  // namespace
