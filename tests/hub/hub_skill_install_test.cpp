// Installing hub skills against the hub double: the written folder and
// entry, reinstalls and renames, the export answers with the state each
// leaves, and a failed store update putting everything back.
#include "hub/hub_skill_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "hub/hub_skill_cache.hpp"
#include "infra/clock.hpp"
#include "infra/config/service_regions.hpp"
#include "support/hub_double.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string install_md(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n";
}

// The description has a space at both ends on purpose; the stored intro must come out trimmed, as
// "The demo skill".
HubSkillRemoteItem install_item(const std::string& id, const std::string& name) {
  return {.id = id, .name = name, .description = " The " + name + " skill ", .source = "official",
          .status = "published"};
}

// An install here runs the whole path: the package is downloaded from the double, unpacked into
// the hub folder and recorded in the store at `manager.state_path`. The tests check the disk after
// each step that matters, since a failure must leave neither a folder nor a working file behind.
class HubInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    infra::set_current_env(infra::AuthEnv::us);
    // The manager is created here and not as a member initialiser, after the settings and the
    // region are in place.
    manager = *HubSkillManager::create();
  }
  // The test clock is set outside the fixture, so it would reach later tests. An empty function
  // takes it away, and TearDown runs even when an ASSERT ended the test early.
  void TearDown() override { infra::set_clock_for_tests({}); }

  fs::path hub_root() const { return home.user_data_root() / ".skills"; }
  fs::path user_skills() const { return home.user_data_root() / "skills"; }
  // Files in the state folder other than the store.
  std::vector<std::string> state_leftovers() const {
    // Looks next to the store for anything a store update left behind, such as a temporary file.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(manager.state_path.parent_path())) {
      if (item.path().filename() != "hub_skills.json") names.push_back(item.path().filename());
    }
    return names;
  }
  std::vector<std::string> working_folders() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(hub_root())) {
      const std::string name = item.path().filename();
      if (name.find(".staging-") != std::string::npos || name.find(".backup-") != std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }
  std::expected<HubSkillInfo, std::string> install(const HubSkillRemoteItem& item) {
    return install_skill(manager, *new_hub_http_client(), item);
  }
  // Parsed from the file on each call, so the assertions see what was really written and not what
  // the manager holds in memory.
  ordered_json stored() const { return ordered_json::parse(test::read_text(manager.state_path)); }

  test::TempHome home;
  test::HubDouble hub;
  HubSkillManager manager;
};

TEST_F(HubInstall, AFreshInstallAndItsEntry) {
  hub.set_package("hub-demo", test::make_zip({{"demo/SKILL.md", install_md("demo", "The demo skill")}}));
  auto row = install(install_item("hub-demo", "demo"));
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->install_status, "installed_enabled");
  EXPECT_EQ(row->update_available, false);
  EXPECT_EQ(test::read_text(hub_root() / "demo" / "SKILL.md"), install_md("demo", "The demo skill"));
  const ordered_json entry = stored()["entries"]["demo"];
  std::vector<std::string> keys;
  // The JSON type keeps the order of the keys as written, so this compares their order in the file
  // as well as their names.
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "intro", "source", "remote_status", "enabled", "install_dir",
                                            "installed_at", "updated_at"}));
  EXPECT_EQ(entry["intro"], "The demo skill");
  EXPECT_EQ(entry["enabled"], true);
  EXPECT_EQ(entry["install_dir"], (hub_root() / "demo").string());
  // On a first install one time is used for both fields; a reinstall then moves only the second.
  EXPECT_EQ(entry["installed_at"], entry["updated_at"]);
  EXPECT_TRUE(entry["updated_at"].get<std::string>().ends_with("+00:00"));
  ASSERT_EQ(hub.export_requests().size(), 1u);
  EXPECT_EQ(hub.export_requests()[0].header("x-quillop-from"), "w-desktop");
  EXPECT_EQ(state_leftovers(), std::vector<std::string>{});
  EXPECT_EQ(working_folders(), std::vector<std::string>{});
}

TEST_F(HubInstall, ReinstallKeepsTheFlagsAndARenameLeavesOneEntry) {
  hub.set_package("hub-demo", test::make_zip({{"SKILL.md", install_md("demo", "One")}, {"old.txt", "old"}}));
  ASSERT_TRUE(install(install_item("hub-demo", "demo")));
  // A new install is enabled, so only a flag that was switched off can show that the reinstall
  // keeps it.
  ASSERT_TRUE(manager.toggle_skill("demo", false));
  const ordered_json before = stored()["entries"]["demo"];
  const infra::SystemTime later = infra::now() + std::chrono::hours(1);
  // Two installs in a row could get the same time, and the check that updated_at grew would then
  // fail. The lambda returns a fixed instant one hour ahead.
  infra::set_clock_for_tests([later] { return later; });
  hub.set_package("hub-demo", test::make_zip({{"SKILL.md", install_md("demo", "Two")}}));
  ASSERT_TRUE(install(install_item("hub-demo", "demo")));
  const ordered_json after = stored()["entries"]["demo"];
  EXPECT_EQ(after["enabled"], false);
  EXPECT_EQ(after["installed_at"], before["installed_at"]);
  // Compared as text, which works while both times are written in the same form with the same
  // offset.
  EXPECT_GT(after["updated_at"].get<std::string>(), before["updated_at"].get<std::string>());
  EXPECT_FALSE(fs::exists(hub_root() / "demo" / "old.txt"));

  // The hub renames the skill: one entry under the new name, the old folder gone.
  hub.set_package("hub-demo", test::make_zip({{"SKILL.md", install_md("demo-two", "Two")}}));
  // The id is still hub-demo; that is what ties the new name to the existing entry.
  ASSERT_TRUE(install(install_item("hub-demo", "demo-two")));
  EXPECT_EQ(stored()["entries"].size(), 1u);
  EXPECT_TRUE(stored()["entries"].contains("demo-two"));
  EXPECT_FALSE(fs::exists(hub_root() / "demo"));
  EXPECT_EQ(working_folders(), std::vector<std::string>{});
}

TEST_F(HubInstall, ExportAnswersAndWhatTheyLeave) {
  // With one byte of padding, the archive's size less 1 is the overhead of everything else. If the
  // probe were 300 bytes, the overhead would be 299 and the padding hub_export_max_bytes - 299.
  // This holds only while the padding is stored uncompressed, so that one more byte makes the
  // archive one byte longer.
  const std::string probe = test::make_zip({{"SKILL.md", install_md("big", "Big")}, {"pad.bin", "x"}});
  const std::string exact = test::make_zip(
      {{"SKILL.md", install_md("big", "Big")}, {"pad.bin", std::string(hub_export_max_bytes - (probe.size() - 1), 'x')}});
  // The next two packages rest on this size: this one is exactly at the limit and must install,
  // and the same bytes plus one must be refused.
  ASSERT_EQ(exact.size(), hub_export_max_bytes);
  hub.set_package("big", exact);
  hub.set_package("bigger", exact + "x");
  hub.set_package("escape", test::make_zip({{"SKILL.md", install_md("escape", "E")}, {"../x", "x"}}));
  hub.server().handle("GET", "/hub/skill/by-id/cut/export", [](const httplib::Request&, httplib::Response& response) {
    // The reply announces 100000 bytes but sends 11 before the connection closes, so the client
    // sees a body that ends too early.
    response.set_content_provider(100000, "application/zip", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("PK\3\4partial", 11);
      return false;  // the connection closes mid-body
    });
  });
  struct Case {
    HubSkillRemoteItem item;
    std::string error;  // "" when it installs; a prefix otherwise
    std::size_t export_requests;
  };
  const std::string base = hub.base_url();
  // An invalid name is refused before any download, hence 0 requests in the first case. The other
  // failures come after one request each, and "escape" shows that a fully downloaded package is
  // still turned down while unpacking.
  const std::vector<Case> cases{
      {install_item("upper", "Demo"), "HUB_SKILL_NAME_INVALID: Demo", 0},
      {install_item("missing", "missing"),
       "HUB_EXPORT_HTTP_ERROR: 404 Not Found skill_id=missing url=" + base + "/hub/skill/by-id/missing/export", 1},
      {install_item("big", "big"), "", 1},
      {install_item("bigger", "bigger"), "HUB_EXPORT_TOO_LARGE: max 67108864 bytes", 1},
      {install_item("cut", "cut"), "HUB_EXPORT_STREAM_FAILED: ", 1},
      {install_item("escape", "escape"), "HUB_ZIP_PATH_TRAVERSAL: entry 1 rejected for skill escape", 1},
  };
  // The double's record of requests runs on through the loop, so the expected count is a running
  // sum.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    auto row = install(c.item);
    if (c.error.empty()) {
      ASSERT_TRUE(row) << row.error();
      EXPECT_TRUE(fs::exists(hub_root() / c.item.name / "SKILL.md"));
    } else {
      ASSERT_FALSE(row);
      EXPECT_TRUE(row.error().starts_with(c.error)) << row.error();
      EXPECT_FALSE(fs::exists(hub_root() / c.item.name));
    }
    seen += c.export_requests;
    EXPECT_EQ(hub.export_requests().size(), seen);
    EXPECT_EQ(state_leftovers(), std::vector<std::string>{});
    EXPECT_EQ(working_folders(), std::vector<std::string>{});
  }
}

TEST_F(HubInstall, AFailedStoreUpdatePutsEverythingBack) {
  // A user skill of the name goes to the trash on a successful install.
  test::write_text(user_skills() / "mine" / "SKILL.md", install_md("mine", "Mine"));
  hub.set_package("hub-mine", test::make_zip({{"SKILL.md", install_md("mine", "Hub mine")}}));
  ASSERT_TRUE(install(install_item("hub-mine", "mine")));
  EXPECT_FALSE(fs::exists(user_skills() / "mine"));
  bool trashed = false;
  for (const auto& item : fs::directory_iterator(user_skills() / ".trash")) {
    // The trashed folder has something in front of the name, so only the ending "__mine" is
    // compared.
    trashed = trashed || item.path().filename().string().ends_with("__mine");
  }
  EXPECT_TRUE(trashed);

  // An earlier hub version, and a user skill the next install would set aside.
  test::write_text(user_skills() / "other" / "SKILL.md", install_md("other", "User other"));
  const std::string store_before = test::read_text(manager.state_path);
  const std::string folder_before = test::read_text(hub_root() / "mine" / "SKILL.md");
  // The store read through a descriptor's name: readable, never writable.
  const int fd = ::open(manager.state_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  manager.state_path = "/proc/self/fd/" + std::to_string(fd);
  hub.set_package("hub-mine", test::make_zip({{"SKILL.md", install_md("mine", "Newer")}}));
  hub.set_package("hub-other", test::make_zip({{"SKILL.md", install_md("other", "Hub other")}}));
  // Two kinds of undo are needed. For "mine" the earlier hub version must return from its backup;
  // for "other" the new folder must go and the user skill that was set aside must come back.
  EXPECT_FALSE(install(install_item("hub-mine", "mine")));
  EXPECT_FALSE(install(install_item("hub-other", "other")));
  ::close(fd);
  EXPECT_EQ(test::read_text(hub_root() / "mine" / "SKILL.md"), folder_before);
  // The path is spelled out because `manager.state_path` now points at the descriptor.
  EXPECT_EQ(test::read_text(home.user_data_root() / ".skills" / ".state" / "hub_skills.json"), store_before);
  EXPECT_EQ(test::read_text(user_skills() / "other" / "SKILL.md"), install_md("other", "User other"));
  EXPECT_FALSE(fs::exists(hub_root() / "other"));
  EXPECT_EQ(working_folders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel::hub
