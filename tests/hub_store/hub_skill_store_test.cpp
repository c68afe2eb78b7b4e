// The hub skill store: reading the file and its faults, the written text,
// toggle and delete by key or name, the folder of an entry, removal confined
// to the hub folder, the no-op store and the poisoned lock.
#include "hub_store/hub_skill_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "infra/clock.hpp"
#include "support/hub_store_files.hpp"
#include "support/modes_bind_root.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// gtest builds a fresh fixture for each test, so the tests share no state file. They reach the
// store in two ways: through the manager, and through raw text written over its state file, which
// allows contents the manager itself would not write.
class HubStore : public ::testing::Test {
 protected:
  // The manager is created here and not in a constructor because ASSERT_TRUE returns from the
  // enclosing function, which a constructor does not allow. A fatal failure in SetUp makes gtest
  // skip the test body, so no test runs on a default-built manager.
  void SetUp() override {
    auto created = HubSkillManager::create();
    ASSERT_TRUE(created) << created.error();
    manager = *created;
  }
  // Runs even when a test body left early on an ASSERT, so a fixed clock does not carry over into
  // the next test.
  void TearDown() override { infra::set_clock_for_tests({}); }

  fs::path hub() const { return home.user_data_root() / ".skills"; }
  void store(const ordered_json& entries) const { test::write_text(manager.state_path, test::hub_store_text(entries)); }
  void skill_folder(const fs::path& dir) const { test::write_text(dir / "SKILL.md", "---\nname: x\n---\n"); }
  // Looks only at the direct children of the state file's folder. That folder must exist, as
  // directory_iterator throws otherwise.
  std::vector<std::string> leftover_temps() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(manager.state_path.parent_path())) {
      if (item.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(item.path().filename());
    }
    return names;
  }

  // Must stay above manager: members are destroyed in reverse order, so the home outlives the
  // manager whose paths lie in it.
  test::TempHome home;
  HubSkillManager manager;
};

TEST_F(HubStore, StoreFilesReadAsEmptyOrFailWithTheirCodeAndStayUnchanged) {
  // The entry also lacks intro, source and remote_status, yet the expected fault names
  // installed_at: the absence of the others is not what gets reported.
  const std::string entry_without_installed_at =
      R"({"entries":{"a":{"id":"a","name":"a","enabled":true,"install_dir":"/x","updated_at":"t"}}})";
  struct Case {
    const char* label;
    std::optional<std::string> text;  // none: no file
    // Compared as a prefix, so the truncated case can give the code alone and leave the parser's
    // own wording open.
    std::string expected;             // "" for the empty store
  };
  const std::vector<Case> cases{
      {"no file", std::nullopt, ""},
      {"empty object", "{}", ""},
      {"empty entries", R"({"entries":{}})", ""},
      {"missing installed_at", entry_without_installed_at, "HUB_STATE_PARSE_FAILED: missing field `installed_at`"},
      {"duplicate key", R"({"entries":{"a":{"id":"a","id":"b"}}})", "HUB_STATE_PARSE_FAILED: duplicate field `id`"},
      {"wrong type", R"({"entries":[]})", "HUB_STATE_PARSE_FAILED: invalid type: sequence, expected a map"},
      {"not UTF-8", "{\"entries\":{}, \"x\": \"\xff\"}", "HUB_STATE_READ_FAILED: stream did not contain valid UTF-8"},
      {"truncated", R"({"entries":{)", "HUB_STATE_PARSE_FAILED: "},
  };
  // Each case starts by removing what the one before it left; remove_all accepts a path that does
  // not exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(manager.state_path);
    if (c.text) test::write_text(manager.state_path, *c.text);
    auto read = manager.read_store();
    if (c.expected.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_TRUE(read->entries.empty());
      // Looking up an unknown skill must not create or rewrite the file, which the text comparison
      // at the end of the loop confirms.
      EXPECT_EQ(manager.toggle_skill("demo", true).error(), "HUB_SKILL_NOT_FOUND: demo");
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with(c.expected)) << read.error();
      // A store that cannot be read must stop a change with the same error. Going on with an empty
      // store would overwrite the user's entries.
      EXPECT_EQ(manager.toggle_skill("a", true).error(), read.error());
      EXPECT_EQ(manager.delete_skill("a").error(), read.error());
      // The list has no way to return an error, so an unreadable store shows up as no skills.
      EXPECT_TRUE(manager.list_installed().empty());
    }
    // A case without a file expects the "<missing>" text, so this also catches a file created by a
    // mere read.
    EXPECT_EQ(test::read_text(manager.state_path), c.text.value_or("<missing>"));
  }
  // A parser error names its place; a folder in place of the file cannot be read.
  fs::remove_all(manager.state_path);
  test::write_text(manager.state_path, "{\n  \"entries\": {");
  EXPECT_NE(manager.read_store().error().find("line 2"), std::string::npos) << manager.read_store().error();
  fs::remove_all(manager.state_path);
  fs::create_directories(manager.state_path);
  EXPECT_EQ(manager.read_store().error(), "HUB_STATE_READ_FAILED: Is a directory");
  EXPECT_TRUE(fs::is_directory(manager.state_path));
  // A link planted in place of the file is not followed, and says so.
  fs::remove_all(manager.state_path);
  test::write_text(home.path() / "elsewhere.json", R"({"entries":{}})");
  // The link's target holds a valid empty store, so following it would succeed; only a refusal
  // gives the expected error.
  fs::create_symlink(home.path() / "elsewhere.json", manager.state_path);
  EXPECT_EQ(manager.read_store().error(), "HUB_STATE_READ_FAILED: a symbolic link, which is not followed");
}

TEST_F(HubStore, ToggleWritesTheGoldenTextThroughATemporaryFile) {
  // The entry is stored under a key that differs from its name, so the toggle has to find it by
  // the name inside. Without intro and with an unknown field, it also shows what a rewrite
  // normalises: intro comes back as an empty string and extra is dropped.
  ordered_json entry = test::hub_store_entry("demo", hub() / "demo");
  entry.erase("intro");
  entry["extra"] = 1;
  store({{"stored-under-another-key", entry}});
  infra::set_clock_for_tests([] {
    return infra::SystemTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 4).time_since_epoch() +
                             std::chrono::hours(5) + std::chrono::milliseconds(250));
  });
  ASSERT_TRUE(manager.toggle_skill("demo", true));  // unchanged flag, still stamped
  const std::string dir = (hub() / "demo").string();
  // The comparison is exact: field order, two-space indent and no newline at the end. The toggle
  // stamps the same time on the entry and on the store, 05:00 plus 250 ms giving 05:00:00.250,
  // while installed_at keeps its value.
  EXPECT_EQ(test::read_text(manager.state_path),
            "{\n"
            "  \"entries\": {\n"
            "    \"stored-under-another-key\": {\n"
            "      \"id\": \"hub-demo\",\n"
            "      \"name\": \"demo\",\n"
            "      \"intro\": \"\",\n"
            "      \"source\": \"official\",\n"
            "      \"remote_status\": \"published\",\n"
            "      \"enabled\": true,\n"
            "      \"install_dir\": \"" + dir + "\",\n"
            "      \"installed_at\": \"2026-01-02T03:04:05+00:00\",\n"
            "      \"updated_at\": \"2026-03-04T05:00:00.250+00:00\"\n"
            "    }\n"
            "  },\n"
            "  \"updated_at\": \"2026-03-04T05:00:00.250+00:00\"\n"
            "}");
  EXPECT_TRUE(leftover_temps().empty());
  // Names match by exact case, so "Demo" does not reach the entry "demo".
  EXPECT_EQ(manager.toggle_skill("Demo", false).error(), "HUB_SKILL_NOT_FOUND: Demo");
}

TEST_F(HubStore, AFailedRenameLeavesNoTemporaryFileAndTheOldFile) {
  const fs::path other = manager.state_path.parent_path() / "other.json";
  // The target sits in the same folder as the fixture's state file, so leftover_temps() searches
  // the place where this write would leave its temporary file.
  HubSkillManager blocked{.state_path = other, .hub_root = hub()};
  test::write_text(other / "inside", "x");  // a non-empty folder cannot be replaced by a rename
  HubSkillsStateStore empty;
  auto written = blocked.write_store_unlocked(empty);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_TRUE(leftover_temps().empty());
  EXPECT_EQ(test::read_text(other / "inside"), "x");
  // The no-op store reads empty and fails every write with the system's text.
  HubSkillManager noop = HubSkillManager::new_noop();
  EXPECT_EQ(noop.state_path, "/dev/null/hub_skills.json");
  EXPECT_TRUE(noop.read_store()->entries.empty());
  EXPECT_TRUE(noop.list_installed().empty());
  EXPECT_EQ(noop.write_store_unlocked(empty).error(), "Not a directory");
  // The change itself succeeds with 1, but the caller gets the error of the write that follows,
  // not the value.
  EXPECT_EQ(noop.mutate_store([](HubSkillsStateStore&) -> std::expected<int, std::string> { return 1; }).error(),
            "Not a directory");
  // The lookup fails before anything is written, hence the not-found error and not the system's
  // text.
  EXPECT_EQ(noop.toggle_skill("demo", true).error(), "HUB_SKILL_NOT_FOUND: demo");
}

TEST_F(HubStore, DeleteRemovesEveryEntryOfTheNameAndTheirFolders) {
  skill_folder(hub() / "demo");
  skill_folder(hub() / "demo-old");
  skill_folder(hub() / "keep");
  // "demo" matches the first entry by key and name and the second by name alone; both must go,
  // each with its own folder.
  store({{"demo", test::hub_store_entry("demo", hub() / "demo")},
         {"renamed", test::hub_store_entry("demo", hub() / "demo-old")},
         {"keep", test::hub_store_entry("keep", hub() / "keep")}});
  ASSERT_TRUE(manager.delete_skill("demo"));
  EXPECT_FALSE(fs::exists(hub() / "demo"));
  EXPECT_FALSE(fs::exists(hub() / "demo-old"));
  auto left = manager.read_store();
  ASSERT_TRUE(left);
  ASSERT_EQ(left->entries.size(), 1u);
  EXPECT_TRUE(left->entries.contains("keep"));
  EXPECT_EQ(manager.delete_skill("demo").error(), "HUB_SKILL_NOT_FOUND: demo");
  // Removing the last entry keeps the file with an empty map.
  ASSERT_TRUE(manager.delete_skill("keep"));
  EXPECT_TRUE(manager.read_store()->entries.empty());
}

TEST_F(HubStore, ADeleteWhoseWriteFailsKeepsFoldersAndEntries) {
  skill_folder(hub() / "demo");
  store({{"demo", test::hub_store_entry("demo", hub() / "demo")}});
  const std::string before = test::read_text(manager.state_path);
  // The store's folder read-only: the store reads, while nothing can be
  // created beside it, so the write fails (as root too).
  const fs::path folder = manager.state_path.parent_path();
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  {
    test::ModesBindRoot modes_bind_root;
    auto read = manager.read_store();
    // Proves that the store is still readable here, so the failed delete below comes from the
    // write. These are EXPECT checks so that the permissions are restored whatever the outcome.
    EXPECT_TRUE(read && read->entries.size() == 1u);
    EXPECT_FALSE(manager.delete_skill("demo"));
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  // The folder survives because the delete must write the store before it removes anything. In the
  // other order a failed write would leave an entry without its files.
  EXPECT_TRUE(fs::exists(hub() / "demo" / "SKILL.md"));
  EXPECT_EQ(test::read_text(manager.state_path), before);
}

TEST_F(HubStore, TheFolderOfAnEntryAndRemovalConfinedToTheHubFolder) {
  const fs::path outside = home.path() / "elsewhere";
  skill_folder(outside);
  skill_folder(hub() / "present");
  skill_folder(hub() / "old-id");   // a folder named after a hub id, as an older layout did
  skill_folder(hub() / "shared");   // another entry's folder whose name is also a hub id
  // The last argument is the hub id. "present" and "moved" share old-id, but no entry records
  // hub/old-id as its install folder, so it counts as unclaimed.
  store({{"present", test::hub_store_entry("present", hub() / "present", true, "old-id")},
         {"legacy", test::hub_store_entry("legacy", hub() / "legacy", true, "old-id-unused")},
         {"moved", test::hub_store_entry("moved", hub() / "moved-away", true, "old-id")},
         {"claims", test::hub_store_entry("claims", hub() / "gone", true, "shared")},
         {"shared", test::hub_store_entry("shared", hub() / "shared", true, "x-shared")},
         {"escape", test::hub_store_entry("escape", outside, true, "escape-id")}});
  auto read = manager.read_store();
  ASSERT_TRUE(read) << read.error();
  auto folder = [&](const char* key) { return manager.resolve_install_dir(read->entries.at(key), *read); };
  EXPECT_EQ(folder("present"), hub() / "present");         // the recorded folder exists
  EXPECT_EQ(folder("legacy"), hub() / "legacy");           // nothing anywhere: the recorded path
  EXPECT_EQ(folder("moved"), hub() / "old-id");            // recorded folder missing, id folder unclaimed
  // hub/shared exists and matches the id of "claims", but the entry "shared" records it as its
  // own. Resolving to it would let a delete of "claims" remove another skill's files.
  EXPECT_EQ(folder("claims"), hub() / "gone");             // the id folder is another entry's
  EXPECT_EQ(folder("escape"), outside);

  ASSERT_TRUE(manager.delete_skill("claims"));
  EXPECT_TRUE(fs::exists(hub() / "shared" / "SKILL.md"));
  // The entry is dropped although its folder lies outside the hub and is left alone: a refused
  // removal does not fail the delete.
  ASSERT_TRUE(manager.delete_skill("escape"));
  EXPECT_TRUE(fs::exists(outside / "SKILL.md"));
  EXPECT_FALSE(manager.read_store()->entries.contains("escape"));
  // Neither the hub folder itself nor its state folder is ever removed.
  manager.remove_install_folder(hub());
  manager.remove_install_folder(hub() / ".state");
  // This path names the hub folder itself once ".." is resolved, so comparing the leading text of
  // the path would not be enough to protect it.
  manager.remove_install_folder(hub() / "shared" / "..");
  EXPECT_TRUE(fs::exists(manager.state_path));

  auto listed = manager.list_installed();
  std::map<std::string, std::string> dirs;
  for (const auto& entry : listed) dirs[entry.name] = entry.install_dir;
  // The list reports the resolved folder, not the recorded one: the store still says moved-away
  // for this entry.
  EXPECT_EQ(dirs.at("moved"), (hub() / "old-id").string());
}

TEST_F(HubStore, AThrowingChangePoisonsEveryLaterStoreOperation) {
  // The lock is process-wide: the poisoning runs in a child process.
  EXPECT_EXIT(
      {
        try {
          (void)manager.mutate_store([](HubSkillsStateStore&) -> std::expected<int, std::string> {
            // The exception leaves mutate_store in the middle of a change, which poisons the lock.
            // The child catches it, then exits with 0 only if the later read, toggle and delete
            // all report the poisoning and the list is empty.
            throw std::runtime_error("change failed");
          });
        } catch (const std::runtime_error&) {
        }
        const bool all_poisoned = manager.read_store().error() == "HUB_STATE_LOCK_POISONED" &&
                                  manager.toggle_skill("a", true).error() == "HUB_STATE_LOCK_POISONED" &&
                                  manager.delete_skill("a").error() == "HUB_STATE_LOCK_POISONED" &&
                                  manager.list_installed().empty();
        std::_Exit(all_poisoned ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel::hub
