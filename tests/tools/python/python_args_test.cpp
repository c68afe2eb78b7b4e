/*
 * Checks how a JSON value becomes a PythonArgs record or an error text. Each literal is parsed by
 * j and passed to read_python_args, while reject_legacy_python_run_fields inspects the raw JSON on
 * its own. clamp_python_timeout_sec takes the optional seconds the reader stored. The tests share
 * no state.
 */
#include <gtest/gtest.h>

#include "support/json_literal.hpp"
#include "tools/python/python_args.hpp"

namespace ostrel::tools {
namespace {

using test::j;

TEST(PythonArgsReader, ReadsBothElementFormsAndRefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* input;
    bool ok;
    const char* error_part;  // some words of the reader's message when it fails
  };
  // An args element in array form is refused with three or five entries, and an outputs element
  // with one, the message giving the count found. Enum words are matched by exact case, so Path
  // and Write fail, while an unknown key such as something_new is let through.
  const Case cases[] = {
      {R"({"script_ref": "@session/a.py"})", false, "action"},
      {R"({"action": "run", "timeout_sec": null})", true, ""},
      {R"({"action": "run", "something_new": [1, 2]})", true, ""},
      {R"({"action": "run", "args": [["--in", "@session/a", "read"]]})", false, "invalid length 3"},
      {R"({"action": "run", "args": [["--in", "@session/a", "read", "path", "x"]]})", false, "invalid length 5"},
      {R"({"action": "run", "args": [{"value_kind": "Path", "value_ref": "x"}]})", false, "Path"},
      {R"({"action": "run", "args": [{"value_kind": "path", "path_intent": "Write"}]})", false, "Write"},
      {R"({"action": "run", "artifact_mode": "required"})", false, "required"},
      {R"({"action": "run", "outputs": [["k"]]})", false, "invalid length 1"},
      {R"({"action": "run", "timeout_sec": -1})", false, "-1"},
      {R"(["run"])", false, "PythonArgs"},
  };
  for (const Case& c : cases) {
    auto args = read_python_args(j(c.input));
    EXPECT_EQ(args.has_value(), c.ok) << c.input;
    // Testing args again keeps error() from being read on a result that holds a value.
    if (!c.ok && !args) {
      EXPECT_NE(args.error().find(c.error_part), std::string::npos) << c.input << " -> " << args.error();
    }
  }
}

TEST(PythonArgsReader, TakesPositionalElementsNullsAndLineageFromTheSameObject) {
  // Blank text and null both count as absent. Array and object elements may be mixed in one list,
  // and the lineage fields sit at the top level of the input but land in args->lineage.
  auto args = read_python_args(j(R"({
    "action": "run", "script_ref": "  @session/a.py  ", "cwd_ref": "   ", "timeout_sec": null,
    "args": [[null, "@session/in.csv", "read", "path"], {"flag": "--verbose", "value_kind": "flag"}],
    "outputs": [["report", "@session/out/r.md"], {"key": "chart", "path_ref": "@session/c.png", "extra": 1}],
    "artifact_mode": "artifact_required", "output_dir_ref": null,
    "derived_from_ref": "@session/in.csv", "lineage_confidence": "high"})"));
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->script_ref, "@session/a.py");
  EXPECT_FALSE(args->cwd_ref);
  EXPECT_FALSE(args->timeout_sec);
  // An absent time-out becomes 120 seconds.
  EXPECT_EQ(clamp_python_timeout_sec(args->timeout_sec), 120u);
  ASSERT_EQ(args->args.size(), 2u);
  EXPECT_FALSE(args->args[0].flag);
  EXPECT_EQ(args->args[0].value_ref, "@session/in.csv");
  EXPECT_EQ(args->args[0].path_intent, runtime::FsPathIntent::read);
  EXPECT_EQ(args->args[0].value_kind, PythonArgValueKind::path);
  EXPECT_EQ(args->args[1].value_kind, PythonArgValueKind::flag);
  ASSERT_EQ(args->outputs.size(), 2u);
  EXPECT_EQ(args->outputs[0].key, "report");
  EXPECT_EQ(args->outputs[1].path_ref, "@session/c.png");
  EXPECT_EQ(args->artifact_mode, PythonArtifactMode::artifact_required);
  EXPECT_FALSE(args->output_dir_ref);
  EXPECT_EQ(args->lineage.derived_from_ref, "@session/in.csv");
  EXPECT_EQ(args->lineage.lineage_confidence, "high");
}

TEST(PythonArgsReader, ClampsTheTimeOut) {
  // The range is 1 to 1800, so 0 rises to 1 and 100000 drops to 1800.
  EXPECT_EQ(clamp_python_timeout_sec(0), 1u);
  EXPECT_EQ(clamp_python_timeout_sec(30), 30u);
  EXPECT_EQ(clamp_python_timeout_sec(100000), 1800u);
}

TEST(PythonLegacyFields, RefusesScriptAndCwdWhateverTheirValue) {
  const std::string legacy =
      "PATH_HANDLE_REQUIRED: python.run requires 'script_ref'/'cwd_ref'; legacy 'script'/'cwd' are unsupported";
  // The presence of the key decides, so even a null script is refused.
  for (const char* input : {R"({"action": "run", "script": null})", R"({"action": "run", "cwd": "/tmp"})"}) {
    auto checked = reject_legacy_python_run_fields(j(input));
    ASSERT_FALSE(checked) << input;
    EXPECT_EQ(checked.error(), legacy);
  }
  // Script differs in case, and an array has no keys, so both pass.
  for (const char* input : {R"({"action": "run", "Script": "a.py", "script_ref": "@session/a.py"})", R"(["script"])"}) {
    EXPECT_TRUE(reject_legacy_python_run_fields(j(input))) << input;
  }
}

}  // namespace
}  // namespace ostrel::tools
