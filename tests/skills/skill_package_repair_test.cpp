// Automatic package repair in a temporary home: the root scan and its
// repairs, the loop's limit and fallbacks, the repaired package, the result's
// JSON and the events in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_package_repair.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using Risk = SkillPackageRepairBehaviorRisk;

// Runs SkillManager::repair_skill_package on small zip archives and compares the returned result,
// the files in the repairs folder and the text of app.log. The fixture writes an archive into a
// temporary home, repairs it with one manager and checks that the application's temporary folder
// is empty again. For a repaired package, repaired_contents stages the output once more, so the
// new archive must itself get through staging before its files are compared. Log state outlives a
// fixture, so it is reset before the manager is created and again after the test. The last test
// needs no fixture and checks how the output file is named.
const std::string repair_skill_md = "---\nname: demo\ndescription: The demo skill\n---\nBody\n";

class PackageRepair : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use manager_ without
  // checking that it holds a value.
  void SetUp() override {
    infra::reset_log_state_for_tests();
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }
  void TearDown() override { infra::reset_log_state_for_tests(); }

  // Calls with the same name reuse one path. A test that repairs several packages in a row
  // replaces pack.skill each time, so an earlier archive is gone once the next one is written.
  fs::path package(const std::vector<test::ZipEntry>& entries, const std::string& name = "pack.skill") {
    const fs::path path = home_.path() / name;
    test::write_text(path, test::make_zip(entries));
    return path;
  }
  // SKILL.md goes in front, so it is the first entry of the archive and the extra entries keep
  // their given order behind it. The vector is taken by value, which leaves the caller's list
  // unchanged.
  std::vector<test::ZipEntry> with_skill(std::vector<test::ZipEntry> extra) {
    extra.insert(extra.begin(), {"SKILL.md", repair_skill_md});
    return extra;
  }
  std::vector<std::string> repaired_files() const {
    std::vector<std::string> names;
    // This iterator throws when the folder is absent, so the repairs folder has to exist even when
    // no package was written. The order of the names is unspecified, so callers should compare
    // only their number or sort them first.
    for (const auto& entry : fs::directory_iterator(*infra::skill_package_repairs_dir())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string log() const { return test::read_text(home_.user_data_root() / "app.log"); }
  // Covers finished repairs and chat fallbacks alike, since a fallback arrives as a value and not
  // as an error. Use it only for packages that give a result; a case that expects an error calls
  // the manager directly.
  SkillPackageRepairResult repaired(const std::vector<test::ZipEntry>& entries) {
    auto result = manager_->repair_skill_package(package(entries), std::nullopt);
    // The streamed message is evaluated only when the check fails, so error() is not read on a
    // result that holds a value.
    EXPECT_TRUE(result) << result.error();
    // Every repair, fallback or not, must have removed its staging folders by the time it returns.
    // This also means that a test may not leave a staging of its own behind before calling
    // repaired again.
    EXPECT_TRUE(fs::is_empty(*infra::app_temp_dir()));
    return result ? *result : SkillPackageRepairResult{};
  }
  // The staged folder of a repaired package, read back.
  std::map<std::string, std::string> repaired_contents(const SkillPackageRepairResult& result) {
    // Needs a result whose repaired_package_path is set. If staging fails, the map stays empty and
    // a later at() throws, which fails the test; a check that a file is absent would pass on an
    // empty map, so pair it with an at().
    std::map<std::string, std::string> files;
    auto staged = SkillManager::stage_skill_package(*result.repaired_package_path, "prepare");
    if (!staged) return files;
    for (const auto& entry : fs::recursive_directory_iterator(staged->skill_dir)) {
      if (entry.is_regular_file()) {
        // The generic form uses "/" on every platform, so the keys can be written as plain
        // literals in the tests.
        files[entry.path().lexically_relative(staged->skill_dir).generic_string()] = test::read_text(entry.path());
      }
    }
    // The caller of stage_skill_package has to remove the folder. Left in place, it would break
    // the empty-folder check in the next call of repaired.
    remove_dir_quietly(staged->staging_dir);
    return files;
  }

  test::TempHome home_;
  // Empty until SetUp has run, because create() can fail and needs the temporary home in place.
  // Being declared after home_, the manager is destroyed before the home.
  std::optional<SkillManager> manager_;
};

// A clean package still yields a preview, but no output path and no file. The log records the
// attempt without either of the two outcomes.
TEST_F(PackageRepair, ACleanPackageNeedsNothing) {
  const SkillPackageRepairResult result = repaired(with_skill({{"scripts/run.py", "x"}}));
  EXPECT_FALSE(result.auto_repair_applied);
  EXPECT_FALSE(result.needs_chat_fallback);
  EXPECT_TRUE(result.changes.empty());
  EXPECT_EQ(result.repaired_package_path, std::nullopt);
  ASSERT_TRUE(result.preview);
  EXPECT_EQ(result.impact_summary, "No automatic repair was needed. The package preview already passes as-is.");
  EXPECT_TRUE(repaired_files().empty());
  EXPECT_NE(log().find("skill.package.repair.attempted"), std::string::npos);
  EXPECT_EQ(log().find("skill.package.repair.auto_fixed"), std::string::npos);
  EXPECT_EQ(log().find("skill.package.repair.chat_fallback"), std::string::npos);
}

TEST_F(PackageRepair, ALegacyManifestIsMigrated) {
  const SkillPackageRepairResult result =
      repaired(with_skill({{"manifest.json", R"({"name": "other", "tests": ["t1"]})"}}));
  ASSERT_EQ(result.changes, (std::vector<SkillPackageRepairChange>{
                                {"manifest_migrated", "manifest.json", "skill.manifest.json",
                                 "Migrated legacy manifest 'manifest.json' into 'skill.manifest.json'.", Risk::medium}}));
  ASSERT_TRUE(result.repaired_package_path);
  EXPECT_EQ(fs::path(*result.repaired_package_path).parent_path(), *infra::skill_package_repairs_dir());
  EXPECT_EQ(result.preview->package_path, *result.repaired_package_path);
  EXPECT_EQ(result.impact_summary,
            "Applied 1 structural repair(s). Manifest/runtime metadata was normalized, so installation behavior may "
            "change slightly, but the original package was left untouched.");
  const auto files = repaired_contents(result);
  EXPECT_FALSE(files.contains("manifest.json"));
  const std::string manifest = files.at("skill.manifest.json");
  EXPECT_NE(manifest.find("\"name\": \"demo\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"t1\""), std::string::npos) << manifest;
  EXPECT_NE(log().find("skill.package.repair.auto_fixed"), std::string::npos);

  // OrderedJson keeps insertion order, so the comparison below pins the order of the keys as well
  // as their names.
  const infra::OrderedJson json = infra::write_json(result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"original_package_path", "repaired_package_path", "preview", "changes",
                                            "impact_summary", "auto_repair_applied", "needs_chat_fallback"}));
  EXPECT_EQ(json["changes"][0]["behavior_risk"], "medium");
}

TEST_F(PackageRepair, MergesAndTheirConflict) {
  // The alias is found in any letter case, and from_path keeps the spelling of the archive. The
  // two files share no field, so "tests" is simply added to the existing manifest.
  const SkillPackageRepairResult upper = repaired(with_skill({{"_META.JSON", R"({"tests": ["t"]})"},
                                                              {"skill.manifest.json", R"({"description": "d"})"}}));
  ASSERT_EQ(upper.changes.size(), 1u);
  EXPECT_EQ(upper.changes[0].kind, "manifest_merged");
  EXPECT_EQ(upper.changes[0].from_path, "_META.JSON");
  EXPECT_NE(repaired_contents(upper).at("skill.manifest.json").find("\"t\""), std::string::npos);

  // The same field with the same value is no conflict. The expected text is the existing manifest
  // byte for byte, down to the space after the colon.
  const SkillPackageRepairResult equal = repaired(with_skill({{"manifest.json", R"({"description": "same"})"},
                                                              {"skill.manifest.json", R"({"description": "same"})"}}));
  ASSERT_EQ(equal.changes.size(), 1u);
  EXPECT_EQ(equal.changes[0].kind, "manifest_merged");
  EXPECT_EQ(repaired_contents(equal).at("skill.manifest.json"), R"({"description": "same"})");

  // One field with two values cannot be merged, so the repair stops with no change recorded and no
  // preview.
  const SkillPackageRepairResult different = repaired(with_skill(
      {{"manifest.json", R"({"description": "new"})"}, {"skill.manifest.json", R"({"description": "old"})"}}));
  EXPECT_TRUE(different.needs_chat_fallback);
  EXPECT_FALSE(different.auto_repair_applied);
  EXPECT_EQ(different.impact_summary,
            "Automatic repair could not finish safely. Continue in chat. Reason: Automatic repair found conflicting "
            "manifest field 'description'.");
  EXPECT_EQ(different.preview, std::nullopt);
}

TEST_F(PackageRepair, StrayRootFilesAreRelocated) {
  // The file has 4095 + 2 = 4097 bytes and is valid UTF-8 as a whole, yet it is expected under
  // assets/ like the file with a zero byte.
  const std::string cut = std::string(4095, 'a') + "\xC3\xA9";  // the first 4096 bytes end inside a character
  // The extension decides first, in any case: .PNG goes to assets and .py to scripts. Other files
  // go by content, and an empty one counts as text. With notes.txt and notes_2.txt taken, the
  // moved file becomes notes_3.txt. A manifest.json holding only {} is moved like any stray file
  // instead of being migrated.
  const SkillPackageRepairResult result = repaired(with_skill({
      {"notes.txt", "n"}, {"run.py", "r"}, {"Logo.PNG", "p"}, {"empty", ""}, {"zero", std::string("a\0b", 3)},
      {"cut", cut}, {"references/recovered/notes.txt", "taken"}, {"references/recovered/notes_2.txt", "taken"},
      {"B.txt", "b"}, {"a.txt", "a"}, {"README.md", "r"}, {"LICENSE", "l"}, {"manifest.json", "{}"},
  }));
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& change : result.changes) {
    EXPECT_EQ(change.kind, "root_file_relocated");
    EXPECT_EQ(change.behavior_risk, Risk::low);
    moves.emplace_back(change.from_path, change.to_path);
  }
  // The moves come in byte order of the names, not in archive order, so capitals stand before
  // small letters: B.txt, Logo.PNG, then a.txt.
  EXPECT_EQ(moves, (std::vector<std::pair<std::string, std::string>>{
                       {"B.txt", "references/recovered/B.txt"},
                       {"Logo.PNG", "assets/recovered/Logo.PNG"},
                       {"a.txt", "references/recovered/a.txt"},
                       {"cut", "assets/recovered/cut"},
                       {"empty", "references/recovered/empty"},
                       {"manifest.json", "references/recovered/manifest.json"},
                       {"notes.txt", "references/recovered/notes_3.txt"},
                       {"run.py", "scripts/recovered/run.py"},
                       {"zero", "assets/recovered/zero"},
                   }));
  EXPECT_EQ(result.changes[0].summary, "Moved unsupported root file 'B.txt' into 'references/recovered/B.txt'.");
  EXPECT_EQ(result.impact_summary,
            "Applied 9 structural repair(s). Only package layout was normalized; the original package was left "
            "untouched.");
  const auto files = repaired_contents(result);
  EXPECT_EQ(files.at("references/recovered/notes_3.txt"), "n");
  EXPECT_EQ(files.at("README.md"), "r");
  EXPECT_EQ(files.at("LICENSE"), "l");
}

TEST_F(PackageRepair, FallbacksAndErrors) {
  std::vector<test::ZipEntry> many{{"SKILL.md", repair_skill_md}};
  // With 64 stray files all 64 moves are made and counted, but the result is still a fallback. One
  // file fewer gives 63 changes and a finished package, so the boundary lies between these two.
  for (int i = 0; i < 64; ++i) many.push_back({"stray" + std::to_string(i) + ".txt", "x"});
  const SkillPackageRepairResult limited = repaired(many);
  EXPECT_TRUE(limited.needs_chat_fallback);
  EXPECT_TRUE(limited.auto_repair_applied);
  EXPECT_EQ(limited.changes.size(), 64u);
  EXPECT_EQ(limited.impact_summary,
            "Ostrel applied 64 structural change(s), but automatic repair could not finish safely. Continue in chat. "
            "Reason: Repair loop exceeded the safety limit.");
  many.pop_back();
  const SkillPackageRepairResult sixty_three = repaired(many);
  EXPECT_FALSE(sixty_three.needs_chat_fallback);
  EXPECT_EQ(sixty_three.changes.size(), 63u);

  // The stray file is moved before the capital letters in the name stop the repair. Both flags are
  // therefore true: one change was applied, and chat must take over.
  const SkillPackageRepairResult invalid =
      repaired({{"SKILL.md", "---\nname: My-Skill\ndescription: d\n---\n"}, {"notes.txt", "n"}});
  EXPECT_TRUE(invalid.needs_chat_fallback && invalid.auto_repair_applied);
  EXPECT_EQ(invalid.impact_summary,
            "Ostrel applied 1 structural change(s), but automatic repair could not finish safely. Continue in chat. "
            "Reason: INVALID_SKILL_NAME: imported SKILL.md frontmatter.name must use lowercase letters, numbers, '-' "
            "or '_'");
  // An unset optional is left out of the JSON altogether and is not written as null.
  EXPECT_EQ(infra::write_json(invalid).dump().find("\"preview\""), std::string::npos);
  EXPECT_EQ(infra::write_json(invalid).dump().find("repaired_package_path"), std::string::npos);

  // The backslash counts as a separator, so both entries name x/SKILL.md. Staging refuses this
  // before any change, and the refusal becomes the reason of a fallback.
  const SkillPackageRepairResult duplicate = repaired({{"x/SKILL.md", repair_skill_md}, {"x\\SKILL.md", repair_skill_md}});
  EXPECT_TRUE(duplicate.needs_chat_fallback);
  EXPECT_FALSE(duplicate.auto_repair_applied);
  EXPECT_EQ(duplicate.impact_summary,
            "Automatic repair could not finish safely. Continue in chat. Reason: SKILL_PACKAGE_DUPLICATE_PATH: package "
            "contains duplicate file 'SKILL.md'");
  EXPECT_NE(log().find("skill.package.repair.chat_fallback"), std::string::npos);

  // An archive with only a folder entry comes back as an error and not as a fallback, unlike the
  // duplicate above.
  EXPECT_EQ(manager_->repair_skill_package(package({{"a/", ""}}), std::nullopt).error(),
            "SKILL_PACKAGE_EMPTY: no files found in package");
  EXPECT_NE(log().find("skill.package.repair.handle_error"), std::string::npos);
  EXPECT_TRUE(repaired_files().size() == 1u) << "only the 63-change repair wrote a package";
}

TEST(RepairedPackageNames, StemAndExtension) {
  EXPECT_EQ(repaired_skill_package_file_name("/x/My Pack.skill", 42), "My-Pack-repaired-42.skill");
  EXPECT_EQ(repaired_skill_package_file_name("/x/pack", 7), "pack-repaired-7.zip");
  // Replacement works by character, not by byte: the two-byte é becomes one "-" and the dot
  // another, giving "caf--v2-b". Only the last extension is split off.
  EXPECT_EQ(repaired_skill_package_file_name("/x/caf\xC3\xA9.v2-b.zip", 1), "caf--v2-b-repaired-1.zip");
  // The stem is a single space, which leaves nothing usable, so the fixed name "skill-package"
  // takes its place.
  EXPECT_EQ(repaired_skill_package_file_name("/x/ .skill", 1), "skill-package-repaired-1.skill");
}

}  // namespace
}  // namespace ostrel::skills
