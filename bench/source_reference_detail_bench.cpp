// The source reference detail command on a stored session of 50 requests,
// each with 10 tool results of 20 citation units (10,000 units, 500 artifacts).
// Every unit of the oldest request is citation-ready; in the others only every
// second one is, so they number S1 to S100 and S200 is known to the oldest alone.
//   WithoutRequestId: marker S200 without request id or text: requests are
//     tried newest first; those with fewer than 200 citation-ready units
//     cannot number S200 and are passed over, so only the oldest request's
//     view is built. Goal: under 60 ms and within 2x of ReadEveryArtifactOnce.
//   ReadEveryArtifactOnce: the anchor: every manifest and unit file of the
//     session read and parsed once, with the product's readers.
//   PerRequestRebuild: the same lookup with each request's view rebuilt from
//     disk (every manifest read again per request), for comparison.
//   WithRequestId: marker S200 with the oldest request's id; its evidence card
//     index holds the card. Goal: under 5 ms.
//
// Figures (15 cores shared with other builds at load 7 to 15, RelWithDebInfo,
// fastest of 5 repetitions, three rounds run side by side with the previous
// reader):
//   WithoutRequestId 47 to 68 ms (was 145 to 199 ms), ReadEveryArtifactOnce
//   40 to 55 ms (was 118 to 163 ms, when each unit file's read also read the
//   manifest again), the lookup taking 1.06x to 1.46x the anchor;
//   PerRequestRebuild 274 to 360 ms (was 489 to 590 ms); WithRequestId 5.1 to
//   7.2 ms (was 6.9 to 9.4 ms).
//   The 5 ms goal, and at times the 60 ms one, are missed on this loaded
//   machine: with a request id most of the time goes to opening the
//   session's 500 manifests to find the request's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "evidence/artifact_evidence_bundles.hpp"
#include "evidence/evidence_card_index.hpp"
#include "evidence/source_reference_command.hpp"
#include "evidence/source_reference_lookup.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_store.hpp"
#include "support/temp_home.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_units.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr int kRequests = 50;
constexpr int kArtifacts = 10;
constexpr int kUnits = 20;
constexpr const char* kSession = "bench-session";

std::string request_id(int request) { return fmt::format("req-{:02}", request); }

tools::ArtifactCitationUnit unit(int request, int artifact, int index) {
  const int n = artifact * kUnits + index;
  const int source = n;
  return tools::ArtifactCitationUnit{.unit_id = fmt::format("cu_{:04}", n),
                                     .source_type = "web",
                                     .source_id = fmt::format("url:https://news.example.org/r{}/{}", request, source),
                                     .source_title = fmt::format("Report {} of request {}", source, request),
                                     .canonical_url_or_path = fmt::format("https://news.example.org/r{}/{}", request, source),
                                     .locator = "result",
                                     .claim_preview = fmt::format("Finding {} of request {}: efficiency rose.", n, request),
                                     .confidence = 0.7F,
                                     .citation_ready = request == 0 || index % 2 == 0,
                                     .evidence_kind = "web_result",
                                     .artifact_source = "wire_result"};
}

struct StoredSession {
  test::TempHome home;
  runtime::SessionStore sessions;
  runtime::SessionState state;

  StoredSession() : state(runtime::get_session_state(sessions, kSession).value()) {
    for (int r = 0; r < kRequests; ++r) {
      for (int a = 0; a < kArtifacts; ++a) {
        const std::string ref = tools::artifact_ref_for(request_id(r), a + 1, fmt::format("call_{}", a));
        const fs::path folder = tools::artifact_folder(state, ref);
        fs::create_directories(folder);
        tools::ToolResultArtifactManifest manifest{.schema_version = tools::tool_result_manifest_schema_version,
                                                   .artifact_ref = ref,
                                                   .request_id = request_id(r),
                                                   .step = static_cast<std::uint32_t>(a + 1),
                                                   .tool_call_id = fmt::format("call_{}", a),
                                                   .tool_name = "web_search",
                                                   .tool_provider = "builtin",
                                                   .status = "ok",
                                                   .created_at = fmt::format("2026-03-{:02}T10:{:02}:00Z", r / 24 + 1, (r % 24) * 2 + a % 2),
                                                   .wire_result_path = "wire_result.json",
                                                   .citation_units_path = "citation_units.json",
                                                   .metric_units_path = "metric_units.json"};
        if (!tools::write_manifest(folder, manifest)) std::abort();
        std::vector<tools::ArtifactCitationUnit> units;
        for (int i = 0; i < kUnits; ++i) {
          units.push_back(unit(r, a, i));
          units.back().artifact_ref = ref;
        }
        if (!tools::persist_tool_result_units(state, ref, units, {})) std::abort();
      }
    }
    // The oldest request's answer cited its last source.
    const evidence::EvidenceSessionView view = evidence::rebuild_evidence_session_view(state, request_id(0));
    std::vector<evidence::EvidenceCard> cited(view.unit_sources.sources.cards.end() - 20,
                                              view.unit_sources.sources.cards.end());
    if (!evidence::persist_evidence_cards(state, request_id(0), kArtifacts + 1, cited)) std::abort();
  }
};

StoredSession& stored() {
  static auto* session = new StoredSession();  // kept to the end of the process, like the files it wrote
  return *session;
}

void WithoutRequestId(benchmark::State& state) {
  StoredSession& session = stored();
  for (auto _ : state) {
    auto detail = evidence::get_source_reference_detail_impl(session.sessions, std::string(kSession), "S200",
                                                             std::nullopt, std::nullopt);
    if (!detail || detail->request_id != request_id(0)) state.SkipWithError("the oldest request did not answer");
    benchmark::DoNotOptimize(detail);
  }
}

void ReadEveryArtifactOnce(benchmark::State& state) {
  StoredSession& session = stored();
  std::size_t units = 0;
  for (auto _ : state) {
    units = 0;
    for (const auto& entry : fs::directory_iterator(tools::tool_results_folder(session.state))) {
      const std::string ref = entry.path().filename().string();
      auto manifest = tools::load_tool_result_manifest(session.state, ref);
      if (!manifest) continue;
      auto citation_units = tools::load_tool_result_citation_units(session.state, ref, *manifest);
      auto metric_units = tools::load_tool_result_metric_units(session.state, ref, *manifest);
      if (citation_units && metric_units) units += citation_units->size();
      benchmark::DoNotOptimize(manifest);
    }
  }
  state.counters["units"] = static_cast<double>(units);
}

void PerRequestRebuild(benchmark::State& state) {
  StoredSession& session = stored();
  for (auto _ : state) {
    const auto requests =
        evidence::request_ids_by_recency(evidence::load_artifact_evidence_bundles(session.state, std::nullopt));
    std::optional<evidence::SourceReferenceDetail> detail;
    for (const std::string& request : requests)
      if ((detail = evidence::find_source_reference_in_view(
               "S200", evidence::rebuild_evidence_session_view(session.state, request))))
        break;
    if (!detail || detail->request_id != request_id(0)) state.SkipWithError("the oldest request did not answer");
    benchmark::DoNotOptimize(detail);
  }
}

void WithRequestId(benchmark::State& state) {
  StoredSession& session = stored();
  for (auto _ : state) {
    auto detail = evidence::get_source_reference_detail_impl(session.sessions, std::string(kSession), "S200",
                                                             request_id(0), std::nullopt);
    if (!detail || !detail->citation_unit_id) state.SkipWithError("the index did not answer");
    benchmark::DoNotOptimize(detail);
  }
}

BENCHMARK(WithoutRequestId)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEveryArtifactOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(PerRequestRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(WithRequestId)->Unit(benchmark::kMillisecond);

}  // namespace
