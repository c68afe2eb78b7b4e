// The steps create and update share: which paths are skill Python scripts,
// the result's warning list, and the provenance the written scripts get in
// the session (imported text untrusted) as saved in session.runtime.json.
#include "chat/skills/skill_authoring_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/session_runtime_state.hpp"
#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Checks the helpers from the smallest up: which paths count as skill Python scripts, how warnings
// are merged and added to a result, and how a change to a skill's files updates the script records
// in the session. The last part works on real files, since the records are also saved to the
// session folder and read back from there.
TEST(SkillAuthoringSteps, SkillPythonScriptPaths) {
  // Outer spaces, backslashes and the case of the extension are tolerated, but the folder must be
  // exactly "scripts/" at the start, and the file needs a name before ".py".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"scripts/a.py", true},       {" scripts\\sub\\b.PY ", true}, {"scripts/.py", false},
      {"scripts/a.pyc", false},     {"./scripts/a.py", false},     {"Scripts/a.py", false},
      {"scripts/", false},          {"   ", false},                {"lib/a.py", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_skill_scripts_python_path(path), expected) << path;
}

TEST(SkillAuthoringSteps, WarningsAreMergedSortedAndAppendedOnce) {
  // "a " is in both lists and is kept once, with its space. Sorting goes by character code, so "A"
  // comes before "a ".
  EXPECT_EQ(collect_skill_mutation_warnings({"b", "a "}, {"a ", "A"}), (std::vector<std::string>{"A", "a ", "b"}));

  struct Case {
    std::string name;
    Json result;
    std::string warning;
    Json expected;
  };
  // A "warnings" value that is not an array is replaced by a new list, a blank warning does not
  // even create one, and a result that is not an object is left as it is.
  const std::vector<Case> cases = {
      {"no list yet", Json::object(), "W: x", Json{{"warnings", {"W: x"}}}},
      {"not an array", Json{{"warnings", "x"}}, "W", Json{{"warnings", {"W"}}}},
      {"kept untrimmed after others", Json{{"warnings", {"a"}}}, " W ", Json{{"warnings", {"a", " W "}}}},
      {"a repeat", Json{{"warnings", {"W"}}}, "W", Json{{"warnings", {"W"}}}},
      {"blank", Json::object(), "  ", Json::object()},
      {"not an object", Json::array(), "W", Json::array()},
  };
  // Each row is copied because the call edits the result in place.
  for (auto c : cases) {
    append_skill_mutation_warning(c.result, c.warning);
    EXPECT_EQ(c.result, c.expected) << c.name;
  }
}

class SkillScriptProvenance : public test::SkillFlowTest {};

TEST_F(SkillScriptProvenance, WrittenScriptsAreRecordedAndImportedOnesUntrusted) {
  const fs::path skill = home.user_data_root() / "skills" / "demo";
  for (const char* file : {"scripts/own.py", "scripts/imported.py", "notes.md", "scripts/gone.py"})
    test::write_text(skill / file, "print(1)\n");
  // Gives gone.py a record first; without it the removal below would have nothing to drop and
  // would prove nothing.
  ASSERT_TRUE(sync_skill_script_provenance(session, skill, {"scripts/gone.py"}, {},
                                           runtime::SessionScriptProvenanceKind::agent_authored));
  // The file is gone from disk before its record is dropped, so the removal has to work from the
  // path alone.
  fs::remove(skill / "scripts" / "gone.py");

  // The leading space in " scripts/imported.py" is deliberate: it must still match the trimmed
  // entry in the untrusted list at the end.
  const auto synced = sync_skill_script_provenance(
      session, skill, {"scripts/own.py", " scripts/imported.py", "notes.md"}, {"scripts/gone.py"},
      runtime::SessionScriptProvenanceKind::agent_authored, {"scripts/imported.py"});
  ASSERT_TRUE(synced) << synced.error();
  ASSERT_EQ(session.script_provenance.size(), 2u) << "the removed script's record is dropped, notes.md never recorded";

  const Json saved = Json::parse(test::read_text(session.session_dir / runtime::kSessionRuntimeFileName));
  const std::string text = saved.dump();
  for (const auto& [key, record] : session.script_provenance) {
    // Imported text does not change the kind: both scripts are agent_authored, and just the
    // untrusted flag tells them apart.
    EXPECT_EQ(record.kind, runtime::SessionScriptProvenanceKind::agent_authored);
    EXPECT_EQ(record.derived_from, skill.string());
    EXPECT_EQ(record.has_untrusted_origin, key.ends_with("imported.py")) << key;
    EXPECT_NE(text.find(key), std::string::npos) << "saved: " << key;
  }
  // Searches the whole saved text, so a dropped script may not linger in any field.
  EXPECT_EQ(text.find("gone.py"), std::string::npos);

  EXPECT_TRUE(sync_skill_script_provenance(session, skill, {"notes.md"}, {"scripts/none.py"},
                                           runtime::SessionScriptProvenanceKind::agent_authored))
      << "nothing to record or drop: nothing saved, no error";
}

}  // namespace
}  // namespace ostrel::chat
