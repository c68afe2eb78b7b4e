/*
 * Checks how a Python run's declared outputs become file bindings, reach the script and return in
 * its result. Specs are resolved against the session's path handles into bindings of key, file
 * path and parent folder; parent folders are then prepared, and the bindings are turned into
 * environment variables. After the run, merge_declared_output_bindings adds them to the JSON
 * result. The tests take these steps one at a time, along with the messages for missing artifacts,
 * and one test near the end runs the whole chain with a real script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "python_session_fixture.hpp"
#include "support/json_literal.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_output_bindings.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;

std::vector<std::string> keys_of(const std::vector<PythonRunOutputBinding>& bindings) {
  std::vector<std::string> keys;
  for (const auto& binding : bindings) keys.push_back(binding.key);
  return keys;
}

// Builds bindings without touching the disk: a-b becomes the path /out/a-b with parent /out. Keys
// are used as given, so callers can supply ones that would not survive sanitising.
std::vector<PythonRunOutputBinding> bindings_with_keys(const std::vector<std::string>& keys) {
  std::vector<PythonRunOutputBinding> bindings;
  for (const auto& key : keys) bindings.push_back({key, "/out/" + key, "/out"});
  return bindings;
}

TEST(PythonDeclaredOutputs, KeysAreSanitisedAndKeptApartFromTheRunsOtherBindings) {
  python_test::PythonSessionFixture fx;
  struct Case {
    const char* name;
    std::vector<PythonRunOutputSpec> outputs;
    std::vector<std::string> existing;
    std::vector<std::string> keys;
  };
  // Blanks around a key are trimmed and a dot or inner space becomes an underscore, while a hyphen
  // stays: report-final.csv gives report-final_csv. A key with nothing usable left, such as !!!,
  // becomes item. Repeats are numbered from 2.
  const std::vector<Case> cases = {
      {"repeats", {{"report", "@session/a"}, {"report", "@session/b"}, {"report", "@session/c"}}, {},
       {"report", "report_2", "report_3"}},
      {"padding and punctuation", {{"  Chart data!  ", "@session/c.csv"}, {"!!!", "@session/x"}}, {},
       {"Chart_data", "item"}},
      {"a dotted name", {{"report-final.csv", "@session/r.csv"}}, {}, {"report-final_csv"}},
      {"an argument binding first", {{"data", "@session/d.csv"}}, {"data"}, {"data_2"}},
      {"none declared", {}, {"data"}, {}},
  };
  for (const Case& c : cases) {
    // Existing bindings merely reserve their keys. An existing data pushes a declared data to
    // data_2, and the returned list holds the declared outputs alone, so it is empty when none are
    // declared.
    auto bindings = resolve_python_declared_output_bindings(fx.state, c.outputs, bindings_with_keys(c.existing));
    ASSERT_TRUE(bindings) << c.name << ": " << bindings.error();
    EXPECT_EQ(keys_of(*bindings), c.keys) << c.name;
  }
  auto one = resolve_python_declared_output_bindings(fx.state, {{"r", " @session/out/r.csv "}}, {});
  ASSERT_TRUE(one);
  // Blanks around the reference are trimmed, and the parent folder is derived from the resolved
  // path.
  EXPECT_EQ(one->front(), (PythonRunOutputBinding{"r", fx.session_dir / "out/r.csv", fx.session_dir / "out"}));
}

TEST(PythonDeclaredOutputs, RefusesBlankKeysBlankPathsAndRawPaths) {
  python_test::PythonSessionFixture fx;
  // This handle gives the last case a reference that resolves to a known folder but is refused as
  // an output.
  fx.register_handle("@folder:ro", fx.mount_dir, runtime::PathHandleKind::mounted_folder, false);
  struct Case {
    PythonRunOutputSpec output;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {{"   ", "@session/a"}, "PYTHON_OUTPUTS_SCHEMA_ERROR: outputs[].key must be non-empty"},
      {{"a", "  "}, "PYTHON_OUTPUTS_SCHEMA_ERROR: outputs[].path_ref must be non-empty"},
      {{"a", " out/x.csv "}, "PATH_HANDLE_REQUIRED: declared python output 'out/x.csv' must use a handle reference"},
      {{"a", "@folder:ro/x.csv"}, "{"},  // the resolver's structured refusal, unchanged
  };
  for (const Case& c : cases) {
    // A valid output comes first to show that one bad entry fails the whole call instead of
    // yielding a partial list.
    auto bindings = resolve_python_declared_output_bindings(fx.state, {{"fine", "@session/ok"}, c.output}, {});
    ASSERT_FALSE(bindings) << c.error_start;
    EXPECT_TRUE(bindings.error().starts_with(c.error_start)) << bindings.error();
  }
}

TEST(PythonOutputDir, IsAWriteHandleOrNothing) {
  python_test::PythonSessionFixture fx;
  auto none = resolve_python_output_dir(fx.state, std::string("   "));
  // Blank text is a success without a folder: the outer result holds a value and the optional
  // inside it is empty. Callers must test both levels.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto folder = resolve_python_output_dir(fx.state, std::string(" @session/out "));
  ASSERT_TRUE(folder) << folder.error();
  // The first dereference opens the result, the second the optional path.
  EXPECT_EQ(**folder, fx.session_dir / "out");
  EXPECT_FALSE(fs::exists(fx.session_dir / "out"));  // the driver creates it
  auto raw = resolve_python_output_dir(fx.state, std::string(" out "));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error(), "PATH_HANDLE_REQUIRED: output_dir_ref 'out' must use a handle reference");
}

TEST(PythonDeclaredOutputs, PreparesMissingParentsAndRefusesAFileAsParent) {
  python_test::PythonSessionFixture fx;
  const fs::path s = fx.session_dir;
  // A plain file placed where a later binding needs a folder.
  test::write_text(s / "taken", "a file");
  auto prepared = prepare_python_output_binding_parent_dirs({{"a", s / "new/deep/a.csv", s / "new/deep"}});
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(fs::is_directory(s / "new/deep"));

  // Bindings are handled in order, so the folder for the first is made before the second fails.
  auto refused = prepare_python_output_binding_parent_dirs(
      {{"first", s / "made/first.csv", s / "made"}, {"b", s / "taken/b.csv", s / "taken"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "PYTHON_OUTPUT_PREPARE_FAILED: declared python output 'b' parent '" + (s / "taken").string() +
                                 "' is not a directory");
  EXPECT_TRUE(fs::is_directory(s / "made"));  // made before the failure, left in place

  // Here the parent does not exist and cannot be created below a file, which gives a different
  // message from a parent that exists as a file. The text after the colon is left open and printed
  // on failure.
  auto under_file = prepare_python_output_binding_parent_dirs({{"c", s / "taken/sub/c.csv", s / "taken/sub"}});
  ASSERT_FALSE(under_file);
  EXPECT_TRUE(under_file.error().starts_with("PYTHON_OUTPUT_PREPARE_FAILED: failed to prepare parent directory '" +
                                             (s / "taken/sub").string() + "' for declared python output 'c': "))
      << under_file.error();
}

TEST(PythonOutputAliases, OneVariablePerUnambiguousKey) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> aliases;
    std::vector<PythonOutputBindingEnvCollision> collisions;
  };
  // An alias is the key in upper case with other characters turned into underscores. When two keys
  // give the same name, as a-b and a_b both give A_B, neither gets an alias and the collision
  // lists both in input order. The é counts as one character, so __é adds three underscores to the
  // prefix.
  const std::vector<Case> cases = {
      {{"a-b", "a_b", "report"}, {"OSTREL_PYTHON_OUTPUT_REPORT"}, {{"OSTREL_PYTHON_OUTPUT_A_B", {"a-b", "a_b"}}}},
      {{"chart", "Chart"}, {}, {{"OSTREL_PYTHON_OUTPUT_CHART", {"chart", "Chart"}}}},
      {{"report-final_csv", "x9", "__é"}, {"OSTREL_PYTHON_OUTPUT_REPORT_FINAL_CSV", "OSTREL_PYTHON_OUTPUT_X9",
                                           "OSTREL_PYTHON_OUTPUT____"}, {}},
  };
  for (const Case& c : cases) {
    auto projection = project_python_output_binding_env_aliases(bindings_with_keys(c.keys));
    std::vector<std::string> names;
    for (const auto& [name, binding] : projection.aliases) names.push_back(name);
    EXPECT_EQ(names, c.aliases) << c.keys.front();
    EXPECT_EQ(projection.collisions, c.collisions) << c.keys.front();
  }
  EXPECT_FALSE(python_output_binding_env_collision_warning(bindings_with_keys({"a", "b"})));
  // Without bindings not even the JSON variable is set.
  EXPECT_TRUE(python_output_binding_env_vars({}).empty());
  // The JSON map keeps keys that collide, so a-b and a_b can still be reached there, while b alone
  // gets its own variable.
  auto vars = python_output_binding_env_vars(bindings_with_keys({"b", "a-b", "a_b"}));
  EXPECT_EQ(vars, (std::vector<std::pair<std::string, std::string>>{
                      {"OSTREL_PYTHON_OUTPUT_BINDINGS_JSON", R"({"a-b":"/out/a-b","a_b":"/out/a_b","b":"/out/b"})"},
                      {"OSTREL_PYTHON_OUTPUT_B", "/out/b"}}));
}

TEST(PythonOutputAliases, TheWarningNamesTheFirstThreeCollisions) {
  // The eleven keys collapse into five names, A_1 to E_1. The warning spells out the first three
  // and says nothing of D_1 and E_1.
  auto warning = python_output_binding_env_collision_warning(
      bindings_with_keys({"a-1", "a_1", "b-1", "b.1", "c-1", "c 1", "d-1", "d_1", "e-1", "e_1", "e.1"}));
  ASSERT_TRUE(warning);
  EXPECT_EQ(*warning,
            "Declared python outputs omitted ambiguous per-output env aliases because multiple output keys normalize "
            "to the same name (OSTREL_PYTHON_OUTPUT_A_1 <- a-1, a_1; OSTREL_PYTHON_OUTPUT_B_1 <- b-1, b.1; "
            "OSTREL_PYTHON_OUTPUT_C_1 <- c-1, c 1). Use OSTREL_PYTHON_OUTPUT_BINDINGS_JSON as the authoritative map.");
}

TEST(PythonArtifactNextActions, FollowTheRunsDeclarations) {
  const std::string last = "If the script is compute-only, rerun with artifact_mode='compute_only' or omit artifact_mode.";
  const std::string plain_read = "Read OSTREL_PYTHON_OUTPUT_BINDINGS_JSON and write exactly to those file paths.";
  struct Case {
    const char* name;
    bool output_dir, declared, write_args;
    std::vector<std::string> keys;
    std::vector<std::string> actions;
  };
  // An output folder takes precedence over the other declarations. Without one, the advice quotes
  // at most three aliases, so the fourth key d is not named. When every key collides there is no
  // alias to quote, and the collision warning is placed before the closing advice. That case
  // dereferences the warning, so its keys must keep colliding.
  const std::vector<Case> cases = {
      {"an output folder", true, true, true, {"a"},
       {"Update the script to read OSTREL_PYTHON_OUTPUT_DIR and write reusable artifacts under output_dir_ref or the "
        "declared outputs[].",
        last}},
      {"declared outputs with aliases", false, true, false, {"a", "b", "c", "d"},
       {"This run declared outputs[] without output_dir_ref, so OSTREL_PYTHON_OUTPUT_DIR is not set. Read "
        "OSTREL_PYTHON_OUTPUT_BINDINGS_JSON and, when helpful, the unambiguous per-output env aliases (for example "
        "`OSTREL_PYTHON_OUTPUT_A`, `OSTREL_PYTHON_OUTPUT_B`, `OSTREL_PYTHON_OUTPUT_C`) and write exactly to those "
        "file paths.",
        last}},
      {"write arguments whose keys all collide", false, false, true, {"x-y", "x_y"},
       {"This run declared write-intent path outputs without output_dir_ref, so OSTREL_PYTHON_OUTPUT_DIR is not set. " +
            plain_read,
        *python_output_binding_env_collision_warning(bindings_with_keys({"x-y", "x_y"})), last}},
      {"nothing declared", false, false, false, {},
       {"Update the script to write artifacts under output_dir_ref or the declared outputs[].", last}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_artifact_missing_output_next_actions(c.output_dir, c.declared, c.write_args,
                                                          bindings_with_keys(c.keys)),
              c.actions)
        << c.name;
  }
}

TEST(PythonArtifactContract, TheErrorCarriesTheRunsReferences) {
  // Compared as exact text, so the key order and the null for an absent output_dir_ref are part of
  // the check.
  EXPECT_EQ(artifact_required_missing_contract_error("@session/a.py", "@session", std::nullopt),
            R"({"cwd_ref":"@session","error":"PYTHON_ARTIFACT_CONTRACT_REQUIRED","error_code":)"
            R"("PYTHON_ARTIFACT_CONTRACT_REQUIRED","hint":"Declare a writable output_dir_ref, outputs[], or )"
            R"(write-intent path args before rerunning python.run.","output_dir_ref":null,"reason":"python.run with )"
            R"(artifact_mode='artifact_required' requires output_dir_ref, outputs[], or args with )"
            R"(path_intent='write'","retryable":false,"script_ref":"@session/a.py"})");
  // A blank output_dir_ref is reported as it was given, neither trimmed nor turned into null.
  auto with_dir = j(artifact_required_missing_contract_error("@session/a.py", "@skillws:x", std::string("  ")));
  EXPECT_EQ(with_dir["output_dir_ref"], "  ");
}

TEST(PythonDeclaredOutputs, ARealRunWritesItsBindingsAndTheyComeBackUnderTheirKeys) {
  python_test::PythonSessionFixture fx;
  // The script below does not write the third output, which shows how the merge treats a declared
  // file that is absent.
  auto bindings = resolve_python_declared_output_bindings(
      fx.state, {{"report", "@session/out/report.md"}, {"chart-data", "@session/out/chart.csv"}, {"missing", "@session/none.txt"}},
      {});
  ASSERT_TRUE(bindings) << bindings.error();
  // Has to run before the script, because Python's open() does not create missing folders.
  ASSERT_TRUE(prepare_python_output_binding_parent_dirs(*bindings));
  // Uses both ways to find a path: the JSON map for report, and the alias for chart-data, whose
  // hyphen becomes an underscore in the variable name.
  test::write_text(fx.session_dir / "script.py",
                   "import json, os\n"
                   "paths = json.loads(os.environ['OSTREL_PYTHON_OUTPUT_BINDINGS_JSON'])\n"
                   "open(paths['report'], 'w').write('# report\\n')\n"
                   "open(os.environ['OSTREL_PYTHON_OUTPUT_CHART_DATA'], 'w').write('a,b\\n')\n");
  infra::ProcessSpec spec{.program = "python3", .arguments = {(fx.session_dir / "script.py").string()},
                          .working_dir = fx.session_dir, .environment = infra::child_process_environment()};
  // Laid over the inherited environment, so a binding variable replaces an inherited one of the
  // same name.
  for (auto& [name, value] : python_output_binding_env_vars(*bindings)) spec.environment[name] = value;
  auto run = infra::run_process(spec);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->status.exit_code, 0) << run->stderr_text;

  // The result already uses the key report for another path, so the merge has to find a free key
  // for the declared file.
  Json result = j(R"({"success": true, "result_files": {"report": "/elsewhere/report.md"}})");
  merge_declared_output_bindings(result, *bindings);
  const std::string report = (fx.session_dir / "out/report.md").string();
  const std::string chart = (fx.session_dir / "out/chart.csv").string();
  // Lists every declared binding under its own key, including the file that was not written.
  EXPECT_EQ(result["declared_output_bindings"],
            (Json{{"chart-data", chart}, {"missing", (fx.session_dir / "none.txt").string()}, {"report", report}}));
  // Takes in just the declared files that exist. The script's own report entry is kept and the
  // declared one is added as report_2.
  EXPECT_EQ(result["result_files"],
            (Json{{"chart-data", chart}, {"report", "/elsewhere/report.md"}, {"report_2", report}}));
  // Follows the order of declaration, without the missing file.
  EXPECT_EQ(result["output_paths"], (Json{report, chart}));
  EXPECT_EQ(test::read_text(fx.session_dir / "out/report.md"), "# report\n");

  // With no bindings the merge adds no keys, not even empty ones.
  Json untouched = j(R"({"success": true})");
  merge_declared_output_bindings(untouched, {});
  EXPECT_EQ(untouched, j(R"({"success": true})"));
}

}  // namespace
}  // namespace ostrel::tools
