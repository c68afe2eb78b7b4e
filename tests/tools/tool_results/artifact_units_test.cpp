// Citation and metric units beside a stored result: written in record order,
// loaded back strictly, found through the manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "support/test_paths.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// A built-in call of request "r1"; its result outlives the store.
ToolResultArtifactInput call_input(std::uint32_t step, std::string id, std::string tool, const Json& result) {
  // The input keeps only the address of `result`. A temporary JSON passed at the call site lives
  // until the end of that full expression, so the store call has to sit in the same statement; an
  // input held in a variable past it would point at a destroyed value.
  return {.request_id = "r1", .step = step, .tool_call_id = std::move(id), .tool_name = std::move(tool),
          .tool_provider = "builtin", .result = &result};
}

// Each test gets its own session directory holding one stored artifact, with `ref` naming it and
// `dir` as its folder, so tests can overwrite or delete its files without affecting one another.
struct ArtifactUnits : ::testing::Test {
  runtime::SessionState session;
  std::string ref;
  fs::path dir;

  ArtifactUnits() {
    session.session_dir = test::make_temp_dir("ostrel-units-");
    // The sample units below carry the literal `tr_r1_1_c1`, whose parts match request r1, step 1
    // and call c1 here; change these arguments and the samples need the same change.
    auto stored = persist_tool_result_artifact(session, call_input(1, "c1", "web_search", {{"results", Json::array()}}));
    EXPECT_TRUE(stored) << stored.error();
    ref = stored->artifact_ref;
    dir = artifact_folder(session, ref);
    // Both files kept, as a call with units leaves them.
    EXPECT_TRUE(persist_tool_result_units(session, ref, {}, {}));
  }
  ~ArtifactUnits() override { fs::remove_all(session.session_dir); }
};

// Only the id varies, so two units from here differ in nothing else. The title has non-ASCII text
// and the preview has embedded quotes, which puts character encoding and escaping under the golden
// comparison.
ArtifactCitationUnit citation(std::string id) {
  ArtifactCitationUnit unit;
  unit.artifact_ref = "tr_r1_1_c1";
  unit.unit_id = std::move(id);
  unit.unit_kind = CitationUnitKind::web_result;
  unit.source_type = "web";
  unit.source_id = "https://example.org/a";
  unit.source_title = "Ölpreise — 原油";
  unit.canonical_url_or_path = "https://example.org/a";
  unit.locator = "results[0]";
  unit.claim_preview = "Prices \"rose\"";
  // 0.9 has no exact float form, so the golden text pins the digits written and the equality check
  // after loading pins that they give the same float again.
  unit.confidence = 0.9f;
  unit.citation_ready = true;
  unit.read_target.artifact_ref = "tr_r1_1_c1";
  return unit;
}

// `query` is left unset here; the strict-load test relies on that field being optional.
ArtifactMetricUnit metric() {
  ArtifactMetricUnit unit;
  unit.artifact_ref = "tr_r1_1_c1";
  unit.metric_unit_id = "mu_0001";
  unit.metric_kind = MetricUnitKind::search_overlap;
  unit.tool_call_id = "c1";
  unit.tool_name = "web_search";
  unit.semantic_kind = "web_search";
  unit.input_digest = "d1";
  unit.metrics = infra::OrderedJson{{"returned", 3}, {"overlap", 0.5}};
  unit.read_target.artifact_ref = "tr_r1_1_c1";
  unit.read_target.json_pointer = "/results";
  return unit;
}

TEST_F(ArtifactUnits, WrittenInRecordOrderAndReadBackEqual) {
  // The second unit fills optional fields that the first leaves unset, so one golden file covers
  // both shapes.
  auto with_options = citation("cu_0002");
  with_options.unit_kind = CitationUnitKind::search_record;
  with_options.patent_number = "US1";
  with_options.artifact_source = "wire_result";
  with_options.artifact_locator = "session://s1/tool_results/tr_r1_1_c1";
  const std::vector<ArtifactCitationUnit> citations = {citation("cu_0001"), with_options};
  const std::vector<ArtifactMetricUnit> metrics = {metric()};
  // The fixture has already written both unit files once, so this later write has nothing to
  // change in the manifest. The snapshot must be taken before the write to show that.
  const std::string manifest_before = test::read_text(dir / "manifest.json");

  auto stored = persist_tool_result_units(session, ref, citations, metrics);
  ASSERT_TRUE(stored) << stored.error();
  // The texts are compared character for character, so a change of field order, spacing or
  // escaping in the writer fails here even if the units would still load back equal.
  EXPECT_EQ(test::read_text(dir / "citation_units.json"),
            test::read_text(test::source_dir() / "tests/tools/tool_results/golden/citation_units.json"));
  EXPECT_EQ(test::read_text(dir / "manifest.json"), manifest_before);
  EXPECT_EQ(load_tool_result_citation_units(session, ref), citations);
  EXPECT_EQ(load_tool_result_metric_units(session, ref), metrics);

  // Empty lists replace the earlier units rather than adding to them, and the files stay in place
  // as `[]`.
  ASSERT_TRUE(persist_tool_result_units(session, ref, {}, {}));
  EXPECT_EQ(test::read_text(dir / "citation_units.json"), "[]");
  EXPECT_EQ(test::read_text(dir / "metric_units.json"), "[]");
}

// A call stored without units keeps no unit file (nothing to sync before its
// manifest) and reads as none; units written later are kept in files again.
TEST_F(ArtifactUnits, ACallWithoutUnitsKeepsNoFilesOfThemUntilSomeAreWritten) {
  // A second artifact is needed because the fixture's own already has its unit files; step 2 and
  // call c2 give it a separate folder.
  auto stored = persist_tool_result_artifact(session, call_input(2, "c2", "files", {{"ok", true}}));
  ASSERT_TRUE(stored) << stored.error();
  const fs::path folder = artifact_folder(session, stored->artifact_ref);
  EXPECT_FALSE(fs::exists(folder / "citation_units.json"));
  EXPECT_FALSE(fs::exists(folder / "metric_units.json"));
  const auto manifest = Json::parse(test::read_text(folder / "manifest.json"));
  // The false flags are what let the loads below return empty lists although no file exists.
  // Without such a flag a missing file is an error, as the missing-files test shows.
  EXPECT_EQ(manifest["citation_units_stored"], false);
  EXPECT_EQ(manifest["metric_units_stored"], false);
  EXPECT_EQ(load_tool_result_citation_units(session, stored->artifact_ref), std::vector<ArtifactCitationUnit>{});
  EXPECT_EQ(load_tool_result_metric_units(session, stored->artifact_ref), std::vector<ArtifactMetricUnit>{});

  ASSERT_TRUE(persist_tool_result_units(session, stored->artifact_ref, {citation("cu_0001")}, {}));
  // Once units are written the flag is gone from the manifest, not turned to true, so readers must
  // take an absent key to mean that the file is expected.
  EXPECT_FALSE(Json::parse(test::read_text(folder / "manifest.json")).contains("citation_units_stored"));
  EXPECT_EQ(load_tool_result_citation_units(session, stored->artifact_ref),
            std::vector<ArtifactCitationUnit>{citation("cu_0001")});
  // Only citations were passed, yet the metrics file is written too: one call writes both files.
  EXPECT_EQ(test::read_text(folder / "metric_units.json"), "[]");
}

TEST_F(ArtifactUnits, StrictLoadsFailTheWholeList) {
  // `error_start` is only the beginning of the message, so cases need not spell out whatever
  // follows it.
  struct Case {
    const char* file;
    std::string text;
    std::string error_start;
  };
  // The unit lacking `key` comes second, after a complete one, so a loader that kept the good
  // units before the bad one would be caught.
  auto citation_without = [](const std::string& key) {
    infra::OrderedJson unit = infra::write_json(citation("cu_0001"));
    unit.erase(key);
    return infra::OrderedJson::array({infra::write_json(citation("cu_0000")), unit}).dump();
  };
  infra::OrderedJson bad_kind = infra::write_json(citation("cu_0001"));
  bad_kind["unit_kind"] = "web_results";
  infra::OrderedJson no_query = infra::write_json(metric());
  no_query.erase("query");
  infra::OrderedJson no_metrics = infra::write_json(metric());
  no_metrics.erase("metrics");
  // The duplicate-key case is raw text because a JSON object cannot hold `unit_id` twice. That
  // unit also lacks nearly all other fields, so the case shows the repeat is reported ahead of
  // them.
  for (const auto& c : std::vector<Case>{
           {"citation_units.json", citation_without("confidence"), "missing field `confidence`"},
           {"citation_units.json", citation_without("read_target"), "missing field `read_target`"},
           {"citation_units.json", infra::OrderedJson::array({bad_kind}).dump(), "unknown variant `web_results`"},
           {"citation_units.json", R"([{"unit_id": "a", "unit_id": "b"}])", "duplicate field `unit_id`"},
           {"metric_units.json", infra::OrderedJson::array({no_metrics}).dump(), "missing field `metrics`"},
       }) {
    test::write_text(dir / c.file, c.text);
    auto citations = load_tool_result_citation_units(session, ref);
    auto metrics = load_tool_result_metric_units(session, ref);
    // A load that wrongly succeeds yields an empty string, which cannot start with the expected
    // message, so it fails the check below as well.
    const std::string error = std::string(c.file) == "citation_units.json" ? (citations ? "" : citations.error())
                                                                            : (metrics ? "" : metrics.error());
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.text << " -> " << error;
    // Resetting the file to an empty list keeps one case's bad text from reaching the next.
    test::write_text(dir / c.file, "[]");
  }
  // Unlike `metrics`, a missing `query` does not fail the load; the field just reads as unset.
  test::write_text(dir / "metric_units.json", infra::OrderedJson::array({no_query}).dump());
  auto metrics = load_tool_result_metric_units(session, ref);
  ASSERT_TRUE(metrics) << metrics.error();
  EXPECT_FALSE((*metrics)[0].query);
}

TEST_F(ArtifactUnits, MissingFilesAndArtifactsFailWithTheSystemMessage) {
  // The fixture wrote both files, so this absence is not one the manifest accounts for and the
  // load reports it. The citations still load, since each list is read on its own.
  fs::remove(dir / "metric_units.json");
  EXPECT_EQ(load_tool_result_metric_units(session, ref).error(), "No such file or directory");
  EXPECT_TRUE(load_tool_result_citation_units(session, ref));
  EXPECT_EQ(load_tool_result_citation_units(session, "tr_none_1_c").error(), "No such file or directory");
  EXPECT_EQ(persist_tool_result_units(session, "tr_none_1_c", {citation("cu_0001")}, {}).error(),
            "No such file or directory");
  // The failed write must leave no folder behind for an artifact that was never stored.
  EXPECT_FALSE(fs::exists(artifact_folder(session, "tr_none_1_c")));
}

}  // namespace
}  // namespace ostrel::tools
