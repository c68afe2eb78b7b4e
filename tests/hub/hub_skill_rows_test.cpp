// The hub skill rows: catalogue and installed hub skills merged over one
// fixture home (a hub store, installed folders, user skills), the name
// order, and the catalogue checks of an install.
#include "hub/hub_skill_manager.hpp"

#include <gtest/gtest.h>

#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// An absent description and an empty one are kept apart, since the merge must tell a hub that says
// nothing from one that gives a text. Status is fixed to "published".
HubSkillRemoteItem remote(std::string id, std::string name, std::optional<std::string> description,
                          std::string source = "official") {
  return {.id = std::move(id), .name = std::move(name), .description = std::move(description),
          .source = std::move(source), .status = "published"};
}

// Rows are compared as JSON text, so one comparison covers the field names, their order and the
// order of the rows.
std::string rows_text(const std::vector<HubSkillInfo>& rows) {
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back(infra::write_json(row));
  return out.dump();
}

// The keys are listed in the order the rows are written in; another order would give another text.
std::string row(const std::string& id, const std::string& name, const std::string& description,
                const std::string& source, const std::string& status, const std::string& install, bool can_delete,
                bool update) {
  return ordered_json{{"id", id}, {"name", name}, {"description", description}, {"source", source},
                      {"remote_status", status}, {"install_status", install}, {"can_delete", can_delete},
                      {"update_available", update}}
      .dump();
}

// No server is involved: the catalogue is handed to merge_snapshot as a value, and the local side
// comes from the store file and the skill folders under the temporary home.
class HubRows : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = *HubSkillManager::create();
  }
  // Kept out of SetUp because the first check of the merge test needs a home with nothing
  // installed.
  void installed_fixture() {
    skill(hub() / "alpha", "alpha", "Alpha skill");
    skill(hub() / "beta", "beta", "  Beta skill  ");
    skill(hub() / "gamma", "gamma", "Gamma skill");
    skill(hub() / "quiet", "quiet", "");
    // This entry is disabled, sits under a key unlike its name and has its own source and status.
    // That shows which values come from the store when the catalogue is silent, and that a
    // catalogue item finds it by id.
    ordered_json beta = test::hub_store_entry("beta", hub() / "beta", false, "hub-beta");
    beta["source"] = "stored-source";
    beta["remote_status"] = "stored-status";
    test::write_text(manager.state_path,
                     test::hub_store_text({{"alpha", test::hub_store_entry("alpha", hub() / "alpha", true, "hub-alpha")},
                                           {"legacy-key", beta},
                                           {"gamma", test::hub_store_entry("gamma", hub() / "gamma", true, "hub-gamma")},
                                           {"quiet", test::hub_store_entry("quiet", hub() / "quiet", true, "hub-quiet")}}));
    skill(home.user_data_root() / "skills" / "mine", "mine", "My skill");
  }
  static void skill(const fs::path& dir, const std::string& name, const std::string& description) {
    // The description is quoted so that its outer spaces survive the front matter and reach the
    // code that trims them.
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: \"" + description + "\"\n---\nBody\n");
  }
  fs::path hub() const { return home.user_data_root() / ".skills"; }

  test::TempHome home;
  HubSkillManager manager;
};

TEST_F(HubRows, MergedRowsOverOneFixture) {
  EXPECT_EQ(rows_text(merge_snapshot(manager, {})), "[]");
  installed_fixture();
  // An empty catalogue: every installed skill, with what the store recorded.
  EXPECT_EQ(rows_text(merge_snapshot(manager, {})),
            "[" + row("hub-alpha", "alpha", "Alpha skill", "official", "published", "installed_enabled", true, false) +
                "," + row("hub-beta", "beta", "Beta skill", "stored-source", "stored-status", "installed_disabled", true, false) +
                "," + row("hub-gamma", "gamma", "Gamma skill", "official", "published", "installed_enabled", true, false) +
                "," + row("hub-quiet", "quiet", "", "official", "published", "installed_enabled", true, false) + "]");

  // Descriptions are compared after trimming but with case: "alpha SKILL" differs from "Alpha
  // skill" and counts as an update, " Beta skill " does not. An empty source falls back to the
  // stored "official" for alpha, while fresh has no entry to fall back on and stays empty. The
  // user's "mine" keeps its own text and can be deleted, yet counts as not installed.
  const HubCatalogue catalogue{
      remote("hub-alpha", "alpha", " alpha SKILL ", ""),       // differs in case only; empty source
      remote("hub-beta", "beta-renamed", " Beta skill "),      // matched by id under another key
      remote("hub-gamma", "gamma", std::nullopt),              // no description: never an update
      remote("hub-quiet", "quiet", "  Quiet from the hub "),   // empty local description
      remote("hub-mine", "mine", "Mine from the hub"),         // a user namesake
      remote("hub-fresh", "fresh", " Fresh ", ""),             // nothing local; empty source
  };
  EXPECT_EQ(rows_text(merge_snapshot(manager, catalogue)),
            "[" + row("hub-alpha", "alpha", "Alpha skill", "official", "published", "installed_enabled", true, true) +
                "," + row("hub-beta", "beta", "Beta skill", "official", "published", "installed_disabled", true, false) +
                "," + row("hub-fresh", "fresh", "Fresh", "", "published", "not_installed", false, false) +
                "," + row("hub-gamma", "gamma", "Gamma skill", "official", "published", "installed_enabled", true, false) +
                "," + row("hub-mine", "mine", "My skill", "official", "published", "not_installed", true, true) +
                "," + row("hub-quiet", "quiet", "Quiet from the hub", "official", "published", "installed_enabled", true, true) +
                "]");

  // One discovery per merge gives the rows the per-item form gives.
  auto merged = merge_snapshot(manager, catalogue);
  for (const auto& item : catalogue) {
    // Items with a store entry are left out, as the per-item form covers only uninstalled ones;
    // hub-mine and hub-fresh remain.
    if (hub_store_entry_by_remote(*manager.read_store(), item)) continue;
    auto found = std::ranges::find(merged, item.id, &HubSkillInfo::id);
    ASSERT_NE(found, merged.end());
    EXPECT_EQ(*found, remote_to_uninstalled_info(item));
  }
  // A store that cannot be read counts as empty.
  test::write_text(manager.state_path, "{");
  // The folder of alpha is still on disk here, so the install status follows the store and not the
  // folder.
  EXPECT_EQ(merge_snapshot(manager, {remote("hub-alpha", "alpha", "x")})[0].install_status, "not_installed");
}

TEST_F(HubRows, NamesSortByteByByteAndStably) {
  const HubCatalogue catalogue{remote("1", "beta", "b"), remote("2", "Alpha", "a"), remote("3", "alpha", "a"),
                               remote("4", "alpha", "second")};
  std::vector<std::string> ids;
  for (const auto& info : merge_snapshot(HubSkillManager::new_noop(), catalogue)) ids.push_back(info.id + info.name);
  // Upper case sorts before lower case by byte, so "Alpha" comes first. The two items named
  // "alpha" are both kept and stay in catalogue order, 3 before 4.
  EXPECT_EQ(ids, (std::vector<std::string>{"2Alpha", "3alpha", "4alpha", "1beta"}));
}

TEST_F(HubRows, RemoteSkillChecks) {
  // 128 characters is the longest id accepted; the case with one more is refused.
  const std::string long_id(128, 'a');
  // Ids and names are checked as they are, without trimming: a leading space or a trailing newline
  // is an error, and the message repeats the value unchanged. A name of one letter is too short.
  const std::vector<std::pair<HubSkillRemoteItem, std::string>> cases{
      {remote("-abc", "demo", {}), "HUB_SKILL_ID_INVALID: -abc"},
      {remote(long_id, "demo", {}), ""},
      {remote(long_id + "a", "demo", {}), "HUB_SKILL_ID_INVALID: " + long_id + "a"},
      {remote("", "demo", {}), "HUB_SKILL_ID_INVALID: "},
      {remote("ok_id-1", "Demo", {}), "HUB_SKILL_NAME_INVALID: Demo"},
      {remote("ok_id-1", "a", {}), "HUB_SKILL_NAME_INVALID: a"},
      {remote("ok_id-1", " demo", {}), "HUB_SKILL_NAME_INVALID:  demo"},
      {remote("id\n", "demo", {}), "HUB_SKILL_ID_INVALID: id\n"},
  };
  for (const auto& [item, expected] : cases) {
    auto checked = validate_remote_skill(item);
    EXPECT_EQ(checked ? "" : checked.error(), expected) << item.id << " " << item.name;
  }
  // U+3000 is the wide space of East Asian text, so trimming has to know Unicode white space and
  // not only the ASCII kind.
  EXPECT_EQ(remote_skill_description(remote("x", "demo", "\u3000 text \n")), "text");
  EXPECT_EQ(remote_skill_description(remote("x", "demo", std::nullopt)), "");
}

}  // namespace
}  // namespace ostrel::hub
