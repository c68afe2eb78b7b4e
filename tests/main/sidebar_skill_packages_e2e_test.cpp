// The sidebar's package commands through the real executable: export of a
// user skill, preview and repair of a package file, and their refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the keys, so the export check below covers the order of the fields and not
// just their presence.
std::vector<std::string> keys_of(const infra::OrderedJson& value) {
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  return keys;
}

// Fills the home before the program starts, then runs export, preview and repair against that one
// instance, pairing each command with the inputs it refuses.
TEST(SidebarSkillPackages, ExportPreviewAndRepairOverTheBridge) {
  TempHome home;
  const std::string md = "---\nname: demo\ndescription: The demo skill\n---\nBody\n";
  write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md", md);
  const fs::path hub = home.user_data_root() / ".skills";
  write_text(hub / "notes" / "SKILL.md", "---\nname: notes\ndescription: Notes\n---\n");
  write_text(hub / ".state" / "hub_skills.json", hub_store_text({{"notes", hub_store_entry("notes", hub / "notes")}}));
  const fs::path package = home.path() / "incoming.skill";
  write_text(package, make_zip({{"SKILL.md", md}, {"helper.py", "print(1)\n"}}));
  // Taken before the program starts, so the comparison after the repair also covers the preview,
  // which reads the same file.
  const std::string package_bytes = read_text(package);
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);

  // The spaces around the name are trimmed before the lookup.
  BridgeAnswer exported = client->call("skill_export", {{"name", " demo "}});
  ASSERT_TRUE(exported.ok) << exported.error;
  EXPECT_EQ(keys_of(exported.value),
            (std::vector<std::string>{"skill", "source", "status", "package_path", "package_format", "file_summary"}));
  EXPECT_TRUE(fs::exists(exported.value["package_path"].get<std::string>()));
  // The spelling is checked before the lookup: "My Skill" fails for its capitals and space, while
  // "missing" is well formed and is only then not found.
  EXPECT_EQ(client->call("skill_export", {{"name", "My Skill"}}).error,
            "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  EXPECT_EQ(client->call("skill_export", {{"name", "missing"}}).error, "SKILL_NOT_FOUND: 'missing'");

  // Preview takes packagePath as a direct argument, whereas repair expects package_path inside a
  // request object.
  BridgeAnswer preview = client->call("skill_preview_package", {{"packagePath", package.string()}});
  ASSERT_TRUE(preview.ok) << preview.error;
  EXPECT_EQ(client->call("skill_preview_package", {{"packagePath", "   "}}).error, "package path must not be empty");

  // A null target_name is accepted as not given. The answer names the input as
  // original_package_path.
  BridgeAnswer repaired =
      client->call("skill_repair_package", {{"request", {{"package_path", package.string()}, {"target_name", nullptr}}}});
  ASSERT_TRUE(repaired.ok) << repaired.error;
  EXPECT_EQ(repaired.value["original_package_path"], package.string());
  EXPECT_TRUE(repaired.value.contains("changes"));
  EXPECT_EQ(read_text(package), package_bytes);  // the user's file is never changed
  // Without the path field only the field's name is looked for in the error; a blank path, by
  // contrast, has a fixed message of its own.
  BridgeAnswer no_path = client->call("skill_repair_package", {{"request", {{"target_name", "x"}}}});
  EXPECT_NE(no_path.error.find("package_path"), std::string::npos) << no_path.error;
  EXPECT_EQ(client->call("skill_repair_package", {{"request", {{"package_path", " "}}}}).error,
            "package path must not be empty");
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
