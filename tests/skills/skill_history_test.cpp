// History snapshots, restore, trash and updates of user skills in a
// temporary home, checked on the folders on disk, with the clock injected.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "skills/skill_creation.hpp"
#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The description is built from the name, so the text for "other" is valid in itself and fails for
// the skill "demo" only because of its name.
std::string history_skill_md(const std::string& name, const std::string& body = "Body\n") {
  return "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n" + body;
}

// 2026-12-28 10:00:00 UTC and on.
infra::SystemTime at_second(int second) {
  // The fixed nanoseconds never show in an id made from whole seconds. They appear only in the
  // longer form used when ids collide: second 0 gives 1798452000123456789.
  return infra::SystemTime(std::chrono::seconds(1798452000 + second)) + 123456789ns;
}

class SkillHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function reads clock_ on each call, so a test moves time by assigning to that member.
    // Until it does, everything happens in the same second.
    infra::set_clock_for_tests([this] { return clock_; });
    test::write_text(user() / "demo" / "SKILL.md", history_skill_md("demo"));
    test::write_text(user() / "demo" / "scripts" / "run.py", "print(0)\n");
    test::write_text(home_.user_data_root() / ".system_skills" / "report" / "SKILL.md", history_skill_md("report"));
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }
  // The installed clock holds a pointer to this fixture, so it must be taken out before the
  // fixture is destroyed, or later tests would read freed memory.
  void TearDown() override { infra::set_clock_for_tests({}); }

  fs::path user() const { return home_.user_data_root() / "skills"; }
  fs::path history() const { return user() / ".history" / "demo"; }
  fs::path trash() const { return user() / ".trash"; }
  const SkillManager& skills() const { return *manager_; }

  std::expected<std::pair<SkillInfo, SkillMutationResult>, std::string> update_script(const std::string& text,
                                                                                      const SkillMutationProgress& progress = {}) {
    return skills().update_user_skill_with_progress("demo", {.files = {{"scripts/run.py", text}}}, progress);
  }
  // Keeps the order of the listing, newest first, which the tests rely on when they take front()
  // and back().
  std::vector<std::string> snapshot_ids() const {
    std::vector<std::string> ids;
    auto listed = skills().list_skill_history("demo");
    for (const auto& snapshot : *listed) ids.push_back(snapshot.snapshot_id);
    return ids;
  }
  // Lists what is in the application's temporary folder, where an update keeps its backup while it
  // runs. With the error code overload, a folder that doesn't exist gives an empty list and no
  // exception.
  std::vector<fs::path> temp_leftovers() const {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(*infra::app_temp_dir(), ignored)) found.push_back(entry.path());
    return found;
  }

  test::TempHome home_;
  infra::SystemTime clock_ = at_second(0);
  std::optional<SkillManager> manager_;
};

TEST_F(SkillHistory, ElevenUpdatesKeepTheTenNewestSnapshots) {
  // A stray file in the history folder must neither count towards the limit of ten nor be removed
  // when old snapshots are dropped.
  test::write_text(history() / "notes.txt", "not a snapshot");
  // Each update gets its own second, so the ids differ without the longer form. A snapshot holds
  // the skill as it was before its update: the one from second 11 contains print(10), and the one
  // from second 1, with print(0), is dropped as the eleventh.
  for (int i = 1; i <= 11; ++i) {
    clock_ = at_second(i);
    ASSERT_TRUE(update_script("print(" + std::to_string(i) + ")\n"));
  }
  const std::vector<std::string> ids = snapshot_ids();
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.front(), "20261228100011__update");
  EXPECT_EQ(ids.back(), "20261228100002__update");
  EXPECT_EQ(test::read_text(history() / "20261228100011__update" / "scripts" / "run.py"), "print(10)\n");
  EXPECT_EQ(test::read_text(history() / "notes.txt"), "not a snapshot");
  EXPECT_EQ(test::read_text(user() / "demo" / "scripts" / "run.py"), "print(11)\n");
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(SkillHistory, SnapshotsWithinOneSecondGetTheNanos) {
  ASSERT_TRUE(update_script("print(1)\n"));
  ASSERT_TRUE(update_script("print(2)\n"));
  // The second id would repeat the first, so the time in nanoseconds is added to it. The longer id
  // must be listed first, as it is the newer one.
  EXPECT_EQ(snapshot_ids(), (std::vector<std::string>{"20261228100000__update__1798452000123456789",
                                                      "20261228100000__update"}));
  // The form of the name is checked first: an upper-case letter or a leading hyphen is an error,
  // whereas a well-formed name with no history gives an empty list.
  EXPECT_EQ(skills().list_skill_history("Demo").error(), "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  EXPECT_EQ(skills().list_skill_history("-x").error(), "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  EXPECT_TRUE(skills().list_skill_history("other")->empty());
}

TEST_F(SkillHistory, RestoreChoosesASnapshot) {
  EXPECT_EQ(skills().restore_skill_from_history("demo", std::nullopt).error(),
            "SKILL_HISTORY_EMPTY: no history snapshots for 'demo'");
  // Ten updates fill the history exactly, so the next snapshot forces the oldest one out. That
  // oldest one, from second 1, holds print(0).
  for (int i = 1; i <= 10; ++i) {
    clock_ = at_second(i);
    ASSERT_TRUE(update_script("print(" + std::to_string(i) + ")\n"));
  }
  clock_ = at_second(20);
  // The id is trimmed before the search, and the error shows the trimmed form.
  EXPECT_EQ(skills().restore_skill_from_history("demo", " 19991231000000__update ").error(),
            "SKILL_HISTORY_NOT_FOUND: no snapshot '19991231000000__update' for 'demo'");
  EXPECT_EQ(skills().restore_skill_from_history("report", std::nullopt).error(),
            "SKILL_RESTORE_FORBIDDEN: 'report' is official and cannot be restored");
  EXPECT_EQ(skills().restore_skill_from_history("absent", std::nullopt).error(), "SKILL_NOT_FOUND: 'absent'");

  // The oldest of ten survives the "pre-restore" snapshot's retention long enough to be restored.
  auto oldest = skills().restore_skill_from_history("demo", " 20261228100001__update");
  // Restoring first saves the current state, which makes eleven snapshots and so would drop the
  // very one being restored. The script must still go back to print(0), and the history must be
  // back at ten afterwards.
  ASSERT_TRUE(oldest) << oldest.error();
  EXPECT_EQ(oldest->snapshot_id, "20261228100001__update");
  EXPECT_EQ(test::read_text(user() / "demo" / "scripts" / "run.py"), "print(0)\n");
  EXPECT_EQ(snapshot_ids().front(), "20261228100020__pre-restore");
  EXPECT_EQ(snapshot_ids().size(), 10u);

  // A blank id means the newest snapshot. That is now the one saved just before the last restore,
  // so this call undoes it and brings print(10) back. The clock moves on so that the new snapshot
  // gets its own second.
  clock_ = at_second(21);
  auto newest = skills().restore_skill_from_history("demo", "  ");
  ASSERT_TRUE(newest) << newest.error();
  EXPECT_EQ(newest->snapshot_id, "20261228100020__pre-restore");
  EXPECT_EQ(test::read_text(user() / "demo" / "scripts" / "run.py"), "print(10)\n");
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(SkillHistory, DeleteMovesIntoTheTrash) {
  auto first = skills().delete_user_skill("demo");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->trashed_path, trash() / "20261228100000__demo");
  // The skill is made again and deleted within the same second, so the plain trash name is taken
  // and the nanoseconds are added. The first trashed copy isn't overwritten.
  test::write_text(user() / "demo" / "SKILL.md", history_skill_md("demo"));
  auto second = skills().delete_user_skill("demo");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->trashed_path, trash() / "20261228100000__demo__1798452000123456789");
  EXPECT_EQ(test::read_text(second->trashed_path / "SKILL.md"), history_skill_md("demo"));
  EXPECT_FALSE(fs::exists(user() / "demo"));
  EXPECT_EQ(skills().delete_user_skill("report").error(),
            "SKILL_DELETE_FORBIDDEN: 'report' is official and cannot be deleted");
  // A trashed skill is no longer found, while an official one is found but refused, so the two
  // errors differ.
  EXPECT_EQ(skills().delete_user_skill("demo").error(), "SKILL_NOT_FOUND: 'demo'");
}

TEST_F(SkillHistory, AStateFileThatCannotBeWrittenRollsTheDeleteBack) {
  const fs::path state = user() / ".state" / "skills_state.json";
  // Whatever is at the path is removed first so that a folder can take its place. Deleting moves
  // the skill and then updates the state, so this makes the second step fail after the first has
  // succeeded.
  fs::remove(state);
  fs::create_directories(state);  // a folder where the file belongs: the write fails
  auto refused = skills().delete_user_skill("demo");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(
      "SKILL_DELETE_STATE_SYNC_FAILED: state update failed and delete was rolled back: "))
      << refused.error();
  // The skill must be back with its text, and the trash must be empty, so the folder was moved
  // back and not just copied.
  EXPECT_EQ(test::read_text(user() / "demo" / "SKILL.md"), history_skill_md("demo"));
  EXPECT_TRUE(fs::is_empty(trash()));
}

TEST_F(SkillHistory, AFailedUpdateLeavesTheFolderAsItWas) {
  test::write_text(user() / "demo" / "references" / "guide.md", "# Guide\n");
  // Adding the new file and removing the guide could both succeed by themselves, but the edit
  // looks for text that isn't in the script. One failing part must undo the whole request.
  SkillMutationRequest request{
      .files = {{"scripts/new.py", "x"}},
      .remove_paths = {"references/guide.md"},
      .edits = {{.path = "scripts/run.py", .op = SkillEditOp::replace, .old_string = "absent", .new_string = "y"}}};
  EXPECT_EQ(skills().update_user_skill_with_progress("demo", request, {}).error(),
            "SKILL_EDIT_NO_MATCH: old_string not found in 'scripts/run.py'");
  EXPECT_FALSE(fs::exists(user() / "demo" / "scripts" / "new.py"));
  EXPECT_EQ(test::read_text(user() / "demo" / "references" / "guide.md"), "# Guide\n");
  // The snapshot is taken before the change is tried and stays when the change fails, so even a
  // failed update adds one to the history.
  EXPECT_EQ(snapshot_ids().size(), 1u);

  EXPECT_EQ(skills().update_user_skill_with_progress("demo", {.skill_md = history_skill_md("other")}, {}).error(),
            "SKILL_VALIDATION_ERROR: frontmatter.name 'other' must match skill name 'demo'");
  EXPECT_EQ(test::read_text(user() / "demo" / "SKILL.md"), history_skill_md("demo"));

  // An official skill is refused before any snapshot is taken, so no history folder appears for
  // it.
  EXPECT_EQ(skills().update_user_skill_with_progress("report", request, {}).error(),
            "SKILL_UPDATE_FORBIDDEN: 'report' is official and cannot be updated");
  EXPECT_FALSE(fs::exists(user() / ".history" / "report"));

  // The link points to a file inside the same skill and the update doesn't touch it, yet its
  // presence alone makes the update fail.
  fs::create_symlink("run.py", user() / "demo" / "scripts" / "link.py");
  EXPECT_EQ(update_script("print(9)\n").error(),
            "SKILL_UPDATE_FORBIDDEN: unsupported file type in skill directory (" +
                (user() / "demo" / "scripts" / "link.py").string() + ")");
  EXPECT_EQ(test::read_text(user() / "demo" / "scripts" / "run.py"), "print(0)\n");
  // Two failed updates, the edit and the wrong name, have each left a snapshot. The refusal over
  // the link comes before its snapshot is made, so the count stays at 2.
  EXPECT_EQ(snapshot_ids().size(), 2u);
}

TEST_F(SkillHistory, ABackupThatCannotBePutBackIsKeptInTheTrash) {
  // While the change runs, the backup gains an entry the copy refuses, so putting it back fails.
  auto sabotage = [this](const SkillMutationProgressUpdate& update) {
    // By the validating stage the backup exists and the result hasn't been accepted yet, so the
    // rollback will still need the backup. Spoiling it earlier or later would miss that window.
    if (update.stage != SkillMutationStage::validating) return;
    for (const fs::path& entry : temp_leftovers()) {
      // The backup is found by the start of its folder name. This overload throws if the link is
      // already there, so the test counts on the stage being reported once.
      if (entry.filename().string().starts_with("ostrel_skill_backup_demo_")) fs::create_symlink("/", entry / "loop");
    }
  };
  // The wrong name makes the update itself fail, which starts the rollback. The rollback then
  // meets the link in the backup and fails too.
  auto failed = skills().update_user_skill_with_progress("demo", {.skill_md = history_skill_md("other")}, sabotage);
  ASSERT_FALSE(failed);
  const fs::path kept = trash() / "20261228100000__demo";
  // The message gives both reasons, joined by a slash: first why the update failed, then why the
  // backup couldn't be put back.
  EXPECT_TRUE(failed.error().starts_with("SKILL_VALIDATION_ERROR: update failed and rollback failed: "
                                         "SKILL_VALIDATION_ERROR: frontmatter.name 'other' must match skill name "
                                         "'demo' / SKILL_UPDATE_FORBIDDEN: unsupported file type in skill directory ("))
      << failed.error();
  // The backup is then the only good copy, so it is moved to the trash under the same kind of name
  // that a delete uses, and the error says where it is. Nothing may remain in the temporary
  // folder.
  EXPECT_TRUE(failed.error().ends_with(" (previous copy kept at '" + kept.string() + "')")) << failed.error();
  EXPECT_EQ(test::read_text(kept / "SKILL.md"), history_skill_md("demo"));
  EXPECT_TRUE(temp_leftovers().empty());
}

}  // namespace
}  // namespace ostrel::skills
