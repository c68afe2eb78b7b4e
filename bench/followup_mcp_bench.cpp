// The follow-up artifacts of a 5 MB structured MCP result (10,000 rows under
// "results"), their primary file written as a bundle writes it, beside the
// floor of one compact dump of the same rows joined by line feeds, in the
// same run.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <fmt/core.h>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "tools/followup_bundle/followup_bundle_mcp.hpp"

namespace {

using namespace ostrel;
using infra::Json;

Json rows() {
  Json out = Json::array();
  for (int n = 0; n < 10000; ++n)
    out.push_back({{"id", n},
                   {"title", fmt::format("Result number {} about valves and seals", n)},
                   {"url", fmt::format("https://docs.example.test/items/{}", n)},
                   {"snippet", std::string(380, 's')},
                   {"score", n % 100}});
  return out;
}

const Json& result() {
  static const Json value{{"structuredContent", {{"results", rows()}, {"total_count", 10000}, {"has_more", false}}}};
  return value;
}

// The artifacts of `r` with their primary file written.
void artifacts_written(benchmark::State& s, const Json& r) {
  const std::filesystem::path folder = test::make_temp_dir("ostrel-bench-mcp-bundle-");
  for (auto _ : s) {
    auto artifacts = tools::followup_bundle_mcp::build_generic_mcp_followup_artifacts("mcp_docs__search", r);
    const auto& primary = artifacts.bundle_blueprint.files.back();
    if (!tools::tool_followup_bundle::write_bundle_file(folder / primary.relative_path, primary.content))
      s.SkipWithError("the primary file was not written");
  }
  std::filesystem::remove_all(folder);
}

void BM_GenericMcpArtifacts5MB(benchmark::State& s) { artifacts_written(s, result()); }

// 2,000 of the rows (1 MB) as the one text item of a result, as most servers answer.
const Json& text_result() {
  static const Json value = [] {
    Json rows = result()["structuredContent"]["results"];
    rows.erase(rows.begin() + 2000, rows.end());
    const Json payload{{"results", rows}, {"total_count", 10000}, {"has_more", true}};
    return Json{{"content", Json::array({{{"type", "text"}, {"text", infra::json_dump(payload)}}})}};
  }();
  return value;
}

void BM_GenericMcpArtifactsOfText1MB(benchmark::State& s) { artifacts_written(s, text_result()); }

// An indented dump of the rows, as result files are written.
void BM_IndentedDumpOfTheRows(benchmark::State& s) {
  const Json& payload = result()["structuredContent"];
  for (auto _ : s) benchmark::DoNotOptimize(infra::json_dump(payload, 2));
}

void BM_CompactRowsFloor(benchmark::State& s) {
  const Json& rows_value = result()["structuredContent"]["results"];
  for (auto _ : s) {
    std::string out;
    for (const auto& row : rows_value) {
      if (!out.empty()) out += '\n';
      out += row.dump();
    }
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_GenericMcpArtifacts5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenericMcpArtifactsOfText1MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndentedDumpOfTheRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompactRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
