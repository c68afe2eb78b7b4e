/*
 * Checks the path from a Python run's JSON result to registered image assets and back into that
 * result. register_local_image_outputs_as_assets reads the paths in the result, stages copies in
 * the session's images folder, records assets in the fixture's state and returns their refs;
 * publish_python_image_refs then adds the publication keys for those refs. Registration must
 * therefore come first. A table covers the selection rules, a second test covers repeated and
 * rewritten files, and the last one feeds in the output of a real matplotlib script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json_literal.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_images.hpp"
#include "tools/python/python_script_run.hpp"
#include "tools/python/python_session_fixture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;
using test::write_text;

// Compared as a whole with image_analysis_policy in the result, so a change to any word or key of
// the policy must be made here too.
const Json analysis_policy = j(R"({"mode": "explicit_visual_inspection_only", "preview_preferred": true,
  "follow_up": "Show generated visuals inline by default. Reuse the same @image refs only when the user explicitly asks for visual inspection."})");

// The search resumes after the inserted value, so a value that contains its own name is not
// expanded again. Names must be non-empty, since an empty one would match at every position and
// the loop would not end.
std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// With the error_code overload a missing images folder yields an empty list instead of an
// exception, which is what the cases without any asset rely on. Directory order is unspecified, so
// callers should use just the number of names.
std::vector<std::string> staged_copies(const fs::path& session_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(session_dir / "images", ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

struct ImageCase {
  std::string name;
  std::vector<std::string> files;  // written under {root} with their own name as content
  std::string result;              // {out} and {root} stand for the folders
  // A partial expectation: the listed keys are compared and other publication keys may be present.
  // The exception is non_image_kinds, which must be absent from the result when it is not listed
  // here.
  std::optional<Json> published;   // the publication keys; none: no key at all
  std::size_t assets = 0;
  // When empty, the comparison of the provenance is skipped, though generated_refs is still
  // checked.
  std::optional<Json> provenance;  // of the first registered asset
  std::vector<std::string> warnings;
};

TEST(PythonImages, RunOutputsBecomeGeneratedImageAssets) {
  // The .png files here hold plain text, namely their own names, and still register, so these
  // cases do not depend on decodable pictures. Totals count distinct files: a chart listed twice
  // in output_paths and once in result_files gives total_outputs 1. A file outside the output
  // folder can count as a non-image output through result_files, as t.csv does, but outside.png in
  // output_paths is passed over. Blank lineage refs are dropped, and a derived_from_refs that is
  // not an array is ignored.
  const std::vector<ImageCase> cases = {
      {"one chart",
       {"out/chart.png"},
       R"({"script_ref": " @session/scripts/plot.py ", "output_dir_ref": "@session/out",
           "output_paths": ["{out}/chart.png"], "result_files": {"chart": "{out}/chart.png"}})",
       j(R"({"total_outputs": 1, "image_outputs": 1, "non_image_outputs": 0})"),
       1,
       j(R"({"generated_by": "python.run",
             "direct_inputs": {"script_ref": "@session/scripts/plot.py", "output_dir_ref": "@session/out"},
             "data_binding": "undeclared", "limitations": ["no_declared_structured_input"]})"),
       {}},
      {"chart and csv",
       {"out/chart.png", "out/data.csv"},
       R"({"output_paths": ["{out}/data.csv", "{out}/chart.png"],
           "result_files": {"chart": "{out}/chart.png", "data": "{out}/data.csv"}})",
       j(R"({"total_outputs": 2, "image_outputs": 1, "non_image_outputs": 1, "non_image_kinds": ["data"]})"),
       1,
       j(R"({"generated_by": "python.run", "data_binding": "undeclared",
             "limitations": ["no_declared_structured_input"]})"),
       {}},
      {"csv elsewhere named in result_files",
       {"out/chart.png", "elsewhere/t.csv"},
       R"({"output_paths": ["{out}/chart.png"],
           "result_files": {"chart": "{out}/chart.png", "table": "{root}/elsewhere/t.csv"}})",
       j(R"({"total_outputs": 2, "image_outputs": 1, "non_image_outputs": 1, "non_image_kinds": ["table"]})"),
       1,
       std::nullopt,
       {}},
      {"the same picture listed twice",
       {"out/chart.png"},
       R"({"output_paths": ["{out}/chart.png", "{out}/chart.png"], "result_files": {"chart": "{out}/chart.png"}})",
       j(R"({"total_outputs": 1, "image_outputs": 1, "non_image_outputs": 0})"),
       1,
       std::nullopt,
       {}},
      {"upper-case extension",
       {"out/PLOT.PNG"},
       R"({"output_paths": ["{out}/PLOT.PNG"]})",
       j(R"({"total_outputs": 1, "image_outputs": 1, "non_image_outputs": 0})"),
       1,
       std::nullopt,
       {}},
      {"an svg alone",
       {"out/chart.svg"},
       R"({"output_paths": ["{out}/chart.svg"]})",
       std::nullopt,
       0,
       std::nullopt,
       {"Failed to register python output image '{out}/chart.svg': Unsupported image type: {out}/chart.svg"}},
      {"declared input lineage",
       {"out/chart.png"},
       R"({"output_paths": ["{out}/chart.png"], "input_artifact_refs": [" @x ", ""],
           "source_artifact_refs": ["", "  "], "derived_from_refs": "@not-an-array"})",
       j(R"({"image_outputs": 1})"),
       1,
       j(R"({"generated_by": "python.run", "upstream_sources": {"input_artifact_refs": ["@x"]},
             "data_binding": "declared_input"})"),
       {}},
      {"passed over without a message",
       {"elsewhere/outside.png", "out/relative.png"},
       R"({"output_paths": ["relative.png", "{out}/missing.png", "{root}/elsewhere/outside.png", "@session/out/relative.png"]})",
       std::nullopt,
       0,
       std::nullopt,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    python_test::PythonSessionFixture fixture;
    const fs::path out = fixture.session_dir / "out";
    const std::map<std::string, std::string> folders = {{"{out}", out.string()}, {"{root}", fixture.root.string()}};
    // Names that begin with out/ go under the session folder and the rest straight under the root:
    // out/chart.png becomes session/out/chart.png, while elsewhere/t.csv stays elsewhere/t.csv.
    for (const auto& file : c.files) write_text(fixture.root / (file.starts_with("out/") ? "session/" + file : file), file);
    // Folder paths are put into the text before it is parsed, so they must not hold characters
    // that JSON would need escaped.
    Json result = j(substitute(c.result, folders));
    std::vector<std::string> warnings;
    // The second folder argument is the output folder that image paths are checked against. The
    // same result object then goes to the publishing call, which writes its keys into it.
    auto refs = register_local_image_outputs_as_assets(fixture.state, result, {out}, warnings);
    publish_python_image_refs(result, refs);

    std::vector<std::string> expected_warnings;
    for (const auto& warning : c.warnings) expected_warnings.push_back(substitute(warning, folders));
    EXPECT_EQ(warnings, expected_warnings);
    EXPECT_EQ(fixture.state.image_assets.size(), c.assets);
    EXPECT_EQ(refs.size(), c.assets);
    // Without a registered image the result must gain none of these keys, not even the counts, and
    // nothing may be staged. The loop moves on here because the checks further down need a first
    // ref.
    if (!c.published) {
      for (const char* key : {"image_refs", "first_image_ref", "generated_visuals", "total_outputs", "image_outputs",
                              "non_image_outputs", "non_image_kinds", "image_analysis_policy"}) {
        EXPECT_FALSE(result.contains(key)) << key;
      }
      EXPECT_TRUE(staged_copies(fixture.session_dir).empty());
      continue;
    }
    // Must stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(result.at("image_refs"), Json(refs));
    EXPECT_EQ(result.at("first_image_ref"), refs.front());
    EXPECT_TRUE(refs.front().starts_with("@image:"));
    EXPECT_EQ(result.at("generated_visuals"), true);
    EXPECT_EQ(result.at("image_analysis_policy"), analysis_policy);
    // value() returns null for a missing key, so an absent key shows up as a failed comparison
    // instead of an exception.
    for (const auto& [key, value] : c.published->items()) EXPECT_EQ(result.value(key, Json()), value) << key;
    if (!c.published->contains("non_image_kinds")) {
      EXPECT_FALSE(result.contains("non_image_kinds"));
    }

    const auto& asset = fixture.state.image_assets.at(refs.front());
    EXPECT_EQ(asset.origin_kind, "generated");
    EXPECT_EQ(asset.image_ref, refs.front());
    ASSERT_TRUE(asset.provenance);
    // A copy made through text, so that generated_refs can be erased below without changing the
    // asset in the state.
    Json provenance = Json::parse(asset.provenance->dump());
    // generated_refs name the asset and its file; checked apart from the table.
    ASSERT_TRUE(provenance.contains("generated_refs"));
    EXPECT_EQ(provenance["generated_refs"]["image_ref"], refs.front());
    EXPECT_TRUE(fs::exists(provenance["generated_refs"]["output_path"].get<std::string>()));
    provenance.erase("generated_refs");
    if (c.provenance) {
      EXPECT_EQ(provenance, *c.provenance);
    }
    // The staged copy in the session's images folder.
    auto staged = fs::path(asset.preview_source.path_or_url);
    EXPECT_EQ(staged.parent_path(), fixture.session_dir / "images");
    EXPECT_TRUE(fs::is_regular_file(staged));
    EXPECT_EQ(staged_copies(fixture.session_dir).size(), c.assets);
  }
}

TEST(PythonImages, TheSameChartKeepsItsAssetAndRewrittenContentGetsAnother) {
  python_test::PythonSessionFixture fixture;
  const fs::path out = fixture.session_dir / "out";
  write_text(out / "chart.png", "first drawing");
  const Json result = j(substitute(R"({"output_paths": ["{out}/chart.png", "{out}/chart.png"],
                                       "result_files": {"chart": "{out}/chart.png"}})",
                                   {{"{out}", out.string()}}));
  std::vector<std::string> warnings;
  // The path appears three times in the result, yet one ref comes back. Registering the same
  // content again returns that ref and adds neither an asset nor a staged copy.
  auto first = register_local_image_outputs_as_assets(fixture.state, result, {out}, warnings);
  auto second = register_local_image_outputs_as_assets(fixture.state, result, {out}, warnings);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(fixture.state.image_assets.size(), 1u);
  EXPECT_EQ(staged_copies(fixture.session_dir).size(), 1u);

  // The path stays the same and the content changes, which must give a new ref. The earlier asset
  // and its staged copy stay, so both counts go from 1 to 2 and refs already handed out keep
  // working.
  write_text(out / "chart.png", "second drawing");
  auto third = register_local_image_outputs_as_assets(fixture.state, result, {out}, warnings);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_NE(third.front(), first.front());
  EXPECT_EQ(fixture.state.image_assets.size(), 2u);
  EXPECT_TRUE(fixture.state.image_assets.contains(first.front()));
  EXPECT_EQ(staged_copies(fixture.session_dir).size(), 2u);
  EXPECT_TRUE(warnings.empty());
}

TEST(PythonImages, AMatplotlibChartWrittenByARunBecomesAnImageAsset) {
  test::TempHome home;
  python_test::PythonSessionFixture fixture;
  const fs::path out = fixture.session_dir / "out";
  fs::create_directories(out);
  // The script takes its folder from OSTREL_PYTHON_OUTPUT_DIR, and a missing variable would raise
  // a KeyError and end it with a non-zero exit code. The Agg backend draws without a display. The
  // printed JSON line is what comes back as stdout_json.
  write_text(fixture.session_dir / "scripts" / "plot.py",
             "import json, os\n"
             "import matplotlib\n"
             "matplotlib.use('Agg')\n"
             "import matplotlib.pyplot as plt\n"
             "path = os.path.join(os.environ['OSTREL_PYTHON_OUTPUT_DIR'], 'chart.png')\n"
             "fig, ax = plt.subplots()\n"
             "ax.bar(['a', 'b'], [3, 5])\n"
             "fig.savefig(path)\n"
             "print(json.dumps({'output_paths': [path]}))\n");
  PythonScriptRunRequest run;
  // The probe is filled in by hand, so the test needs /usr/bin/python3 with matplotlib installed.
  run.probe = PythonProbe{"/usr/bin/python3", "3.11", fs::path("/usr/bin/python3")};
  run.script = fixture.session_dir / "scripts" / "plot.py";
  run.cwd = fixture.session_dir;
  run.output_dir = out;
  auto output = execute_python_script_once(run);
  // These three checks go from launch to exit code to parsed output, each printing the text that
  // best explains its failure, and they guard the dereference of stdout_json below.
  ASSERT_TRUE(output) << output.error();
  ASSERT_EQ(output->exit_code, 0) << output->stderr_full;
  ASSERT_TRUE(output->stdout_json) << output->stdout_text;

  std::vector<std::string> warnings;
  auto refs = register_local_image_outputs_as_assets(fixture.state, *output->stdout_json, {out}, warnings);
  ASSERT_EQ(refs.size(), 1u) << (warnings.empty() ? "" : warnings.front());
  EXPECT_TRUE(refs.front().starts_with("@image:chart_1_"));
  const auto& asset = fixture.state.image_assets.at(refs.front());
  EXPECT_EQ(asset.mime, "image/png");
  // Binary mode keeps the carriage return and line feed in the eight-byte PNG signature unchanged.
  // A short read leaves zero bytes in magic, which cannot match.
  std::ifstream staged(asset.preview_source.path_or_url, std::ios::binary);
  std::string magic(8, '\0');
  staged.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace ostrel::tools
