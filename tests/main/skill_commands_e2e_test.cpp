// The skill step of the start-up and the skill commands through the real
// executable, in a temporary home holding system, hub and user skills.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/hub_store_files.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

std::string md(const std::string& name) { return "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n"; }

// Writes the whole home in SetUp, before a test launches the program, because the start-up step
// works on what it finds on disk. There is one skill folder each for system and hub, and two for
// the user, one of them with a bad manifest.
class SkillCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = home.user_data_root();
    write_text(root / ".system_skills" / "report" / "SKILL.md", md("report"));
    write_text(root / ".skills" / "notes" / "SKILL.md", md("notes"));
    write_text(root / ".skills" / ".state" / "hub_skills.json",
               test::hub_store_text({{"notes", test::hub_store_entry("notes", root / ".skills" / "notes")}}));
    write_text(root / "skills" / "demo" / "SKILL.md", md("demo"));
    // The alias differs from the folder name, so the later calls with "dm" succeed only if aliases
    // are resolved.
    write_text(root / "skills" / "demo" / "skill.manifest.json", R"({"alias": "dm", "version": "2.0"})");
    write_text(root / "skills" / "broken" / "SKILL.md", md("broken"));
    // A lone brace is not valid JSON: the file exists but cannot be parsed.
    write_text(root / "skills" / "broken" / "skill.manifest.json", "{");
    // What interrupted operations left behind.
    for (const fs::path& leftover : {root / ".tmp" / "ostrel_skill_package_prepare_1_x", root / ".tmp" / "ostrel_skill_backup_demo_2",
                                     root / "skills" / ".demo.staging-1", root / ".skills" / ".notes.backup-2"}) {
      // Each leftover is a folder with a file inside, so the cleaning has to remove it with its
      // contents.
      write_text(leftover / "file", "x");
    }
    // Only demo is loaded and no skill is active, which the focus calls below build on.
    write_text(root / "sessions" / "s1" / "session.runtime.json", R"({"loaded_skills": ["demo"]})");
  }
  fs::path root() const { return home.user_data_root(); }

  TempHome home;
};

TEST_F(SkillCommands, StartUpCleansLeftoversAndTheCommandsAnswer) {
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);

  for (const fs::path& leftover : {root() / ".tmp" / "ostrel_skill_package_prepare_1_x", root() / ".tmp" / "ostrel_skill_backup_demo_2",
                                   root() / "skills" / ".demo.staging-1", root() / ".skills" / ".notes.backup-2"}) {
    // Checked right after connecting, so the cleaning must be over by the time a client is served.
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
  }

  BridgeAnswer info = client->call("skill_info", {{"name", "dm"}});
  ASSERT_TRUE(info.ok) << info.error;
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "alias", "author", "description", "version", "source", "status",
                                            "visibility", "manifest_present", "diagnostics"}));
  EXPECT_EQ(info.value["name"], "demo");
  EXPECT_EQ(info.value["version"], "2.0");
  BridgeAnswer broken = client->call("skill_info", {{"name", "broken"}});
  ASSERT_TRUE(broken.ok) << broken.error;
  // A manifest that cannot be parsed does not fail the command: it counts as not present, and the
  // reason goes into a single diagnostic.
  EXPECT_EQ(broken.value["manifest_present"], false);
  ASSERT_EQ(broken.value["diagnostics"].size(), 1u);
  EXPECT_TRUE(broken.value["diagnostics"][0].get<std::string>().starts_with("SKILL_MANIFEST_INVALID: "));
  EXPECT_EQ(client->call("skill_info", {{"name", "  "}}).error, "SKILL_NOT_FOUND: empty skill name");
  // The source of a hub skill is reported as "official", not by its folder.
  EXPECT_EQ(client->call("skill_info", {{"name", "notes"}}).value["source"], "official");

  // The session becomes live, then its loaded skill is focused by its alias.
  ASSERT_TRUE(client->call("get_session_workspace_path", {{"sessionId", "s1"}}).ok);
  BridgeAnswer focused = client->call("skill_focus", {{"sessionId", "s1"}, {"name", " dm "}});
  ASSERT_TRUE(focused.ok) << focused.error;
  // The whole text is compared, so the order of the keys counts too. The request said " dm ", but
  // the answer uses the real name throughout.
  EXPECT_EQ(focused.value.dump(),
            R"({"active_skill":"demo","handle":{"name":"demo","source_handle":"@skillfs:demo",)"
            R"("workspace_handle":"@skillws:demo"},"loaded_skills":["demo"],"session_id":"s1"})");
  const fs::path runtime_file = root() / "sessions" / "s1" / "session.runtime.json";
  // Read while the program is still running, so the focus must be saved by the time of the answer
  // and not just on exit.
  EXPECT_EQ(nlohmann::json::parse(read_text(runtime_file))["active_skill"], "demo");

  // The report skill exists in the home but is not in the session's loaded list, so the refusal is
  // about loading and not about an unknown name.
  EXPECT_EQ(client->call("skill_focus", {{"sessionId", "s1"}, {"name", "report"}}).error,
            "SKILL_NOT_LOADED: focus requires skill 'report' to be loaded first");
  EXPECT_EQ(client->call("skill_focus", {{"sessionId", "s9"}, {"name", "demo"}}).error, "SESSION_NOT_FOUND: 's9'");
  // An empty name clears the focus here, while skill_info treats a blank one as an error. The
  // answer shows null, the saved file drops the key, and demo stays loaded.
  BridgeAnswer cleared = client->call("skill_focus", {{"sessionId", "s1"}, {"name", ""}});
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(cleared.value.dump(), R"({"active_skill":null,"handle":null,"loaded_skills":["demo"],"session_id":"s1"})");
  EXPECT_FALSE(nlohmann::json::parse(read_text(runtime_file)).contains("active_skill"));
  EXPECT_EQ(app.terminate(), 0);

  // Read only after the program has ended, so its log is no longer being written.
  const std::string log = read_text(root() / "app.log");
  EXPECT_NE(log.find("skill_lifecycle_ready"), std::string::npos) << log;
}

}  // namespace
}  // namespace ostrel::test
