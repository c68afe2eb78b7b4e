/*
 * Checks the digests of skill management results and the two text helpers for warnings and errors.
 * The action, taken from the input or else from the result, selects a list, load or mutation
 * digest, and each kind has keys that the others lack. The tests follow that split: first the
 * helpers, then the choice of digest, then the fields of each kind. Texts are trimmed and cut by
 * characters, and lists are capped while their counts run on past the cap.
 */
#include <gtest/gtest.h>

#include "tools/digests/digest_texts.hpp"
#include "tools/digests/skills_digests.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Parses both literals for short cases. Tests that generate long lists or texts call the builder
// directly.
Json skills_digest(std::string_view input, std::string_view result) {
  return build_skills_digest(j(input), j(result));
}

// Blank texts and other types are skipped, and the count is of distinct texts, so "b" given twice
// counts once.
TEST(DigestWarnings, TrimsSortsAndKeepsSixDistinctTexts) {
  auto two = digest_warnings(j(R"({"warnings": ["b", "  a  ", "b", "", 5, null]})"));
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.warnings, (std::vector<std::string>{"a", "b"}));

  // The input is in reverse order to show that sorting comes before the cap. Capping first would
  // lose "a" instead of "g", and the count stays 7 although six are kept.
  auto seven = digest_warnings(j(R"({"warnings": ["g", "f", "e", "d", "c", "b", "a"]})"));
  EXPECT_EQ(seven.count, 7u);
  EXPECT_EQ(seven.warnings, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

  // Cut by characters, so two warnings that differ only past the cut are one.
  std::string long_warning(150, 'w');
  // Both texts become 140 letters and three dots, so duplicates must be removed after cutting for
  // the count to be 1.
  auto cut = digest_warnings(Json{{"warnings", {long_warning + "x", long_warning + "y"}}});
  EXPECT_EQ(cut.count, 1u);
  EXPECT_EQ(cut.warnings.at(0), std::string(140, 'w') + "...");
  // A lone string is not taken as a list of one.
  EXPECT_EQ(digest_warnings(j(R"({"warnings": "just one"})")).count, 0u);
}

// Null and blank text mean no error, but false is a value and is written as "false". Text longer
// than 240 characters is cut, with the dots added on top.
TEST(DigestErrorText, TrimsStringsAndWritesOtherValuesAsJson) {
  EXPECT_EQ(digest_error_text(j(R"({"error": {"code": 3}})")), R"({"code":3})");
  EXPECT_EQ(digest_error_text(j(R"({"error": "  boom "})")), "boom");
  EXPECT_EQ(digest_error_text(j(R"({"error": "   "})")), std::nullopt);
  EXPECT_EQ(digest_error_text(j(R"({"error": null})")), std::nullopt);
  EXPECT_EQ(digest_error_text(j(R"({"error": false})")), "false");
  EXPECT_EQ(digest_error_text(Json{{"error", std::string(300, 'e')}}), std::string(240, 'e') + "...");
}

// The key conflict_count marks a list digest and has_content a load digest, so their presence
// tells which one was chosen.
TEST(SkillsDigest, TheExactActionPicksTheDigest) {
  // "list" and "load" exactly; any other text, capitals included, is a mutation.
  EXPECT_TRUE(skills_digest(R"({"action": " list "})", "{}").contains("conflict_count"));
  EXPECT_FALSE(skills_digest(R"({"action": "LIST"})", "{}").contains("conflict_count"));
  EXPECT_EQ(skills_digest(R"({"action": "LIST"})", "{}")["action"], "LIST");
  // The result's action is used when the input has none, and likewise when the input's is blank.
  EXPECT_TRUE(skills_digest("{}", R"({"action": "load"})").contains("has_content"));
  EXPECT_TRUE(skills_digest(R"({"action": "  "})", R"({"action": "load"})").contains("has_content"));
  EXPECT_EQ(skills_digest("{}", "{}")["action"], "");
  // Neither value is an object, yet a digest is still built. With no error reported, success
  // defaults to true.
  EXPECT_EQ(skills_digest("[]", "null")["success"], true);
}

TEST(SkillsListDigest, ComputesTheSummaryWhenTheResultHasNone) {
  auto digest = skills_digest(R"({"action": "list"})", R"({"skills": [
      {"name": "a", "source": " user ", "status": "active"},
      {"name": "b", "source": "OFFICIAL", "status": "Disabled"},
      "not a skill", {"other": 1}]})");
  // The total counts all four elements, even the text and the object without known fields. Source
  // and status are matched without regard to capitals, so "OFFICIAL" and "Disabled" are counted.
  EXPECT_EQ(digest["summary"], j(R"({"total": 4, "official_count": 1, "user_count": 1, "active_count": 1,
                                     "disabled_count": 1})"));
  EXPECT_EQ(digest["skills_count"], 4);
  EXPECT_EQ(digest["skills"].size(), 2u);
  // The entry keeps the original spelling, as only the counting ignores capitals.
  EXPECT_EQ(digest["skills"][1], j(R"({"name": "b", "source": "OFFICIAL", "status": "Disabled"})"));
  EXPECT_EQ(digest["error"], nullptr);
  EXPECT_EQ(digest["conflicts"], Json::array());

  // A summary of its own is kept even with one key; one of nulls only is not.
  EXPECT_EQ(skills_digest(R"({"action": "list"})", R"({"summary": {"total": 9}})")["summary"], j(R"({"total": 9})"));
  EXPECT_EQ(skills_digest(R"({"action": "list"})", R"({"summary": {"total": null}})")["summary"]["total"], 0);
}

// Places under the cap go to usable entries only, while the counts cover every element.
TEST(SkillsListDigest, CapsEntriesWithoutCountingSkippedElements) {
  // Neither of these gives an entry. They raise skills_count to 32 but take none of the 24 places,
  // so the first entry is s0.
  Json skills = Json::array({"x", Json::object()});
  for (int i = 0; i < 30; ++i) skills.push_back({{"name", "s" + std::to_string(i)}, {"loaded", i % 2 == 0}});
  Json conflicts = Json::array();
  for (int i = 0; i < 25; ++i) conflicts.push_back({{"name", "c"}, {"winner_source", "user"}, {"extra", 1}});
  auto digest = build_skills_digest(j(R"({"action": "list"})"), {{"skills", skills}, {"conflicts", conflicts}});
  EXPECT_EQ(digest["skills_count"], 32);
  ASSERT_EQ(digest["skills"].size(), 24u);
  EXPECT_EQ(digest["skills"][0]["name"], "s0");
  EXPECT_EQ(digest["conflict_count"], 25);
  ASSERT_EQ(digest["conflicts"].size(), 20u);
  // Only known conflict fields are copied, so extra is gone.
  EXPECT_EQ(digest["conflicts"][0], j(R"({"name": "c", "winner_source": "user"})"));
}

TEST(SkillsLoadDigest, SuccessContentAndPolicyFlags) {
  struct Case {
    const char* result;
    bool success;
    bool has_content;
    bool has_policy;
  };
  // An explicit success decides even when an error stands beside it. Without one, success means
  // that no error was reported. Blank content counts as none, but a context_policy of null counts
  // as present because only the key is looked for.
  for (const auto& c : std::vector<Case>{
           {R"({})", true, false, false},
           {R"({"error": "no such skill"})", false, false, false},
           {R"({"success": false})", false, false, false},
           {R"({"success": true, "error": "x", "content": "  "})", true, false, false},
           {R"({"content": "# Use me", "context_policy": null})", true, true, true},
       }) {
    auto digest = skills_digest(R"({"action": "load"})", c.result);
    EXPECT_EQ(digest["success"], c.success) << c.result;
    EXPECT_EQ(digest["has_content"], c.has_content) << c.result;
    EXPECT_EQ(digest["has_context_policy"], c.has_policy) << c.result;
    EXPECT_EQ(digest.contains("content_preview"), c.has_content) << c.result;
    EXPECT_EQ(digest.contains("error"), Json::parse(c.result).contains("error")) << c.result;
  }
}

// The limit is 1400 characters. The units take 2, 3 and 4 bytes in UTF-8, so a limit in bytes
// would give a different length for each.
TEST(SkillsLoadDigest, CutsTheContentByCharactersInEveryScript) {
  for (const std::string unit : {"é", "技", "🙂"}) {
    std::string content;
    for (int i = 0; i < 2000; ++i) content += unit;
    // The content starts with two spaces that must be gone before the cut, or the preview would
    // end two characters early. The blank message leaves no key at all.
    auto digest = build_skills_digest(j(R"({"action": "load"})"),
                                      {{"content", "  " + content + "\n"}, {"skill", " pdf "}, {"message", " "}});
    std::string expected;
    for (int i = 0; i < 1400; ++i) expected += unit;
    EXPECT_EQ(digest["content_preview"], expected + "...") << unit;
    EXPECT_EQ(digest["skill"], "pdf");
    EXPECT_FALSE(digest.contains("message"));
  }
}

TEST(SkillsMutationDigest, WritesTheFieldsTheActionReported) {
  // The blank text and the number are skipped and not counted, so 25 elements give a count of 23
  // and a list of 20. In the list digest skipped elements do count.
  Json changed = Json::array({"", 4});
  for (int i = 0; i < 23; ++i) changed.push_back("p" + std::to_string(i));
  auto digest = build_skills_digest(
      j(R"({"action": "update"})"),
      {{"success", true},
       {"skill", " notes "},
       {"template", ""},
       {"changed_paths", changed},
       {"removed_paths", {" ", 7}},
       {"refreshed_sessions", "3"},
       {"unloaded_sessions", 2},
       {"skills", Json::array()},
       {"validation", {{"ok", "yes"}, {"message", " "}}},
       {"file_summary", {{"file_count", 4}, {"script_count", -1}, {"has_manifest", true}}},
       {"script_id", "s1"}});
  EXPECT_EQ(digest["skill"], "notes");
  EXPECT_FALSE(digest.contains("template"));
  EXPECT_EQ(digest["changed_paths_count"], 23);
  EXPECT_EQ(digest["changed_paths"].size(), 20u);
  EXPECT_EQ(digest["changed_paths"][0], "p0");
  // A list without a usable path leaves no count, not a count of 0.
  EXPECT_FALSE(digest.contains("removed_paths_count"));
  // Session counts must be numbers. The text "3" is dropped here, though search counts accept
  // digits in text.
  EXPECT_FALSE(digest.contains("refreshed_sessions"));
  EXPECT_EQ(digest["unloaded_sessions"], 2);
  EXPECT_FALSE(digest.contains("skills_count"));
  // The ok value is not a boolean and the message is blank, so nothing remains and the whole
  // object is left out. In file_summary only the negative script_count is lost.
  EXPECT_FALSE(digest.contains("validation"));
  EXPECT_EQ(digest["file_summary"], j(R"({"file_count": 4, "has_manifest": true})"));
  EXPECT_FALSE(digest.contains("script_id")) << "run fields only for run_script";
  EXPECT_FALSE(digest.contains("error"));
}

// The blank text and the number in script_args are skipped, leaving a count of 14 and a list of
// 12.
TEST(SkillsMutationDigest, AScriptRunKeepsItsCommandArgumentsAndOutput) {
  Json script_args = Json::array({" ", 1});
  for (int i = 0; i < 14; ++i) script_args.push_back("--a" + std::to_string(i));
  auto run = Json{{"script_id", "fill"},
                  {"runner", "python"},
                  {"command", "python3"},
                  {"args", {"fill.py", "my form.pdf"}},
                  {"exit_code", 0},
                  {"timeout_sec", nullptr},
                  {"script_args", script_args},
                  {"stdout_preview", " "},
                  {"stdout", std::string(300, 'o')},
                  {"stderr", "warn"}};
  auto digest = build_skills_digest(j(R"({"action": "run_script"})"), run);
  // The arguments are joined to the command with spaces, and the one that contains a space is
  // quoted so that its bounds stay visible.
  EXPECT_EQ(digest["command_preview"], R"(python3 fill.py "my form.pdf")");
  // An exit code of 0 is a real value and is kept, while the null timeout is left out.
  EXPECT_EQ(digest["exit_code"], 0);
  EXPECT_FALSE(digest.contains("timeout_sec"));
  EXPECT_EQ(digest["script_args_count"], 14);
  EXPECT_EQ(digest["script_args"].size(), 12u);
  // The blank stdout_preview is passed over and the full stdout is cut to 280 characters in its
  // place.
  EXPECT_EQ(digest["stdout_preview"], std::string(280, 'o') + "...");
  EXPECT_EQ(digest["stderr_preview"], "warn");
  // The action is compared exactly, so with capitals the same result gives no run fields.
  EXPECT_FALSE(build_skills_digest(j(R"({"action": "Run_Script"})"), run).contains("command_preview"));
}

}  // namespace
}  // namespace ostrel::tools
