/*
 * Checks the JSON made from a Python run that has already ended; the runs are filled in by hand
 * and no script starts. build_python_run_result gives an object, or compact JSON text as its error
 * when required files are missing, and build_python_run_failure gives such text for a non-zero
 * exit. Files are found by comparing the output folder with an earlier snapshot, so a test takes
 * the snapshot first, then writes, then builds. Pictures found this way are also added to the
 * session state that is passed in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json_literal.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_run_result.hpp"
#include "tools/python/python_session_fixture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;
using test::write_text;

class PythonRunResultTest : public ::testing::Test {
 protected:
  // A plain run that succeeded, with no output folder, for tests to change. It sets no time-out,
  // so the 120 in the expected result is the default.
  PythonRunResultInputs inputs() const {
    PythonRunResultInputs in;
    in.runtime = {PythonProbe{"/env/bin/python3", "3.11.2", fs::path("/env/bin/python3")}, "session_default",
                  "workspace_system_python", std::nullopt};
    in.script = fixture_.session_dir / "scripts" / "plot.py";
    in.cwd = fixture_.session_dir;
    in.script_ref = "@session/scripts/plot.py";
    in.cwd_ref = "@session";
    in.session_dir = fixture_.session_dir;
    in.run.exit_code = 0;
    in.run.duration_ms = 7;
    return in;
  }

  // The run's output folder, snapshotted before the script "ran".
  void with_output_dir(PythonRunResultInputs& in) const {
    fs::create_directories(out());
    in.output_dir = out();
    in.output_dir_ref = "@session/out";
    // Must come after the folder is created and before a test writes to it: a file already in the
    // snapshot would not count as new output.
    in.output_dir_before = snapshot_output_dir_files(out()).value();
  }

  fs::path out() const { return fixture_.session_dir / "out"; }

  mutable python_test::PythonSessionFixture fixture_;
};

TEST_F(PythonRunResultTest, ASuccessfulRunReportsItsFacts) {
  auto in = inputs();
  in.argv = {"--n", "3"};
  in.run.stdout_text = "plain text\n";
  auto result = build_python_run_result(fixture_.state, in);
  ASSERT_TRUE(result) << result.error();
  // Comparing the whole object also shows what a run without JSON output leaves out, such as
  // stdout_json and script_success. The session folder is the output root when no output folder
  // was given.
  EXPECT_EQ(*result, j(R"({"success": true, "exit_code": 0, "command": "/env/bin/python3", "version": "3.11.2",
      "runtime_mode": "session_default", "runtime_env_kind": "workspace_system_python", "python_action": "run",
      "artifact_mode": "compute_only", "script": ")" + in.script.string() + R"(", "cwd": ")" + in.cwd.string() +
                       R"(", "args": ["--n", "3"], "script_ref": "@session/scripts/plot.py", "cwd_ref": "@session",
      "timeout_sec": 120, "duration_ms": 7, "stdout": "plain text\n", "stderr": "", "warnings": [],
      "output_roots": [")" + fixture_.session_dir.string() + R"("], "output_paths": []})"));
}

TEST_F(PythonRunResultTest, APrintedObjectIsPromotedAndWarningsAreListedOnce) {
  auto in = inputs();
  // The same warning arrives three times, twice in the printed object and once as script_warning,
  // and is listed once. The odd value "partly" shows that script_success takes the script's
  // success as it is, while success itself follows the exit code.
  in.run.stdout_json = j(R"({"success": "partly", "summary": "3 rows", "warnings": ["check units", "check units"]})");
  in.script_warning = "check units";
  auto result = build_python_run_result(fixture_.state, in);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->at("success"), true);
  EXPECT_EQ(result->at("script_success"), "partly");
  EXPECT_EQ(result->at("summary"), "3 rows");
  EXPECT_EQ(result->at("stdout_json"), *in.run.stdout_json);
  EXPECT_EQ(result->at("warnings"), Json::array({"check units"}));
}

TEST_F(PythonRunResultTest, OutputTooLargeToReadAsJsonIsSaidSoInBothForms) {
  auto in = inputs();
  in.run.stdout_text = "[1,2,3";
  in.run.stdout_warning = "Standard output (60 MiB) was not read as JSON";
  auto result = build_python_run_result(fixture_.state, in);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->contains("stdout_json"));
  EXPECT_EQ(result->at("warnings"), Json::array({*in.run.stdout_warning}));
  // The same inputs now serve the failure form, which has to carry the warning too; without it a
  // reader could not tell why stdout_json is missing.
  in.run.exit_code = 1;
  const Json failure = Json::parse(build_python_run_failure(in));
  EXPECT_FALSE(failure.contains("stdout_json"));
  EXPECT_EQ(failure.at("warnings"), Json::array({*in.run.stdout_warning}));
  EXPECT_EQ(failure.at("stdout"), "[1,2,3");
}

TEST_F(PythonRunResultTest, OutputFolderFilesAndPicturesJoinTheResult) {
  struct Case {
    std::string name;
    std::vector<std::string> written;  // files the "script" left in the output folder
    Json expected_paths;
  };
  const std::vector<Case> cases = {
      {"unchanged folder", {}, Json::array()},
      {"chart and csv", {"chart.png", "data.csv"}, Json::array({"chart.png", "data.csv"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case, so the picture count starts at zero. The session and output
    // folders are moved to it below, while the script and cwd still come from the shared fixture.
    python_test::PythonSessionFixture fixture;
    auto in = inputs();
    in.session_dir = fixture.session_dir;
    fs::create_directories(fixture.session_dir / "out");
    in.output_dir = fixture.session_dir / "out";
    in.output_dir_ref = "@session/out";
    in.output_dir_before = snapshot_output_dir_files(*in.output_dir).value();
    // Each file holds its own name as text. chart.png is thus no real image, and it counts as a
    // picture by its name.
    for (const auto& name : c.written) write_text(*in.output_dir / name, name);
    auto result = build_python_run_result(fixture.state, in);
    ASSERT_TRUE(result) << result.error();
    Json names = Json::array();
    for (const auto& path : result->at("output_paths")) names.push_back(fs::path(path.get<std::string>()).filename());
    EXPECT_EQ(names, c.expected_paths);
    EXPECT_EQ(result->at("output_dir_ref"), "@session/out");
    // Both written files appear in output_paths, but the picture alone becomes an image asset: two
    // paths, one asset. Without files the image_refs member is absent, not empty.
    EXPECT_EQ(result->contains("image_refs"), !c.written.empty());
    EXPECT_EQ(fixture.state.image_assets.size(), c.written.empty() ? 0u : 1u);
  }
}

TEST_F(PythonRunResultTest, DeclaredLineageReachesTheProvenanceOfTheRunsPictures) {
  auto in = inputs();
  with_output_dir(in);
  write_text(out() / "chart.png", "png");
  // The declared input has to arrive in two places: as a member of the result, and as the upstream
  // source in the provenance of the picture that the run made.
  in.lineage.input_artifact_refs = infra::OrderedJson::array({"@artifact:sales"});
  auto result = build_python_run_result(fixture_.state, in);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->at("input_artifact_refs"), Json::array({"@artifact:sales"}));
  ASSERT_EQ(fixture_.state.image_assets.size(), 1u);
  // The trip through text gives a plain Json to compare, whatever type the asset stores.
  Json provenance = Json::parse(fixture_.state.image_assets.begin()->second.provenance->dump());
  EXPECT_EQ(provenance.at("data_binding"), "declared_input");
  EXPECT_EQ(provenance.at("upstream_sources"), j(R"({"input_artifact_refs": ["@artifact:sales"]})"));
  EXPECT_FALSE(provenance.contains("limitations"));
}

TEST_F(PythonRunResultTest, ArtifactModesDecideWhetherARunWithoutFilesSucceeds) {
  {
    // In a block of its own so that the names can be used again. Nothing is written, so the second
    // run starts from the same empty folder.
    auto in = inputs();
    with_output_dir(in);
    in.artifact_mode = PythonArtifactMode::artifact_optional;
    auto result = build_python_run_result(fixture_.state, in);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->at("success"), true);
    EXPECT_EQ(result->at("artifact_mode"), "artifact_optional");
  }
  auto in = inputs();
  with_output_dir(in);
  // The exit code is still 0. The missing file alone turns this run into an error, whereas
  // artifact_optional accepted the same empty folder above.
  in.artifact_mode = PythonArtifactMode::artifact_required;
  in.has_declared_outputs = true;
  in.bindings = {PythonRunOutputBinding{"report", out() / "report.csv", out()}};
  in.missing_import_repair = j(R"({"status": "applied"})");
  auto result = build_python_run_result(fixture_.state, in);
  ASSERT_FALSE(result);
  Json payload = Json::parse(result.error());
  // Parsing and dumping again gives back the same text only if it has no extra blanks and its
  // members are in the order that Json writes them.
  EXPECT_EQ(result.error(), payload.dump()) << "compact JSON text";
  EXPECT_EQ(payload.at("success"), false);
  EXPECT_EQ(payload.at("status"), "failed");
  EXPECT_EQ(payload.at("error_code"), "PYTHON_ARTIFACT_REQUIRED_MISSING_OUTPUTS");
  EXPECT_EQ(payload.at("message"), python_artifact_required_missing_outputs_message);
  EXPECT_EQ(payload.at("error"), python_artifact_required_missing_outputs_message);
  EXPECT_EQ(payload.at("retryable"), false);
  EXPECT_FALSE(payload.at("next_actions").empty());
  // A repair made before the run is still reported when the run then counts as failed.
  EXPECT_EQ(payload.at("missing_import_repair"), j(R"({"status": "applied"})"));
}

TEST_F(PythonRunResultTest, AFailedRunIsThePayloadWithTheRuntimeAndLineage) {
  auto in = inputs();
  in.run.exit_code = 1;
  in.run.stderr_text = "Traceback";
  in.runtime.runtime_sync = j(R"({"status": "ready"})");
  in.missing_import_repair = j(R"({"status": "applied", "import_name": "yaml"})");
  in.lineage.derived_from_refs = infra::OrderedJson::array({"@artifact:raw"});
  const std::string text = build_python_run_failure(in);
  Json payload = Json::parse(text);
  // The failure uses the same compact form as the error of a run with missing files, so a caller
  // can treat both texts alike.
  EXPECT_EQ(text, payload.dump());
  EXPECT_EQ(payload.at("success"), false);
  EXPECT_EQ(payload.at("error_code"), "PYTHON_RUN_NONZERO_EXIT");
  EXPECT_EQ(payload.at("runtime_mode"), "session_default");
  EXPECT_EQ(payload.at("runtime_env_kind"), "workspace_system_python");
  EXPECT_EQ(payload.at("runtime_sync"), j(R"({"status": "ready"})"));
  EXPECT_EQ(payload.at("missing_import_repair").at("import_name"), "yaml");
  EXPECT_EQ(payload.at("derived_from_refs"), Json::array({"@artifact:raw"}));
}

}  // namespace
}  // namespace ostrel::tools
