// The skills tool's input repair, the typed read of its arguments and the
// executor's small normalisers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skills/skills_input.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

// Covers the way of a skills tool call from raw JSON to typed arguments. normalize_skills_input()
// first repairs lists sent as text and flattens structured script arguments, noting each repair in
// a flag; read_skills_args() then turns the object into typed fields or an error. The helper here
// folds the repaired input and its flags, or the error, into one string, so a table row can state
// either outcome.
std::string repaired_or_error(const Json& input) {
  auto repaired = normalize_skills_input(input);
  if (!repaired) return "error: " + repaired.error();
  return infra::json_dump(repaired->input) + " " + infra::json_dump(Json(repaired->flags));
}

TEST(SkillsInputRepair, ArraysGivenAsJsonText) {
  // Real arrays and null pass unchanged and raise no flag. Text is parsed and must turn out to be
  // an array, so "docs" in quotes is refused although it is valid JSON. With two repairs, the flag
  // for args comes before that for output_refs, even though the input names them the other way
  // round.
  const std::vector<std::pair<Json, std::string>> cases{
      {{{"action", "create"}, {"files", R"([{"path": "scripts/a.py", "content": "x"}])"}},
       R"({"action":"create","files":[{"content":"x","path":"scripts/a.py"}]} ["INPUT_FILES_JSON_STRING_NORMALIZED"])"},
      {{{"action", "update"}, {"remove_paths", nullptr}, {"change_scope", Json::array({"a"})}},
       R"({"action":"update","change_scope":["a"],"remove_paths":null} [])"},
      {{{"action", "update"}, {"change_scope", R"("docs")"}},
       "error: INVALID_SKILLS_ARGS: 'change_scope' must be array or JSON-array string"},
      {{{"action", "update"}, {"remove_paths", 3}},
       "error: INVALID_SKILLS_ARGS: 'remove_paths' must be array or JSON-array string"},
      {{{"action", "run_script"}, {"args", "not json"}},
       "error: INVALID_SKILLS_ARGS: 'args' must be array or JSON-array string"},
      {{{"action", "run_script"}, {"output_refs", R"(["@session/out.txt"])"}, {"args", "[]"}},
       R"({"action":"run_script","args":[],"output_refs":["@session/out.txt"]} )"
       R"(["INPUT_ARGS_JSON_STRING_NORMALIZED","INPUT_OUTPUT_REFS_JSON_STRING_NORMALIZED"])"},
      {Json::array(), "error: INVALID_SKILLS_ARGS: skills input must be a JSON object"},
      {"run_script", "error: INVALID_SKILLS_ARGS: skills input must be a JSON object"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(repaired_or_error(input), expected) << input.dump();
}

TEST(SkillsInputRepair, StructuredScriptArguments) {
  const Json entries = Json::array({
      "plain",
      {{"value_kind", " path "}, {"value_ref", "@session/in.csv"}, {"flag", "  --input "}, {"path_intent", "read"}},
      {{"value_kind", "flag"}, {"flag", " --verbose "}},
      {{"value_kind", "literal"}, {"value_ref", ""}, {"other", 1}},
  });
  // dump() sends the list as text, so both repairs run one after the other: first the text becomes
  // an array, then its objects become strings. That is why two flags are expected.
  auto repaired = normalize_skills_input({{"action", "run_script"}, {"name", "demo"}, {"args", entries.dump()}});
  ASSERT_TRUE(repaired) << repaired.error();
  // Four entries become five arguments, because a path that carries a flag yields the flag and
  // then the value. Kind and flag are trimmed, and unknown keys are ignored.
  EXPECT_EQ(repaired->input["args"], Json::array({"plain", "--input", "@session/in.csv", "--verbose", ""}));
  EXPECT_EQ(repaired->flags,
            (std::vector<std::string>{"INPUT_ARGS_JSON_STRING_NORMALIZED", "INPUT_ARGS_STRUCTURED_NORMALIZED"}));

  // Left alone for another action; strings only add no flag.
  auto load = normalize_skills_input({{"action", "load"}, {"args", entries}});
  ASSERT_TRUE(load);
  EXPECT_EQ(load->input["args"], entries);
  // The typed read takes only strings in args, so objects that were not flattened are refused at
  // this later step.
  EXPECT_FALSE(read_skills_args(load->input));
  auto strings = normalize_skills_input({{"action", "run_script"}, {"args", {"a", "b"}}});
  ASSERT_TRUE(strings);
  EXPECT_TRUE(strings->flags.empty());
  // The action is trimmed before it is compared, so padding does not switch the flattening off.
  auto padded = normalize_skills_input({{"action", " run_script "}, {"args", {{{"value_kind", "flag"}, {"flag", "-x"}}}}});
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->input["args"], Json::array({"-x"}));

  // The number in brackets is the zero-based place in the list. Kinds are case-sensitive, so
  // "Path" is refused, but the row that also has a bad path_intent shows that the intent is
  // checked before the kind.
  const std::vector<std::pair<Json, std::string>> failures{
      {{"plain", {{"value_kind", ""}}}, "skills.run_script args[1] object requires value_kind"},
      {{"a", "b", {{"value_kind", "Path"}, {"path_intent", "both"}}},
       "skills.run_script args[2].path_intent must be read or write"},
      {{{{"value_kind", "Path"}, {"value_ref", "x"}}}, "skills.run_script args[0].value_kind must be literal, path, or flag"},
      {{"a", {{"value_kind", "path"}}}, "skills.run_script args[1] with value_kind=path requires value_ref"},
      {{{{"value_kind", "flag"}, {"flag", "  "}}}, "skills.run_script args[0] with value_kind=flag requires flag"},
      {{"a", 3}, "skills.run_script args[1] must be a string or structured argument object"},
  };
  for (const auto& [args, message] : failures) {
    auto failed = normalize_skills_input({{"action", "run_script"}, {"name", "demo"}, {"script_id", "s"}, {"args", args}});
    ASSERT_FALSE(failed) << args.dump();
    // This error is itself JSON text, unlike the plain INVALID_SKILLS_ARGS lines, so that the
    // caller can read the code and retry_input from it.
    const Json error = Json::parse(failed.error());
    EXPECT_EQ(error["error_code"], "ARG_SCHEMA_MISMATCH");
    EXPECT_EQ(error["message"], message);
    EXPECT_EQ(error["error"], message);
    EXPECT_EQ(error["success"], false);
    EXPECT_EQ(error["retry_input"]["action"], "run_script");
    EXPECT_EQ(error["retry_input"]["name"], "demo");
    EXPECT_EQ(error["retry_input"]["script_id"], "s");
    // A field the caller did not send is left out of retry_input and not added as null.
    EXPECT_FALSE(error["retry_input"].contains("cwd_ref"));
  }
  auto converted_so_far = normalize_skills_input({{"action", "run_script"},
                                                   {"args", {{{"value_kind", "flag"}, {"flag", "-a"}}, 3}}});
  ASSERT_FALSE(converted_so_far);
  // The entry at index 0 was already turned into "-a" when the 3 at index 1 failed, so retry_input
  // carries just the converted part.
  EXPECT_EQ(Json::parse(converted_so_far.error())["retry_input"]["args"], Json::array({"-a"}));
}

TEST(SkillsArgsRead, TypedFailuresNameTheKey) {
  // The second item is a word that the message must contain: the missing key in some rows, the
  // offending type or value in others. The rest of the wording is left open.
  const std::vector<std::pair<Json, std::string>> failures{
      {{{"name", "demo"}}, "action"},
      {{{"action", "load"}, {"name", 3}}, "integer"},
      {{{"action", "run_script"}, {"timeout_sec", -1}}, "-1"},
      {{{"action", "run_script"}, {"timeout_sec", 1.5}}, "1.5"},
      {{{"action", "install"}, {"replace_existing", "yes"}}, "yes"},
      {{{"action", "create"}, {"files", {{{"content", "x"}}}}}, "path"},
  };
  for (const auto& [input, mentioned] : failures) {
    auto read = read_skills_args(input);
    ASSERT_FALSE(read) << input.dump();
    EXPECT_NE(read.error().find(mentioned), std::string::npos) << read.error();
  }
  // Unknown keys are ignored and null reads as not given. The key "template" ends up in the field
  // skill_template.
  auto read = read_skills_args({{"action", "update"}, {"name", "demo"}, {"template", "python"}, {"unknown", 1},
                                {"timeout_sec", 30}, {"replace_existing", true}, {"snapshot_id", nullptr},
                                {"skill_manifest", {{"version", "2"}}},
                                {"edits", {{{"path", "SKILL.md"}, {"op", "append"}, {"content", "x"}}}},
                                {"files", {{{"path", "scripts/a.py"}, {"source_ref", "@session/a.py"}}}}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->skill_template, "python");
  EXPECT_EQ(read->timeout_sec, 30u);
  EXPECT_EQ(read->replace_existing, true);
  EXPECT_EQ(read->snapshot_id, std::nullopt);
  ASSERT_TRUE(read->skill_manifest);
  EXPECT_EQ(read->skill_manifest->version, "2");
  // The list must exist and have one element before its contents mean anything; an absent optional
  // fails this check and is not dereferenced.
  ASSERT_TRUE(read->edits && read->edits->size() == 1);
  EXPECT_EQ((*read->files)[0].source_ref, "@session/a.py");
}

TEST(SkillsArgsRead, Normalisers) {
  // Entries are trimmed, blanks dropped, duplicates merged and the rest sorted, so four inputs
  // leave two.
  EXPECT_EQ(normalize_change_scope(std::vector<std::string>{" docs ", "", "api", "docs"}),
            (std::vector<std::string>{"api", "docs"}));
  EXPECT_TRUE(normalize_change_scope(std::nullopt).empty());
  EXPECT_EQ(normalize_optional_text(std::string("   ")), std::nullopt);
  EXPECT_EQ(normalize_optional_text(std::string(" id ")), "id");
  EXPECT_EQ(normalize_optional_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ostrel::skills
