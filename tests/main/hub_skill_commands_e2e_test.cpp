// The hub skill commands through the real executable against the hub
// double: install from the catalogue, the enable switch and their texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/hub_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

TEST(HubSkillCommands, InstallAndToggleOverTheBridge) {
  TempHome home;
  HubDouble hub;
  hub.set_items({{{"id", "hub-demo"}, {"name", "demo"}, {"description", "The demo skill"}, {"source", "official"},
                  {"status", "published"}},
                 {{"id", "hub-upper"}, {"name", "Upper"}}});
  hub.set_package("hub-demo", make_zip({{"SKILL.md", "---\nname: demo\ndescription: The demo skill\n---\nBody\n"}}));
  HeadlessApp app(HeadlessApp::Options{
      .home = home.path(),
      .extra_env = {{"OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url()},
                    {"OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1"}}});
  auto client = connect(app);
  const fs::path hub_root = home.user_data_root() / ".skills";

  BridgeAnswer installed = client->call("install_hub_skill", {{"skillId", "hub-demo"}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_TRUE(installed.value.is_null());
  EXPECT_TRUE(fs::exists(hub_root / "demo" / "SKILL.md"));
  auto store = nlohmann::json::parse(read_text(hub_root / ".state" / "hub_skills.json"));
  EXPECT_EQ(store["entries"]["demo"]["enabled"], true);
  EXPECT_EQ(hub.list_requests().size(), 1u);
  EXPECT_EQ(hub.export_requests().size(), 1u);
  // The installed skill is an official skill of the registry now.
  BridgeAnswer info = client->call("skill_info", {{"name", "demo"}});
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.value["source"], "official");

  // The cached catalogue answers these without another list request.
  EXPECT_EQ(client->call("install_hub_skill", {{"skillId", " hub-demo"}}).error, "HUB_SKILL_NOT_FOUND:  hub-demo");
  EXPECT_EQ(client->call("install_hub_skill", {{"skillId", "hub-upper"}}).error, "HUB_SKILL_NAME_INVALID: Upper");
  EXPECT_EQ(hub.list_requests().size(), 1u);
  EXPECT_EQ(hub.export_requests().size(), 1u);

  BridgeAnswer toggled = client->call("toggle_hub_skill", {{"skillName", " demo "}, {"enabled", false}});
  ASSERT_TRUE(toggled.ok) << toggled.error;
  store = nlohmann::json::parse(read_text(hub_root / ".state" / "hub_skills.json"));
  EXPECT_EQ(store["entries"]["demo"]["enabled"], false);
  EXPECT_EQ(client->call("skill_info", {{"name", "demo"}}).value["status"], "disabled");
  EXPECT_EQ(client->call("toggle_hub_skill", {{"skillName", "Demo"}, {"enabled", true}}).error,
            "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  EXPECT_EQ(client->call("toggle_hub_skill", {{"skillName", "other"}, {"enabled", true}}).error,
            "HUB_SKILL_NOT_FOUND: other");
  EXPECT_FALSE(client->call("toggle_hub_skill", {{"skillName", "demo"}, {"enabled", "yes"}}).ok);
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
