// The skill store on disk: where its folders are, what start-up housekeeping
// removes, and the skills state file byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "skills/lifecycle.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_paths.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Exercises path lookup, start-up clean-up and the saved on/off state of skills against real
// folders in a temporary home. Tests that look up paths set up a TempHome first, because the
// lookup works from the user data root and an environment variable as they stand at the call. The
// state file tests share a fixture that stops the clock and creates a manager, so the written
// text, times included, can be compared whole. Changes go in through the manager's setters and are
// checked as raw text, through read_state_store(), or both.
TEST(SkillPaths, DefaultStoreLivesInTheUserDataRootAndSystemSkillsAreNeverCreated) {
  test::TempHome home;
  const fs::path root = home.user_data_root();
  const SkillPaths paths = SkillPaths::from_user_data_paths();
  EXPECT_EQ(paths.user_skills_root, root / "skills");
  EXPECT_EQ(paths.hub_skills_dir, root / ".skills");
  EXPECT_EQ(paths.state_file, root / "skills" / ".state" / "skills_state.json");
  EXPECT_EQ(paths.trash_dir, root / "skills" / ".trash");
  EXPECT_EQ(paths.history_dir, root / "skills" / ".history");
  EXPECT_EQ(paths.exports_dir, root / "exports" / "skills");
  for (const char* dir : {".state", ".trash", ".history"}) EXPECT_TRUE(fs::is_directory(root / "skills" / dir)) << dir;
  // This optional stays empty until the entry exists, and looking for it must not create it,
  // unlike the folders checked above.
  EXPECT_FALSE(paths.system_skills_dir);
  EXPECT_FALSE(fs::exists(root / ".system_skills"));

  // Any kind of entry counts as present.
  test::write_text(root / ".system_skills", "");
  // A second lookup sees the entry written after the first one, so its presence is checked at the
  // call and not remembered.
  EXPECT_EQ(SkillPaths::from_user_data_paths().system_skills_dir, root / ".system_skills");
}

TEST(SkillPaths, TheEnvironmentNamesTheUserSkillsRoot) {
  test::TempHome home;
  const fs::path elsewhere = home.path() / "elsewhere" / "skills";
  home.set_env("OSTREL_USER_SKILLS_ROOT", elsewhere.string());
  SkillPaths paths = SkillPaths::from_user_data_paths();
  EXPECT_EQ(paths.user_skills_root, elsewhere);
  EXPECT_EQ(paths.state_file, elsewhere / ".state" / "skills_state.json");
  // The test makes neither "elsewhere" nor anything below it, so the lookup has to create the
  // missing parents as well as these three folders.
  for (const char* dir : {".state", ".trash", ".history"}) EXPECT_TRUE(fs::is_directory(elsewhere / dir)) << dir;

  // Below a plain file the root cannot be made: it and its parts are absent.
  test::write_text(home.path() / "plain", "x");
  home.set_env("OSTREL_USER_SKILLS_ROOT", (home.path() / "plain" / "skills").string());
  paths = SkillPaths::from_user_data_paths();
  EXPECT_FALSE(paths.user_skills_root);
  EXPECT_FALSE(paths.state_file);
  EXPECT_FALSE(paths.trash_dir);
  EXPECT_FALSE(paths.history_dir);
  // The hub folder hangs off the user data root and not off the override, so it is still named
  // when the override cannot be made.
  EXPECT_EQ(paths.hub_skills_dir, home.user_data_root() / ".skills");
  // Creating a manager succeeds even with no user skills root. The lack shows only when a change
  // has to be saved, and then as an error result.
  auto manager = SkillManager::create();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->set_disabled_state("report", true, std::nullopt).error(), "User skills state path unavailable");

  // Set but empty is unset.
  home.set_env("OSTREL_USER_SKILLS_ROOT", "");
  paths = SkillPaths::from_user_data_paths();
  EXPECT_EQ(paths.user_skills_root, home.user_data_root() / "skills");
}

TEST(SkillPaths, BaseFoldersAreAddedToASkillFolder) {
  test::TempHome home;
  const fs::path skill = home.path() / "new-skill";
  ASSERT_TRUE(ensure_skill_base_dirs(skill));
  for (const char* dir : {"references", "scripts", "assets"}) EXPECT_TRUE(fs::is_directory(skill / dir)) << dir;

  // A file sits where the second folder should go, which reveals the order of work: references is
  // made, scripts fails, and assets is not made. Nothing is rolled back, so a caller that gets an
  // error may find part of the folders in place.
  test::write_text(home.path() / "blocked" / "scripts", "a file");
  auto blocked = ensure_skill_base_dirs(home.path() / "blocked");
  ASSERT_FALSE(blocked);
  // The error is the bare system text, with no path or prefix added.
  EXPECT_EQ(blocked.error(), std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_TRUE(fs::is_directory(home.path() / "blocked" / "references"));
  EXPECT_FALSE(fs::exists(home.path() / "blocked" / "assets"));
}

TEST(SkillHousekeeping, RemovesOnlyTheLeftoversOfInterruptedOperations) {
  test::TempHome home;
  const fs::path root = home.user_data_root();
  const fs::path temp = root / ".tmp";
  const fs::path repairs = root / "cache" / "skill-package-repairs";
  struct Entry {
    fs::path path;
    // True when the clean-up must delete the path, false when it must leave it alone.
    bool removed;
  };
  // Near misses mark the limits of each pattern. Under .tmp, "ostrel_skill_package" stops short of
  // the full prefix and "OSTREL_skill_backup_1" differs in case. Under the skill roots,
  // "report.staging-1a2b" lacks the leading dot, and ".report" and ".state" lack a staging or
  // backup part. In the repairs folder the name "repair-1" needs no such mark.
  const std::vector<Entry> folders{
      {temp / "ostrel_skill_package_prepare_1_x", true},
      {temp / "ostrel_skill_backup_update_2", true},
      {temp / "ostrel_skill_package", false},
      {temp / "OSTREL_skill_backup_1", false},
      {root / "skills" / ".report.staging-1a2b", true},
      {root / "skills" / ".report.backup-1a2b", true},
      {root / "skills" / ".staging-x", true},
      {root / "skills" / "report.staging-1a2b", false},
      {root / "skills" / ".report", false},
      {root / "skills" / ".state", false},
      {root / ".skills" / ".notes.staging-9", true},
      {root / ".skills" / "notes", false},
      {repairs / "repair-1", true},
  };
  // The file inside makes each folder non-empty, so the clean-up has to delete recursively;
  // removing just an empty folder would fail here.
  for (const auto& entry : folders) test::write_text(entry.path / "inside.txt", "x");
  // The first two have names that would match if they were folders, and the third lies where a
  // folder is removed. Plain files must survive in all three places.
  const std::vector<Entry> files{
      {temp / "ostrel_skill_package_file", false},
      {root / "skills" / ".loose.backup-1", false},
      {repairs / "fixed.skill", false},
  };
  for (const auto& entry : files) test::write_text(entry.path, "x");
  // A link is removed as a link; what it leads to stays.
  const fs::path target = home.path() / "kept-target";
  test::write_text(target / "inside.txt", "x");
  fs::create_directory_symlink(target, repairs / "linked");
  fs::create_directory_symlink(target, root / "skills" / ".linked.staging-1");
  // With another user skills root the default folder is still cleaned.
  home.set_env("OSTREL_USER_SKILLS_ROOT", (home.path() / "other").string());

  remove_interrupted_skill_operation_leftovers();

  // The left side is true when the path is gone, so one comparison covers both the entries to
  // delete and those to keep.
  for (const auto& entry : folders) EXPECT_EQ(!fs::exists(entry.path), entry.removed) << entry.path;
  for (const auto& entry : files) EXPECT_EQ(!fs::exists(entry.path), entry.removed) << entry.path;
  // symlink_status looks at the link itself. A plain exists() follows it, and would also report
  // false for a link left dangling after its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repairs / "linked")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "skills" / ".linked.staging-1")));
  EXPECT_TRUE(fs::exists(target / "inside.txt"));
  // The .tmp folder must end up open to its owner alone, mode 0700. The mask leaves the set-id and
  // sticky bits out of the comparison.
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);
}

class SkillsStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is stopped before the manager is created, so no step of a test sees the real time.
    set_time(7, 123456);
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }
  // An empty function takes the fixed clock away again. The hook is set through a free function
  // and not held by the fixture, so it would otherwise outlast the test.
  void TearDown() override { infra::set_clock_for_tests({}); }

  // 2026-12-18T03:04:05 UTC plus `seconds` and `micros`.
  static void set_time(int seconds, int micros) {
    // With (7, 123456) the seconds become 5 + 7 = 12, giving 03:04:12.123456. The lambda holds a
    // copy of the instant, so time stands still until the next call.
    const auto at = infra::SystemTime(std::chrono::seconds(1797563045 + seconds) + std::chrono::microseconds(micros));
    infra::set_clock_for_tests([at] { return at; });
  }
  const SkillManager& skills() const { return *manager_; }
  // Relies on the user skills root being available; without it the optional path is empty and must
  // not be dereferenced.
  fs::path state_file() const { return *manager_->paths().state_file; }

  // Declared before manager_, so the temporary home is in place before the manager is made and is
  // destroyed after it.
  test::TempHome home_;
  std::optional<SkillManager> manager_;
};

TEST_F(SkillsStateFile, SwitchesAreWrittenByteForByte) {
  // The reason is trimmed at both ends, while its inner quotes are kept and escaped. The expected
  // text also fixes the two-space indent and the lack of a final newline.
  ASSERT_TRUE(skills().set_disabled_state("report", true, std::string("  too \"noisy\"\t")));
  EXPECT_EQ(test::read_text(state_file()),
            "{\n"
            "  \"skills\": {\n"
            "    \"report\": {\n"
            "      \"disabled\": true,\n"
            "      \"reason\": \"too \\\"noisy\\\"\",\n"
            "      \"updated_at\": \"2026-12-18T03:04:12.123456+00:00\"\n"
            "    }\n"
            "  },\n"
            "  \"updated_at\": \"2026-12-18T03:04:12.123456+00:00\"\n"
            "}");

  // Twice: one entry with the second call's time, and no reason clears the first.
  set_time(8, 0);
  // At a whole second the fraction is left out entirely: 5 + 8 gives 03:04:13 and not
  // 03:04:13.000000.
  ASSERT_TRUE(skills().set_disabled_state("report", true, std::nullopt));
  // Names are case-sensitive, so this adds a second entry, which sorts before "report" because
  // upper-case letters come first in byte order. A reason of spaces is stored as null, just like
  // no reason.
  ASSERT_TRUE(skills().set_disabled_state("Report", true, std::string("   ")));
  EXPECT_EQ(test::read_text(state_file()),
            "{\n"
            "  \"skills\": {\n"
            "    \"Report\": {\n"
            "      \"disabled\": true,\n"
            "      \"reason\": null,\n"
            "      \"updated_at\": \"2026-12-18T03:04:13+00:00\"\n"
            "    },\n"
            "    \"report\": {\n"
            "      \"disabled\": true,\n"
            "      \"reason\": null,\n"
            "      \"updated_at\": \"2026-12-18T03:04:13+00:00\"\n"
            "    }\n"
            "  },\n"
            "  \"updated_at\": \"2026-12-18T03:04:13+00:00\"\n"
            "}");

  // Enabling removes the entry; enabling one without an entry still rewrites the time.
  set_time(9, 5000);
  ASSERT_TRUE(skills().set_disabled_state("Report", false, std::string("ignored")));
  ASSERT_TRUE(skills().clear_skill_state("report"));
  set_time(10, 0);
  ASSERT_TRUE(skills().set_disabled_state("never-disabled", false, std::nullopt));
  // The time is that of the last call, 5 + 10 = 15 seconds, although that call changed no entry.
  EXPECT_EQ(test::read_text(state_file()),
            "{\n"
            "  \"skills\": {},\n"
            "  \"updated_at\": \"2026-12-18T03:04:15+00:00\"\n"
            "}");
}

TEST_F(SkillsStateFile, AFileThatBreaksTheRulesReadsAsEmptyAndStaysUntilTheNextWrite) {
  // This entry is valid by itself, so a case built from it fails because of what surrounds it.
  const std::string entry = R"({"disabled": true, "reason": null, "updated_at": "t"})";
  const std::vector<std::string> broken{
      R"({"skills": {"a": {"disabled": true}}})",                                        // no updated_at
      R"({"skills": {}, "skills": {}})",                                                 // top-level key twice
      R"({"skills": {"a": {"disabled": true, "disabled": true, "updated_at": "t"}}})",  // entry key twice
      "{\"skills\": {\"a\": " + entry + "} // note\n}",                                  // a comment
      "{\"skills\": {\"a\": " + entry,                                                   // cut short
      "\xEF\xBB\xBF{\"skills\": {\"a\": " + entry + "}}",                                // byte-order mark
      "{\"skills\": {\"a\": " + entry + ",}}",                                           // trailing comma
      R"({"skills": null})",
      R"({"skills": {"a": {"disabled": "yes", "updated_at": "t"}}})",
      R"({"skills": {}, "updated_at": 5})",
      "{\"skills\": {\"a\": " + entry + "}} {}",
      "[]",
      "{\"skills\": {\"\xff\": " + entry + "}}",
  };
  for (const auto& text : broken) {
    test::write_text(state_file(), text);
    // One bad entry costs the whole file: the reader gives back an empty store and reports no
    // error.
    EXPECT_EQ(skills().read_state_store(), SkillsStateStore{}) << text;
    // Reading must not repair or delete the file, so that a person can still correct it by hand.
    EXPECT_EQ(test::read_text(state_file()), text);
  }
  // The last broken text is still on disk. The write starts from the empty store that it reads as,
  // so the new file holds "b" alone.
  ASSERT_TRUE(skills().set_disabled_state("b", true, std::nullopt));
  EXPECT_EQ(skills().read_state_store().skills.size(), 1u);
}

TEST_F(SkillsStateFile, ReadingNormalisesHandWrittenEntries) {
  test::write_text(state_file(), R"({
    "skills": {
      "kept-reason": {"disabled": false, "reason": "  later ", "updated_at": "t1"},
      "dropped": {"disabled": false, "reason": "  ", "updated_at": "t2"},
      "no-flag": {"reason": "why", "updated_at": "t3", "other": 1},
      "twice": {"disabled": true, "updated_at": "first"},
      "twice": {"disabled": true, "updated_at": "last"}
    },
    "updated_at": null,
    "extra": true
  })");
  const SkillsStateStore store = skills().read_state_store();
  // Five rows give four names, because "twice" is one key, and "dropped" goes since it is neither
  // disabled nor has a reason: 4 - 1 = 3.
  EXPECT_EQ(store.skills.size(), 3u);
  EXPECT_EQ(store.skills.at("kept-reason"), (SkillStateEntry{false, "later", "t1"}));
  // A missing flag reads as false and the unknown key is ignored. The entry stays because it has a
  // reason.
  EXPECT_EQ(store.skills.at("no-flag"), (SkillStateEntry{false, "why", "t3"}));
  EXPECT_EQ(store.skills.at("twice").updated_at, "last");
  // A null time counts as absent, whereas a number in the same place makes the whole file
  // unreadable.
  EXPECT_FALSE(store.updated_at);
}

TEST_F(SkillsStateFile, AFailedWriteGivesTheSystemsTextAndKeepsTheOldFile) {
  ASSERT_TRUE(skills().set_disabled_state("report", true, std::string("old")));
  const std::string old = test::read_text(state_file());
  // The temporary file vanishes before it can be renamed over the state file.
  infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) { fs::remove(temp); });
  // The result is kept and checked only after the hook is cleared, because a failing ASSERT
  // returns at once and would leave the hook set for later tests.
  auto failed = skills().set_disabled_state("report", true, std::string("new"));
  infra::set_atomic_write_fault_hook_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(std::make_error_code(std::errc::no_such_file_or_directory).message()),
            std::string::npos)
      << failed.error();
  EXPECT_EQ(test::read_text(state_file()), old);
}

TEST_F(SkillsStateFile, AReadOnlyStateFolderRefusesTheWrite) {
  const ostrel::test::ModesBindRoot modes_bind{};
  ASSERT_TRUE(skills().set_disabled_state("report", true, std::string("old")));
  const std::string old = test::read_text(state_file());
  const fs::path folder = state_file().parent_path();
  // Mode 0500 takes away write permission on the folder, which creating or renaming a file in it
  // needs. The mode of the state file itself is not touched.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  // The assertions wait until the folder is writable again, so a failing one cannot leave behind a
  // folder whose contents cannot be deleted.
  auto refused = skills().set_disabled_state("report", true, std::string("new"));
  ::chmod(folder.c_str(), 0700);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(std::make_error_code(std::errc::permission_denied).message()), std::string::npos)
      << refused.error();
  EXPECT_EQ(test::read_text(state_file()), old);
}

TEST(SkillContentStorePaths, OnlyTheSingleNameIsTheManifest) {
  // The path is matched as text, with case, and is not resolved first: "./" in front is enough to
  // fail, while one trailing slash is accepted.
  const std::vector<std::pair<const char*, bool>> cases{
      {"skill.manifest.json", true},       {"skill.manifest.json/", true},  {"./skill.manifest.json", false},
      {"/skill.manifest.json", false},     {"a/skill.manifest.json", false}, {"Skill.manifest.json", false},
      {"skill.manifest.json.bak", false},  {"", false},
  };
  for (const auto& [path, manifest] : cases) EXPECT_EQ(SkillContentStore::is_manifest_path(path), manifest) << path;
}

}  // namespace
}  // namespace ostrel::skills
