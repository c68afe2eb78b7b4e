// The sidebar's skill list and skill actions through the real executable:
// rows by kind of skill, disabling a skill loaded in live sessions, metadata
// edits, deletion into the trash, and the name rule before anything changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/hub_store_files.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// The description goes into the front matter unquoted, so pass plain text without characters that
// YAML treats specially. The name is independent of the folder: the fixture puts `Upper` in the
// folder `upper`.
std::string skill_md(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n";
}

// Returns a pointer into `list`, or null when no row has that name; aliases are not compared. The
// list must outlive the pointer: with a temporary answer it may be used only within the same
// expression. `list` must contain `skills`, since the const lookup cannot add a missing key.
const infra::OrderedJson* row_named(const infra::OrderedJson& list, const std::string& name) {
  for (const auto& row : list["skills"])
    if (row["name"] == name) return &row;
  return nullptr;
}

TEST(SidebarSkillActions, EmptyListAnswersZeroTotals) {
  TempHome home;
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);
  BridgeAnswer list = client->call("skill_list");
  ASSERT_TRUE(list.ok) << list.error;
  // Comparing the whole text pins the key order and shows that an empty home gives an empty array
  // and zeros, not null or absent fields.
  EXPECT_EQ(list.value.dump(), R"({"skills":[],"summary":{"total":0,"active_count":0,"disabled_count":0}})");
  EXPECT_EQ(app.terminate(), 0);
}

// A broken manifest belongs to its own skill: the other skill's metadata
// edits, switches and deletion go on, and the broken one's row says why.
TEST(SidebarSkillActions, ABrokenNeighbourBreaksNoOtherSkill) {
  TempHome home;
  const fs::path root = home.user_data_root();
  write_text(root / "skills" / "alpha" / "SKILL.md", skill_md("alpha", "The alpha skill"));
  write_text(root / "skills" / "bom" / "SKILL.md", skill_md("bom", "Broken manifest"));
  // The JSON stops after a comma, so it cannot be parsed. The same text is compared later to show
  // that the edits to `alpha` did not touch this file.
  write_text(root / "skills" / "bom" / "skill.manifest.json", R"({"alias": "b",)");
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);

  BridgeAnswer aliased = client->call("skill_modify", {{"name", "alpha"}, {"patch", {{"alias", "first"}, {"author", "Ann"}}}});
  ASSERT_TRUE(aliased.ok) << aliased.error;
  EXPECT_EQ(aliased.value["alias"], "first");
  EXPECT_EQ(aliased.value["author"], "Ann");
  // The alias set just before is used as the name here, and the real name is used to switch the
  // skill on again. Both must lead to the same skill.
  BridgeAnswer off = client->call("skill_set_enabled", {{"name", "first"}, {"enabled", false}});
  ASSERT_TRUE(off.ok) << off.error;
  BridgeAnswer on = client->call("skill_set_enabled", {{"name", "alpha"}, {"enabled", true}});
  ASSERT_TRUE(on.ok) << on.error;
  EXPECT_EQ(on.value["status"], "active");
  EXPECT_EQ(client->call("skill_info", {{"name", "first"}}).value["diagnostics"].dump(), "[]");

  // The broken skill keeps its file and reports it in its own row.
  EXPECT_EQ(read_text(root / "skills" / "bom" / "skill.manifest.json"), R"({"alias": "b",)");
  // Editing the broken skill has to fail because its manifest cannot be read, while `skill_info`
  // below still succeeds and carries the problem as a diagnostic.
  BridgeAnswer own_edit = client->call("skill_modify", {{"name", "bom"}, {"patch", {{"alias", "b2"}}}});
  EXPECT_TRUE(own_edit.error.starts_with("SKILL_MANIFEST_INVALID: invalid JSON in ")) << own_edit.error;
  BridgeAnswer broken = client->call("skill_info", {{"name", "bom"}});
  ASSERT_TRUE(broken.ok) << broken.error;
  ASSERT_EQ(broken.value["diagnostics"].size(), 1u);
  const std::string diagnostic = broken.value["diagnostics"][0];
  // The diagnostic starts with the code twice, whereas the `skill_modify` error above has it once.
  // The full manifest path follows, so the row tells which file to mend.
  EXPECT_TRUE(diagnostic.starts_with("SKILL_MANIFEST_INVALID: SKILL_MANIFEST_INVALID: invalid JSON in " +
                                     (root / "skills" / "bom" / "skill.manifest.json").string()))
      << diagnostic;
  BridgeAnswer list = client->call("skill_list");
  ASSERT_TRUE(list.ok) << list.error;
  // The broken skill still counts, so the total is 2 and not 1.
  EXPECT_EQ(list.value["summary"]["total"], 2);

  BridgeAnswer deleted = client->call("skill_delete", {{"name", "alpha"}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_FALSE(fs::exists(root / "skills" / "alpha"));
  EXPECT_EQ(app.terminate(), 0);
}

// Lays out seven skills over three roots, plus two sessions, before any process exists. Each test
// starts its own `HeadlessApp` afterwards, so the application finds everything at startup and a
// test can choose its own options.
class SidebarSkillFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = home.user_data_root();
    write_text(root / "skills" / "demo" / "SKILL.md", skill_md("demo", "The demo skill"));
    // Has no description, so its row must show the placeholder text.
    write_text(root / "skills" / "quiet" / "SKILL.md", "---\nname: quiet\n---\nBody\n");
    write_text(root / "skills" / "off" / "SKILL.md", skill_md("off", "Switched off"));
    // Only `off` is in the state file. Skills without an entry there are expected to be active.
    write_text(root / "skills" / ".state" / "skills_state.json",
               R"({"skills":{"off":{"disabled":true,"updated_at":"2026-01-01T00:00:00Z"}}})");
    write_text(root / "skills" / "upper" / "SKILL.md", skill_md("Upper", "Named with a capital"));
    write_text(root / ".system_skills" / "helper" / "SKILL.md", skill_md("helper", "A system skill"));
    write_text(root / ".system_skills" / "core-cap" / "SKILL.md", skill_md("core-cap", "A capability"));
    // The visibility is padded and capitalised on purpose: `core-cap` must still be recognised,
    // which shows in the table below as `can_disable` being false, unlike `helper` from the same
    // root.
    write_text(root / ".system_skills" / "core-cap" / "skill.manifest.json",
               R"({"name":"core-cap","metadata":{"visibility":" System "}})");
    const fs::path hub = root / ".skills";
    write_text(hub / "notes" / "SKILL.md", skill_md("notes", "Notes"));
    write_text(hub / ".state" / "hub_skills.json",
               hub_store_text({{"notes", hub_store_entry("notes", hub / "notes")}}));
    // Both sessions start with `demo` in their runtime files, which gives the loaded count of 2
    // that the second test begins with.
    for (const char* id : {"s1", "s2"})
      write_text(root / "sessions" / id / "session.runtime.json", R"({"loaded_skills": ["demo"]})");
  }

  TempHome home;
};

TEST_F(SidebarSkillFixture, RowsByKindOfSkill) {
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);
  BridgeAnswer list = client->call("skill_list");
  ASSERT_TRUE(list.ok) << list.error;
  std::vector<std::string> names;
  for (const auto& row : list.value["skills"]) names.push_back(row["name"]);
  // The roots are merged into one list sorted by name. `Upper` comes first because a capital
  // letter has a lower byte value than any lowercase one.
  EXPECT_EQ(names, (std::vector<std::string>{"Upper", "core-cap", "demo", "helper", "notes", "off", "quiet"}));

  struct Case {
    std::string name, source, status;
    bool can_disable, can_delete, can_export;
  };
  // User skills can be deleted and exported, official ones cannot. `can_disable` tells whether the
  // switch is available, not its position: it stays true for `off`, which is already disabled.
  for (const Case& c : std::vector<Case>{
           {"demo", "user", "active", true, true, true},
           {"off", "user", "disabled", true, true, true},
           {"notes", "official", "active", true, false, false},
           {"helper", "official", "active", true, false, false},
           {"core-cap", "official", "active", false, false, false},
       }) {
    const auto* row = row_named(list.value, c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ((*row)["source"], c.source) << c.name;
    EXPECT_EQ((*row)["status"], c.status) << c.name;
    EXPECT_EQ((*row)["can_disable"], c.can_disable) << c.name;
    EXPECT_EQ((*row)["can_delete"], c.can_delete) << c.name;
    EXPECT_EQ((*row)["can_export"], c.can_export) << c.name;
  }
  const auto* quiet = row_named(list.value, "quiet");
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->dump(),
            R"({"name":"quiet","alias":"","author":"","version":"","source":"user","status":"active",)"
            R"("description":"No description available","can_disable":true,"can_delete":true,)"
            R"("can_export":true,"loaded_session_count":0})");
  const auto& summary = list.value["summary"];
  // All seven names above are counted; `off` is the one disabled skill, which leaves six active.
  EXPECT_EQ(summary["total"], 7);
  EXPECT_EQ(summary["disabled_count"], 1);
  EXPECT_EQ(summary["active_count"], 6);
  EXPECT_EQ(app.terminate(), 0);
}

TEST_F(SidebarSkillFixture, DisableModifyAndDeleteReachTheLiveSessions) {
  const fs::path root = home.user_data_root();
  HeadlessApp app(HeadlessApp::Options{.home = home.path(), .extra_env = startup_log_env()});
  auto client = connect(app);
  // Waits until the startup broadcast is over. Otherwise its event could still be pending at the
  // end of the test, where no `control-plane-updated` event may be found.
  ASSERT_TRUE(settle_startup_broadcast(app, *client).finished);
  for (const char* id : {"s1", "s2"}) {  // live sessions whose runtime file has the skill loaded
    ASSERT_TRUE(client->call("get_session_workspace_path", {{"sessionId", id}}).ok) << id;
    ASSERT_TRUE(client->call("skill_focus", {{"sessionId", id}, {"name", "demo"}}).ok) << id;
  }
  EXPECT_EQ((*row_named(client->call("skill_list").value, "demo"))["loaded_session_count"], 2);

  // A refused name or a failing service unloads nothing.
  EXPECT_EQ(client->call("skill_set_enabled", {{"name", "  "}, {"enabled", false}}).error,
            "skill name must not be empty");
  // Lookup is case sensitive, so `Demo` does not find `demo`. `skill_set_enabled` reports an
  // unknown skill here, while `skill_delete` below refuses `My Skill` for its form.
  EXPECT_EQ(client->call("skill_set_enabled", {{"name", "Demo"}, {"enabled", false}}).error,
            "SKILL_NOT_FOUND: 'Demo'");
  EXPECT_EQ(client->call("skill_delete", {{"name", "My Skill"}}).error,
            "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  // `notes` comes from the hub and its row has `can_delete` false. Only the refusal is checked,
  // not its text.
  EXPECT_EQ(client->call("skill_delete", {{"name", "notes"}}).ok, false);
  EXPECT_EQ((*row_named(client->call("skill_list").value, "demo"))["loaded_session_count"], 2);

  BridgeAnswer disabled = client->call("skill_set_enabled", {{"name", " demo "}, {"enabled", false}});
  ASSERT_TRUE(disabled.ok) << disabled.error;
  EXPECT_EQ(disabled.value["status"], "disabled");
  // The count falls from 2 to 0 in the answer itself, so the sessions must be unloaded before the
  // command replies.
  EXPECT_EQ(disabled.value["loaded_session_count"], 0);
  EXPECT_NE(read_text(root / "skills" / ".state" / "skills_state.json").find("\"demo\""), std::string::npos);
  for (const char* id : {"s1", "s2"}) {
    // Focusing with an empty name still answers with `loaded_skills`, so it is used here to read
    // the state of each session.
    BridgeAnswer focus = client->call("skill_focus", {{"sessionId", id}, {"name", ""}});
    ASSERT_TRUE(focus.ok) << focus.error;
    EXPECT_EQ(focus.value["loaded_skills"].dump(), "[]") << id;
  }
  BridgeAnswer enabled = client->call("skill_set_enabled", {{"name", "demo"}, {"enabled", true}});
  ASSERT_TRUE(enabled.ok) << enabled.error;
  EXPECT_EQ(enabled.value["status"], "active");
  // Enabling does not bring the skill back into the sessions it was unloaded from, so the count
  // stays 0.
  EXPECT_EQ(enabled.value["loaded_session_count"], 0);

  BridgeAnswer modified = client->call("skill_modify", {{"name", "demo"}, {"patch", {{"alias", "dm"}}}});
  ASSERT_TRUE(modified.ok) << modified.error;
  EXPECT_EQ(modified.value["alias"], "dm");
  EXPECT_NE(read_text(root / "skills" / "demo" / "skill.manifest.json").find("\"dm\""), std::string::npos);
  // An empty patch is accepted and answers the same full row as the edit before it.
  BridgeAnswer unchanged = client->call("skill_modify", {{"name", "demo"}, {"patch", infra::OrderedJson::object()}});
  ASSERT_TRUE(unchanged.ok) << unchanged.error;
  EXPECT_EQ(unchanged.value, modified.value);
  // `helper` is a system skill, so its metadata cannot be edited. The error text is left open and
  // only has to be non-empty.
  BridgeAnswer official = client->call("skill_modify", {{"name", "helper"}, {"patch", {{"author", "me"}}}});
  EXPECT_FALSE(official.ok);
  EXPECT_FALSE(official.error.empty());

  // The earlier disabling unloaded the skill everywhere, so it is loaded again to give the
  // deletion something to unload.
  ASSERT_TRUE(client->call("skill_load", {{"sessionId", "s1"}, {"name", "demo"}}).ok);
  BridgeAnswer deleted = client->call("skill_delete", {{"name", "demo"}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_EQ(deleted.value.dump(), R"({"ok":true})");
  EXPECT_FALSE(fs::exists(root / "skills" / "demo"));
  // The trash lies inside the skills folder itself, so the list check below also shows that its
  // contents are not taken for skills.
  EXPECT_FALSE(fs::is_empty(root / "skills" / ".trash"));
  EXPECT_EQ(client->call("skill_focus", {{"sessionId", "s1"}, {"name", ""}}).value["loaded_skills"].dump(), "[]");
  EXPECT_EQ(row_named(client->call("skill_list").value, "demo"), nullptr);

  // None of these commands broadcasts.
  EXPECT_FALSE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
