// The hub skill commands through the real executable against the hub
// double: install from the catalogue, the enable switch, delete and their
// texts, and which of them tell the control plane.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/hub_double.hpp"
#include "support/hub_store_files.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Each test starts the app on a fresh home, waits for the startup broadcast to settle, then sends
// commands and compares three views: the bridge's answers, the files under the home, and the
// control-plane events. The settling has to come first, because the later event checks wait zero
// milliseconds and would otherwise pick up a startup event. The first test follows one skill from
// catalogue to disabled; the second starts from skills already on disk and removes them.
TEST(HubSkillCommands, InstallAndToggleOverTheBridge) {
  TempHome home;
  HubDouble hub;
  // The second item has a name that breaks the lowercase rule and no package behind it, so its
  // install has to fail before any download.
  hub.set_items({{{"id", "hub-demo"}, {"name", "demo"}, {"description", "The demo skill"}, {"source", "official"},
                  {"status", "published"}},
                 {{"id", "hub-upper"}, {"name", "Upper"}}});
  hub.set_package("hub-demo", make_zip({{"SKILL.md", "---\nname: demo\ndescription: The demo skill\n---\nBody\n"}}));
  HeadlessApp app(HeadlessApp::Options{
      .home = home.path(),
      .extra_env = {{"OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url()},
                    {"OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1"},
                    {"OSTREL_LOG_PROFILE", "support"}}});
  auto client = connect(app);
  ASSERT_TRUE(settle_startup_broadcast(app, *client).finished);
  const fs::path hub_root = home.user_data_root() / ".skills";

  BridgeAnswer installed = client->call("install_hub_skill", {{"skillId", "hub-demo"}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_TRUE(installed.value.is_null());
  EXPECT_TRUE(fs::exists(hub_root / "demo" / "SKILL.md"));
  // The parsed store is a snapshot of the file, so it is read again after the toggle.
  auto store = nlohmann::json::parse(read_text(hub_root / ".state" / "hub_skills.json"));
  EXPECT_EQ(store["entries"]["demo"]["enabled"], true);
  // One list and one export request are the baseline; the same counts after the failed installs
  // show that those reached the hub for nothing.
  EXPECT_EQ(hub.list_requests().size(), 1u);
  EXPECT_EQ(hub.export_requests().size(), 1u);
  // The installed skill is an official skill of the registry now.
  BridgeAnswer info = client->call("skill_info", {{"name", "demo"}});
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.value["source"], "official");
  // The install was told to the control plane before it answered.
  EXPECT_TRUE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());

  // The cached catalogue answers these without another list request.
  EXPECT_EQ(client->call("install_hub_skill", {{"skillId", " hub-demo"}}).error, "HUB_SKILL_NOT_FOUND:  hub-demo");
  EXPECT_EQ(client->call("install_hub_skill", {{"skillId", "hub-upper"}}).error, "HUB_SKILL_NAME_INVALID: Upper");
  EXPECT_EQ(hub.list_requests().size(), 1u);
  EXPECT_EQ(hub.export_requests().size(), 1u);

  // The skill name is trimmed here, while the install above takes its id exactly: " hub-demo" with
  // a leading space was not found.
  BridgeAnswer toggled = client->call("toggle_hub_skill", {{"skillName", " demo "}, {"enabled", false}});
  ASSERT_TRUE(toggled.ok) << toggled.error;
  store = nlohmann::json::parse(read_text(hub_root / ".state" / "hub_skills.json"));
  EXPECT_EQ(store["entries"]["demo"]["enabled"], false);
  // A disabled skill stays known to the registry and still answers, with a changed status.
  EXPECT_EQ(client->call("skill_info", {{"name", "demo"}}).value["status"], "disabled");
  // Capitals are refused, not lowered: "Demo" does not reach the installed demo. The next call has
  // a well-formed name that is not installed, and so gets a different error.
  EXPECT_EQ(client->call("toggle_hub_skill", {{"skillName", "Demo"}, {"enabled", true}}).error,
            "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  EXPECT_EQ(client->call("toggle_hub_skill", {{"skillName", "other"}, {"enabled", true}}).error,
            "HUB_SKILL_NOT_FOUND: other");
  EXPECT_FALSE(client->call("toggle_hub_skill", {{"skillName", "demo"}, {"enabled", "yes"}}).ok);
  // The install's event was already taken by the earlier wait, so an event found here could only
  // come from the calls after it.
  EXPECT_FALSE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value())
      << "a failed install and the toggle tell nothing";
  EXPECT_EQ(app.terminate(), 0);
}

// One command serves two kinds of skill: notes has an entry in the hub store, mine is a plain
// folder under skills. Both are loaded in two sessions, which shows whether a delete reaches
// beyond a single session.
TEST(HubSkillCommands, DeleteAHubInstallOrTheUserSkillOfThatName) {
  TempHome home;
  const fs::path root = home.user_data_root();
  const fs::path hub_root = root / ".skills";
  write_text(hub_root / "notes" / "SKILL.md", "---\nname: notes\ndescription: Notes\n---\n");
  // This entry is what makes notes a hub install; the folder and the entry must both be gone after
  // the delete.
  write_text(hub_root / ".state" / "hub_skills.json",
             hub_store_text({{"notes", hub_store_entry("notes", hub_root / "notes")}}));
  write_text(root / "skills" / "mine" / "SKILL.md", "---\nname: mine\ndescription: Mine\n---\n");
  for (const char* id : {"s1", "s2"})
    write_text(root / "sessions" / id / "session.runtime.json", R"({"loaded_skills": ["notes", "mine"]})");
  HeadlessApp app(HeadlessApp::Options{.home = home.path(), .extra_env = startup_log_env()});
  auto client = connect(app);
  ASSERT_TRUE(settle_startup_broadcast(app, *client).finished);
  for (const char* id : {"s1", "s2"}) ASSERT_TRUE(client->call("get_session_workspace_path", {{"sessionId", id}}).ok);
  // Returns the loaded skills as compact JSON text, so the comparisons depend on order too.
  auto loaded_in = [&](const char* id) {
    return client->call("skill_focus", {{"sessionId", id}, {"name", ""}}).value["loaded_skills"].dump();
  };

  // Refusals change nothing and tell nothing.
  EXPECT_EQ(client->call("delete_hub_skill", {{"skillName", "Notes"}}).error,
            "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  // A valid name found in neither place gives the not-found text, unlike the badly formed "Notes"
  // before it.
  EXPECT_EQ(client->call("delete_hub_skill", {{"skillName", "nothing"}}).error, "SKILL_NOT_FOUND: 'nothing'");
  EXPECT_FALSE(client->call("delete_hub_skill", {{"skillName", 3}}).ok);
  EXPECT_FALSE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());
  // Both skills are still loaded after the refusals. The session file lists notes first, but the
  // answer comes back sorted.
  EXPECT_EQ(loaded_in("s1"), R"(["mine","notes"])");

  BridgeAnswer hub_deleted = client->call("delete_hub_skill", {{"skillName", " notes "}});
  ASSERT_TRUE(hub_deleted.ok) << hub_deleted.error;
  EXPECT_TRUE(hub_deleted.value.is_null());
  EXPECT_FALSE(fs::exists(hub_root / "notes"));
  EXPECT_FALSE(nlohmann::json::parse(read_text(hub_root / ".state" / "hub_skills.json"))["entries"].contains("notes"));
  // Taking this event here matters for the second delete, whose own check then needs a new one.
  EXPECT_TRUE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());
  // The name must leave both the running app's answer and the session file on disk; if it stayed
  // in the file, a later start could read it back.
  for (const char* id : {"s1", "s2"}) {
    EXPECT_EQ(loaded_in(id), R"(["mine"])") << id;
    EXPECT_EQ(nlohmann::json::parse(read_text(root / "sessions" / id / "session.runtime.json"))["loaded_skills"].dump(),
              R"(["mine"])") << id;
  }
  EXPECT_FALSE(client->call("skill_info", {{"name", "notes"}}).ok);

  // No hub entry is called mine, so the same command falls through to the user's skill. Its folder
  // leaves skills/mine and something is kept under .trash.
  BridgeAnswer user_deleted = client->call("delete_hub_skill", {{"skillName", "mine"}});
  ASSERT_TRUE(user_deleted.ok) << user_deleted.error;
  EXPECT_FALSE(fs::exists(root / "skills" / "mine"));
  EXPECT_FALSE(fs::is_empty(root / "skills" / ".trash"));
  EXPECT_TRUE(client->wait_event("control-plane-updated", std::chrono::milliseconds(0)).has_value());
  // With notes already gone, removing mine leaves an empty list, not a missing field.
  EXPECT_EQ(loaded_in("s1"), "[]");
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
