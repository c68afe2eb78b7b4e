/*
 * Checks how the arguments of a Python run, written with handle references, become real paths.
 * Arguments are resolved in order into argv, and those that write also yield an output binding
 * with a key, a path and the root it lies under. The first failure ends the work with an error
 * text, and a separate function turns handle failures into a JSON error. Further tests cover the
 * scope of a run, which picks the allowed folders and the default working folder, and the handles
 * accepted as a working folder. The session fixture supplies the session folder, a mounted folder
 * and a skill workspace.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "python_session_fixture.hpp"
#include "tools/python/python_run_args.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using runtime::FsPathIntent;

// With no intent given, the resolver has to infer reading or writing from the words of the flag.
PythonRunArg path_arg(std::optional<std::string> flag, std::string value,
                      std::optional<FsPathIntent> intent = std::nullopt) {
  return {.flag = std::move(flag), .value_ref = std::move(value), .path_intent = intent,
          .value_kind = PythonArgValueKind::path};
}
// The value is optional here so that a test can leave it out, which the resolver must reject.
PythonRunArg literal_arg(std::optional<std::string> flag, std::optional<std::string> value,
                         std::optional<FsPathIntent> intent = std::nullopt) {
  return {.flag = std::move(flag), .value_ref = std::move(value), .path_intent = intent,
          .value_kind = PythonArgValueKind::literal};
}
PythonRunArg flag_arg(std::optional<std::string> flag) {
  return {.flag = std::move(flag), .value_kind = PythonArgValueKind::flag};
}

// Compares argv and bindings separately, since a path that is read belongs in argv but must not
// produce a binding.
TEST(PythonRunArgs, ResolvesArgumentsIntoArgvAndWriteBindings) {
  python_test::PythonSessionFixture fx;
  const fs::path s = fx.session_dir;
  struct Case {
    const char* name;
    std::vector<PythonRunArg> args;
    std::vector<std::string> argv;
    std::vector<PythonRunOutputBinding> bindings;
  };
  // Binding keys drop the leading dashes and turn inner ones into underscores. Output_Dir and
  // output_dir differ by case and stay separate, while a repeated Output_Dir becomes Output_Dir_2.
  // A write without a flag gets a numbered key, and a flag of nothing but dashes falls back to
  // "item". The root in a binding is the folder behind the handle, not the parent of the file. A
  // literal is treated as a path if it names a known handle, whatever its case.
  const std::vector<Case> cases = {
      {"a read flag", {path_arg("--config", "@session/config.yaml")}, {"--config", (s / "config.yaml").string()}, {}},
      {"keys from flags, case kept, repeats counted",
       {path_arg("--Output-Dir", "@session/a"), path_arg("--output-dir", "@session/b"),
        path_arg(" --Output-Dir ", "@session/c")},
       {"--Output-Dir", (s / "a").string(), "--output-dir", (s / "b").string(), "--Output-Dir", (s / "c").string()},
       {{"Output_Dir", s / "a", s}, {"output_dir", s / "b", s}, {"Output_Dir_2", s / "c", s}}},
      {"a positional write counts every argument before it",
       {flag_arg("--verbose"), literal_arg("--mode", "fast"), path_arg(std::nullopt, "@session/r.csv", FsPathIntent::write)},
       {"--verbose", "--mode", "fast", (s / "r.csv").string()},
       {{"output_3", s / "r.csv", s}}},
      {"a flag of dashes only", {path_arg("---", "@session/x", FsPathIntent::write)}, {"---", (s / "x").string()},
       {{"item", s / "x", s}}},
      {"words of both lists make a write", {path_arg("--input-output", "@session/io.csv")},
       {"--input-output", (s / "io.csv").string()}, {{"input_output", s / "io.csv", s}}},
      {"the write root of a mounted folder and a skill workspace",
       {path_arg("--out", "@folder:m/res/x.json"), path_arg("--save", "@skillws:demo/y.txt")},
       {"--out", (fx.mount_dir / "res/x.json").string(), "--save", (fx.skill_workspace / "y.txt").string()},
       {{"out", fx.mount_dir / "res/x.json", fx.mount_dir}, {"save", fx.skill_workspace / "y.txt", fx.skill_workspace}}},
      {"a literal under an unknown handle stays text, a padded one is trimmed",
       {literal_arg("--tag", "@unknown/x"), literal_arg(std::nullopt, "  two words  ")},
       {"--tag", "@unknown/x", "two words"}, {}},
      {"a literal naming a handle is a path", {literal_arg("--data", "@SESSION/d.csv")},
       {"--data", (s / "d.csv").string()}, {}},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_python_run_args_from_handles(fx.state, c.args);
    ASSERT_TRUE(resolved) << c.name << ": " << resolved.error();
    EXPECT_EQ(resolved->argv, c.argv) << c.name;
    EXPECT_EQ(resolved->output_bindings, c.bindings) << c.name;
  }
}

TEST(PythonRunArgs, ArgvTextReplacesInvalidUtf8OfTheResolvedPath) {
  python_test::PythonSessionFixture fx;
  // The byte E9 followed by a slash is not valid UTF-8, though it is allowed in a Linux file name.
  const fs::path odd = fx.root / "caf\xe9";
  fs::create_directories(odd);
  fx.register_handle("@folder:odd", odd, runtime::PathHandleKind::mounted_folder, true);
  auto resolved = resolve_python_run_args_from_handles(fx.state, {path_arg("--output", "@folder:odd/r.csv")});
  ASSERT_TRUE(resolved) << resolved.error();
  // In argv the bad byte becomes the three bytes of the replacement character, so this text no
  // longer names the real folder. Code that looks for the output has to use the binding.
  EXPECT_EQ(resolved->argv, (std::vector<std::string>{"--output", fx.root.string() + "/caf\xEF\xBF\xBD/r.csv"}));
  // The binding keeps the real path.
  EXPECT_EQ(resolved->output_bindings.front().path, odd / "r.csv");
}

TEST(PythonRunArgs, TheFirstFailingArgumentEndsTheResolution) {
  python_test::PythonSessionFixture fx;
  const std::string intent_tail = "' must declare path_intent='read' or 'write'";
  struct Case {
    const char* name;
    std::vector<PythonRunArg> args;
    std::string error;
  };
  // The message names the argument by its flag, or by <positional-path> when it has none. Neither
  // "-o" nor "--" holds a word that tells reading from writing, so an intent is required. Values
  // are trimmed before they are checked and quoted: " data/x.csv " appears without its spaces, and
  // a blank value counts as missing. The last case holds two faults and must report the first.
  const std::vector<Case> cases = {
      {"a positional path without intent", {path_arg(std::nullopt, "@session/a")},
       "PYTHON_ARGS_INTENT_REQUIRED: path argument '<positional-path>" + intent_tail},
      {"a short flag without intent", {path_arg("-o", "@session/a")},
       "PYTHON_ARGS_INTENT_REQUIRED: path argument '-o" + intent_tail},
      {"dashes only without intent", {path_arg("--", "@session/a")},
       "PYTHON_ARGS_INTENT_REQUIRED: path argument '--" + intent_tail},
      {"a literal naming @session needs an intent too", {literal_arg(std::nullopt, "@session/x")},
       "PYTHON_ARGS_INTENT_REQUIRED: path argument '<positional-path>" + intent_tail},
      {"a path that is no handle", {path_arg("--config", " data/x.csv ")},
       "PATH_HANDLE_REQUIRED: path argument 'data/x.csv' must use a handle reference"},
      {"a blank path", {path_arg("--config", "  ")},
       "PYTHON_ARGS_SCHEMA_ERROR: value_ref must be non-empty for path/literal args"},
      {"a blank literal", {literal_arg("--name", "   ")},
       "PYTHON_ARGS_SCHEMA_ERROR: value_ref must be non-empty for path/literal args"},
      {"a literal without a value", {literal_arg("--name", std::nullopt)},
       "PYTHON_ARGS_SCHEMA_ERROR: value_ref must be non-empty for path/literal args"},
      {"a flag argument without a flag", {flag_arg("  ")},
       "PYTHON_ARGS_SCHEMA_ERROR: value_kind='flag' requires non-empty flag"},
      {"the later of two faults is not reached",
       {path_arg("--config", "plain"), flag_arg(std::nullopt)},
       "PATH_HANDLE_REQUIRED: path argument 'plain' must use a handle reference"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_python_run_args_from_handles(fx.state, c.args);
    ASSERT_FALSE(resolved) << c.name;
    EXPECT_EQ(resolved.error(), c.error) << c.name;
  }
}

TEST(PythonRunArgs, HandleFailuresPassThroughUnchanged) {
  python_test::PythonSessionFixture fx;
  // A read-only handle refuses writing with the resolver's own text.
  fx.register_handle("@folder:ro", fx.mount_dir, runtime::PathHandleKind::mounted_folder, false);
  // The flag --out implies writing, which the read-only handle refuses. The check looks for the
  // code inside the text and leaves the rest of the wording to the resolver.
  auto refused = resolve_python_run_args_from_handles(fx.state, {path_arg("--out", "@folder:ro/x")});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("PATH_HANDLE_INTENT_MISMATCH"), std::string::npos) << refused.error();

  // The reference starts in the session folder and climbs out of it with "..". Any code of the
  // PATH_HANDLE_ family will do here.
  auto escaping = resolve_python_run_args_from_handles(fx.state, {path_arg("--out", "@session/../x")});
  ASSERT_FALSE(escaping);
  EXPECT_TRUE(escaping.error().find("PATH_HANDLE_") != std::string::npos) << escaping.error();
}

TEST(PythonRunArgs, WrapsOnlyHandleFailures) {
  const std::string hint = "All path-like python.run args must use handle references produced earlier in the turn.";
  // In a plain text error, the part before the colon becomes both error and error_code, and the
  // full text is kept as the reason.
  auto wrapped = infra::json_parse(wrap_python_run_arg_resolution_error(
      "PATH_HANDLE_REQUIRED: path argument 'x' must use a handle reference"));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(*wrapped, infra::Json::parse(R"({
    "error": "PATH_HANDLE_REQUIRED", "error_code": "PATH_HANDLE_REQUIRED",
    "reason": "PATH_HANDLE_REQUIRED: path argument 'x' must use a handle reference",
    "hint": "All path-like python.run args must use handle references produced earlier in the turn.",
    "retryable": false})"));
  // A structured handle error keeps its code and becomes the reason text.
  const std::string structured = R"({"error_code":"PATH_HANDLE_NOT_FOUND","message":"m"})";
  // The code is read from inside the JSON text. The reason then holds that whole JSON document as
  // a string, not as a nested object.
  auto rewrapped = infra::json_parse(wrap_python_run_arg_resolution_error(structured));
  ASSERT_TRUE(rewrapped);
  EXPECT_EQ((*rewrapped)["error_code"], "PATH_HANDLE_NOT_FOUND");
  EXPECT_EQ((*rewrapped)["reason"], structured);
  EXPECT_EQ((*rewrapped)["hint"], hint);

  // These come back unchanged. The first carries a code of another family, the second has no
  // underscore after PATH_HANDLE and so is not one of its codes, and the third has no code.
  for (const char* plain : {"PYTHON_ARGS_INTENT_REQUIRED: path argument '-o' must declare path_intent='read' or 'write'",
                            "PATH_HANDLE: short", "something failed"}) {
    EXPECT_EQ(wrap_python_run_arg_resolution_error(plain), plain);
  }
}

TEST(PythonRunScopeTest, ChoosesTheSkillFoldersOnlyForAScriptInsideThem) {
  python_test::PythonSessionFixture fx;
  const fs::path skill_root = fx.root / "skills" / "demo";
  // The folder is created but run.py is not, so the scope is decided from the script's path
  // without the file having to exist.
  fs::create_directories(skill_root / "scripts");
  SkillPythonContext skill{.skill_name = "demo", .skill_info_name = "demo", .skill_root = skill_root,
                           .workspace_dir = fx.skill_workspace};

  auto in_skill = determine_python_run_scope(skill_root / "scripts" / "run.py", fx.state, &skill);
  ASSERT_TRUE(in_skill) << in_skill.error();
  // The skill root comes first and the workspace second. The order matters because the scopes are
  // compared as a whole.
  EXPECT_EQ(*in_skill, (PythonRunScope{true, {skill_root, fx.skill_workspace}}));
  // The skill name is trimmed before it goes into the handle, so " demo " gives @skillws:demo.
  EXPECT_EQ(default_python_cwd_ref(in_skill->is_skill_scope, std::string(" demo ")), "@skillws:demo");

  // The skill's script copied into the session runs in session scope.
  auto copied = determine_python_run_scope(fx.session_dir / "run.py", fx.state, &skill);
  // The skill is still passed in, but the script lies outside its root. The skill's folders are
  // then left out, and the default working folder is the session even though a skill name is
  // given.
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, (PythonRunScope{false, {fx.session_dir}}));
  EXPECT_EQ(default_python_cwd_ref(copied->is_skill_scope, std::string("demo")), "@session");

  // No workspace in this session: the skill root alone.
  skill.workspace_dir = fx.root / "missing-workspace";
  // A missing workspace is dropped without an error, and the run stays in skill scope.
  auto without_workspace = determine_python_run_scope(skill_root / "scripts" / "run.py", fx.state, &skill);
  ASSERT_TRUE(without_workspace) << without_workspace.error();
  EXPECT_EQ(*without_workspace, (PythonRunScope{true, {skill_root}}));

  // A missing skill root is an error, unlike a missing workspace. The run must not fall back to
  // session scope, which would change the folders it works with.
  skill.skill_root = fx.root / "gone";
  auto broken = determine_python_run_scope(skill_root / "scripts" / "run.py", fx.state, &skill);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("skill root: ")) << broken.error();

  // The change is made on a copy, which leaves the fixture's own state as it was.
  runtime::SessionState no_folder = fx.state;
  no_folder.session_dir = fx.root / "no-session";
  // Without a skill the session folder is the one root, so its absence has to fail the call.
  auto no_session = determine_python_run_scope(fx.session_dir / "a.py", no_folder, nullptr);
  ASSERT_FALSE(no_session);
  EXPECT_TRUE(no_session.error().starts_with("session root: ")) << no_session.error();
  // Skill scope without a skill name has no workspace to point to and falls back to the session.
  EXPECT_EQ(default_python_cwd_ref(true, std::nullopt), "@session");
}

TEST(PythonCwdRef, AllowsOnlyTheSessionAndSkillWorkspaces) {
  struct Case {
    const char* cwd_ref;
    bool allowed;
  };
  // The session handle is accepted in any case and with a path below it. The prefix @skillws: must
  // be in lower case and needs a name after it. Mounted folders and skill file handles are refused
  // as working folders.
  for (const Case& c : {Case{"@SESSION", true}, Case{"@Session/sub", true}, Case{"@skillws:a/sub", true},
                        Case{"@skillws:", false}, Case{"@SKILLWS:a", false}, Case{"@skillfs:a", false},
                        Case{"@folder:x", false}}) {
    auto checked = ensure_python_cwd_ref_allowed(c.cwd_ref);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.cwd_ref;
    if (!c.allowed) {
      // The refusal quotes the reference as it was given, with its case unchanged.
      EXPECT_EQ(checked.error(), std::string("PATH_HANDLE_SCOPE_VIOLATION: cwd_ref '") + c.cwd_ref +
                                     "' must use @session or @skillws:<name>");
    }
  }
  // Text that is no handle at all gets a different code from a handle of the wrong kind, so the
  // caller can tell the two mistakes apart.
  auto not_a_handle = ensure_python_cwd_ref_allowed("x");
  ASSERT_FALSE(not_a_handle);
  EXPECT_EQ(not_a_handle.error(), "PATH_HANDLE_REQUIRED: expected handle reference like '@session/...', got 'x'");
}

}  // namespace
}  // namespace ostrel::tools
