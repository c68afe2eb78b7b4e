// Installing packages and source folders as user skills in a temporary home,
// and editing a skill's metadata.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "skills/skill_package_install.hpp"
#include "skills/skill_manager.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Tests compare the installed file with this text exactly, so a change here must be repeated in
// the expected strings.
std::string install_skill_md(const std::string& name) {
  return "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nBody\n";
}

// Sets up one skill of each kind: "report" as a system skill, "notes" as a hub skill, "mine" as a
// user skill. The names matter, because refusals, replacements and alias clashes in the tests
// depend on which kind is hit.
class SkillInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_text(root() / ".system_skills" / "report" / "SKILL.md", install_skill_md("report"));
    const fs::path hub = root() / ".skills";
    test::write_text(hub / "notes" / "SKILL.md", install_skill_md("notes"));
    // A hub skill is a folder plus a record in this store; here the record points at the folder
    // written just above.
    test::write_text(hub / ".state" / "hub_skills.json",
                     test::hub_store_text({{"notes", test::hub_store_entry("notes", hub / "notes")}}));
    test::write_text(user() / "mine" / "SKILL.md", install_skill_md("mine"));
    // Packages built by this fixture have no old.py, so its presence after an install tells
    // whether the previous folder was kept, restored or replaced.
    test::write_text(user() / "mine" / "scripts" / "old.py", "old");
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }

  fs::path root() const { return home_.user_data_root(); }
  fs::path user() const { return root() / "skills"; }
  const SkillManager& skills() const { return *manager_; }
  // Packs SKILL.md and a script below one top folder, "pkg", which the install strips. The
  // manifest is added only when given. The counter gives every package its own file name, so a
  // test can build several.
  fs::path package(const std::string& name, const std::string& manifest = {}) {
    std::vector<test::ZipEntry> entries{{"pkg/SKILL.md", install_skill_md(name)}, {"pkg/scripts/run.py", "print(1)\n"}};
    if (!manifest.empty()) entries.push_back({"pkg/skill.manifest.json", manifest});
    const fs::path path = home_.path() / ("p" + std::to_string(++made_) + ".skill");
    test::write_text(path, test::make_zip(entries));
    return path;
  }
  // Detects staging leftovers: after an install, whether it succeeded or was refused, nothing may
  // remain in the app's temp folder. fs::is_empty throws if that folder does not exist.
  bool temp_is_empty() const { return fs::is_empty(*infra::app_temp_dir()); }

  test::TempHome home_;
  std::optional<SkillManager> manager_;
  int made_ = 0;
};

TEST_F(SkillInstall, UnderAnotherName) {
  // The blanks around the target name are trimmed, and the result replaces the name in both the
  // front matter and the manifest.
  auto installed = skills().install_skill_package(package("demo", R"({"name": "demo", "version": "1"})"), " demo2 ", false);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->skill, "demo2");
  EXPECT_EQ(installed->path, (user() / "demo2").string());
  EXPECT_FALSE(installed->replaced_existing);
  // The name line is all that changes; the description still says "demo", which shows that the
  // front matter is edited in place and the body kept.
  EXPECT_EQ(test::read_text(user() / "demo2" / "SKILL.md"), "---\nname: demo2\ndescription: The demo skill\n---\nBody\n");
  EXPECT_NE(test::read_text(user() / "demo2" / "skill.manifest.json").find("\"name\": \"demo2\""), std::string::npos);
  EXPECT_EQ(test::read_text(user() / "demo2" / "scripts" / "run.py"), "print(1)\n");
  EXPECT_FALSE(skills().get_skill_info("demo2")->disabled);
  const infra::OrderedJson json = infra::write_json(*installed);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The JSON keys are compared in order, so reordering the fields of the result breaks this check.
  EXPECT_EQ(keys, (std::vector<std::string>{"preview", "skill", "source", "status", "path", "replaced_existing"}));

  // A blank target counts as none, so the name falls back to the one in the front matter.
  auto blank = skills().install_skill_package(package("demo"), "  ", false);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->skill, "demo");
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(SkillInstall, ExistingSkillsAndRefusals) {
  EXPECT_EQ(skills().install_skill_package(package("mine"), std::nullopt, false).error(),
            "SKILL_ALREADY_EXISTS: 'mine' (set replace_existing=true to overwrite the user skill)");
  // The refusal comes before anything is touched: the user's old script is still there.
  EXPECT_EQ(test::read_text(user() / "mine" / "scripts" / "old.py"), "old");
  for (const char* official : {"report", "notes"}) {
    // replace_existing is true here and does not help, because it applies to user skills alone.
    // The check looks at the target name, not at the package's own name "demo", and covers system
    // and hub skills alike.
    EXPECT_EQ(skills().install_skill_package(package("demo"), official, true).error(),
              fmt::format("SKILL_PACKAGE_INSTALL_BLOCKED: Official skill '{}' already exists and cannot be replaced by "
                          "an imported package",
                          official));
  }
  // A plain file at the target path is refused even with replacement allowed, so an install never
  // deletes something that is not a skill folder.
  test::write_text(user() / "plain", "a file");
  EXPECT_EQ(skills().install_skill_package(package("plain"), std::nullopt, true).error(),
            "SKILL_INSTALL_FORBIDDEN: target path '" + (user() / "plain").string() + "' exists and is not a directory");
  EXPECT_EQ(SkillManager(SkillPaths{}).install_skill_package(package("demo"), std::nullopt, false).error(),
            "User skills directory unavailable");
  EXPECT_TRUE(temp_is_empty());

  // Disabling the skill first shows that a replacement resets its state: the newly installed
  // version comes back enabled.
  ASSERT_TRUE(skills().set_disabled_state("mine", true, std::string("off")));
  auto replaced = skills().install_skill_package(package("mine"), std::nullopt, true);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(replaced->replaced_existing);
  // The old folder is replaced as a whole and not merged, so files that the new package lacks
  // disappear.
  EXPECT_FALSE(fs::exists(user() / "mine" / "scripts" / "old.py"));
  EXPECT_FALSE(skills().get_skill_info("mine")->disabled);
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(SkillInstall, AStateFileThatCannotBeWrittenPutsThePreviousSkillBack) {
  const fs::path state = user() / ".state" / "skills_state.json";
  // The state path is cleared and then made a folder, so writing the state file fails. Removal
  // comes first because a folder cannot be created where a regular file stands.
  fs::remove(state);
  fs::create_directories(state);
  auto failed = skills().install_skill_package(package("mine"), std::nullopt, true);
  ASSERT_FALSE(failed);
  // The prefix shows that the install got as far as saving the state, which comes after the files
  // are in place. The checks that follow therefore test a real rollback: old.py is back, and
  // run.py from the package is gone.
  EXPECT_TRUE(failed.error().starts_with("SKILL_INSTALL_STATE_SYNC_FAILED: ")) << failed.error();
  EXPECT_EQ(test::read_text(user() / "mine" / "scripts" / "old.py"), "old");
  EXPECT_FALSE(fs::exists(user() / "mine" / "scripts" / "run.py"));
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(SkillInstall, ARepairedPackageIsLogged) {
  // The log state is reset at the start and again at the end, so this test neither inherits
  // logging state nor passes its own on.
  infra::reset_log_state_for_tests();
  const fs::path repairs = *infra::skill_package_repairs_dir();
  const fs::path repaired = repairs / "demo-repaired-1.skill";
  // fs::copy_file does not create parent folders, so the repairs folder must already exist when
  // skill_package_repairs_dir returns it.
  fs::copy_file(package("demo"), repaired);
  ASSERT_TRUE(skills().install_skill_package(repaired, std::nullopt, false));
  // This package lies outside the repairs folder and is installed just as successfully, but must
  // not produce the event.
  ASSERT_TRUE(skills().install_skill_package(package("other"), std::nullopt, false));
  const std::string log = test::read_text(root() / "app.log");
  const std::size_t first = log.find("skill.package.install.after_repair.succeeded");
  ASSERT_NE(first, std::string::npos) << log;
  // Searching on from just past the first hit and finding nothing proves that exactly one of the
  // two installs was logged.
  EXPECT_EQ(log.find("skill.package.install.after_repair.succeeded", first + 1), std::string::npos);
  EXPECT_TRUE(SkillManager::is_managed_repaired_package_path(repaired));
  // "-sibling" is glued to the folder's name, so the path begins with the same characters but lies
  // in another folder. A plain prefix comparison would accept it by mistake.
  EXPECT_FALSE(SkillManager::is_managed_repaired_package_path(repairs.string() + "-sibling/x.skill"));
  infra::reset_log_state_for_tests();
}

TEST_F(SkillInstall, SourceFolders) {
  const fs::path source = home_.path() / "source";
  test::write_text(source / "SKILL.md", install_skill_md("from-dir"));
  // These names are left out of the copy without an error, as they are when a skill is exported.
  for (const char* name : {".env", "scripts/__pycache__/x.pyc", "scripts/a.pyc", "scripts/b.pyo"}) {
    test::write_text(source / name, "x");
  }
  test::write_text(source / "scripts" / "run.py", "print(1)\n");
  auto preview = skills().preview_skill_source_dir(source, std::nullopt);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->package_format, "directory");
  EXPECT_EQ(preview->package_path, source.string());
  auto installed = skills().install_skill_source_dir(source, std::nullopt, false);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->preview.package_format, "directory");
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(user() / "from-dir")) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(user() / "from-dir").generic_string());
  }
  // Directory iteration has no fixed order, so the list is sorted before it is compared.
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"SKILL.md", "scripts/run.py"}));
  EXPECT_TRUE(temp_is_empty());

  // The link points at a file within the same folder and is refused all the same. It is added
  // after the successful install, and the new target "linked" keeps the existing "from-dir" from
  // being the reason for refusal.
  fs::create_symlink("run.py", source / "scripts" / "link.py");
  EXPECT_EQ(skills().install_skill_source_dir(source, "linked", false).error(),
            "SKILL_PACKAGE_PATH_FORBIDDEN: symbolic links are not supported while packaging ('scripts/link.py')");
  EXPECT_TRUE(temp_is_empty());
  EXPECT_EQ(skills().install_skill_source_dir(home_.path() / "absent", std::nullopt, false).error(),
            "SKILL_SOURCE_DIR_NOT_FOUND: " + (home_.path() / "absent").string());
  // The path exists but is a file, which gives a different error from a path that is absent.
  EXPECT_EQ(skills().preview_skill_source_dir(source / "SKILL.md", std::nullopt).error(),
            "SKILL_SOURCE_DIR_INVALID: '" + (source / "SKILL.md").string() + "' must resolve to a directory");
  // Neither "a" nor "b" exists, so the move has to create the parents. The link in the source does
  // not matter here, since nothing is packaged.
  auto moved = SkillManager::move_dir_with_fallback(source, home_.path() / "a" / "b" / "moved");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(fs::exists(home_.path() / "a" / "b" / "moved" / "SKILL.md"));
}

TEST_F(SkillInstall, MetadataEdits) {
  // The hub skill takes an alias, nothing else; a system skill takes nothing.
  auto aliased = skills().modify_skill_metadata("notes", " nb ", std::nullopt, std::nullopt);
  // After the skill's name come alias, author and description. std::nullopt leaves a field alone,
  // and surrounding blanks are trimmed, so " nb " is stored as "nb".
  ASSERT_TRUE(aliased) << aliased.error();
  EXPECT_NE(test::read_text(root() / ".skills" / "notes" / "skill.manifest.json").find("\"alias\": \"nb\""),
            std::string::npos);
  // The next call combines a permitted alias with a forbidden author. The snapshot shows that the
  // whole edit is refused and the alias is not saved on its own.
  const std::string before = test::read_text(root() / ".skills" / "notes" / "skill.manifest.json");
  EXPECT_EQ(skills().modify_skill_metadata("notes", "x", "Ann", std::nullopt).error(),
            "SKILL_MODIFY_FORBIDDEN: 'notes' is official and cannot be modified");
  EXPECT_EQ(test::read_text(root() / ".skills" / "notes" / "skill.manifest.json"), before);
  EXPECT_EQ(skills().modify_skill_metadata("report", "rep", std::nullopt, std::nullopt).error(),
            "SKILL_MODIFY_FORBIDDEN: 'report' is official and cannot be modified");
  // A refused edit must not leave a new manifest behind in the system skill's folder either.
  EXPECT_FALSE(fs::exists(root() / ".system_skills" / "report" / "skill.manifest.json"));

  // A user skill without a manifest gets one.
  auto edited = skills().modify_skill_metadata("mine", std::nullopt, " Ann ", "  ");
  ASSERT_TRUE(edited) << edited.error();
  const std::string written = test::read_text(user() / "mine" / "skill.manifest.json");
  EXPECT_NE(written.find("\"name\": \"mine\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"author\": \"Ann\""), std::string::npos) << written;
  // A blank description is not the same as std::nullopt: it clears the field, which is written as
  // null.
  EXPECT_NE(written.find("\"description\": null"), std::string::npos) << written;

  // "nb" already belongs to the hub skill. The next three edits mark the limits of that check:
  // "NB" passes because case counts, the name of a system skill passes as an alias, and "notes"
  // may set its own alias again.
  EXPECT_EQ(skills().modify_skill_metadata("mine", "nb", std::nullopt, std::nullopt).error(),
            "SKILL_ALIAS_AMBIGUOUS: 'nb'");
  EXPECT_TRUE(skills().modify_skill_metadata("mine", "NB", std::nullopt, std::nullopt));
  EXPECT_TRUE(skills().modify_skill_metadata("mine", "report", std::nullopt, std::nullopt));
  EXPECT_TRUE(skills().modify_skill_metadata("notes", "nb", std::nullopt, std::nullopt));

  // Another skill's broken manifest is not this edit's business; the
  // skill's own broken manifest is.
  test::write_text(user() / "broken" / "SKILL.md", install_skill_md("broken"));
  test::write_text(user() / "broken" / "skill.manifest.json", "{");
  auto past_broken = skills().modify_skill_metadata("mine", "m2", std::nullopt, std::nullopt);
  ASSERT_TRUE(past_broken) << past_broken.error();
  EXPECT_NE(test::read_text(user() / "mine" / "skill.manifest.json").find("\"alias\": \"m2\""), std::string::npos);
  EXPECT_TRUE(skills().modify_skill_metadata("broken", "b2", std::nullopt, std::nullopt).error().starts_with(
      "SKILL_MANIFEST_INVALID: invalid JSON in "));
  // The unreadable manifest is left exactly as it was and not replaced by a fresh one.
  EXPECT_EQ(test::read_text(user() / "broken" / "skill.manifest.json"), "{");
  EXPECT_TRUE(skills().modify_skill_metadata("mine", "", std::nullopt, std::nullopt));
  // rfind with position 0 can match only at the start, so this is a prefix test. An empty alias
  // was accepted just before, while "@x" is refused.
  EXPECT_EQ(skills().modify_skill_metadata("mine", "@x", std::nullopt, std::nullopt).error().rfind("SKILL_MANIFEST_INVALID", 0), 0u);
  // Several edits of this skill, accepted and refused, have run by now, and none may leave a .tmp
  // file beside the manifest.
  for (const auto& entry : fs::directory_iterator(user() / "mine")) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

}  // namespace
}  // namespace ostrel::skills
