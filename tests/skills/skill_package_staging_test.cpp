// Staging a skill package: formats, layouts, every refused entry name, the
// limits on what an archive from outside may hold, and no staging folder
// left behind after a refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// Hands archives to SkillManager::stage_skill_package and checks either the unpacked skill folder
// or the exact refusal text. The helpers write an archive below a temporary home, and refusal()
// also verifies that a failed staging leaves no folder behind. A successful staging passes its
// folder to the caller, so the tests remove it themselves; one left over would be counted by the
// next refusal(). The last test stands apart and checks how a package issue is turned into an
// error text.
const std::string demo_skill_md = "---\nname: demo\ndescription: A demo skill\n---\nBody\n";

class SkillPackageStaging : public ::testing::Test {
 protected:
  fs::path package(const std::vector<ZipEntry>& entries, const std::string& file_name = "pack.skill") {
    return package_bytes(test::make_zip(entries), file_name);
  }
  // Takes raw bytes, so a test can write something that is no archive at all or an archive whose
  // header was altered after it was built.
  fs::path package_bytes(const std::string& bytes, const std::string& file_name = "pack.skill") {
    const fs::path path = home_.path() / "packages" / file_name;
    test::write_text(path, bytes);
    return path;
  }

  // The staging folders in the application's temporary folder.
  std::vector<fs::path> staging_folders() const {
    std::vector<fs::path> found;
    auto temp = infra::app_temp_dir();
    if (!temp) return found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(*temp, ignored)) {
      if (entry.path().filename().string().starts_with("ostrel_skill_package_")) found.push_back(entry.path());
    }
    return found;
  }

  // The staged files below skill_dir, folders left out.
  static std::set<std::string> staged_files(const StagedSkillPackage& staged) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(staged.skill_dir)) {
      if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(staged.skill_dir).generic_string());
    }
    return files;
  }

  // Call it only when no earlier staging is still on disk, since any folder with the prefix fails
  // the check. If the package is accepted after all, the marker "<staged>" shows up in the
  // comparison, and error() is not read on a value.
  std::string refusal(const fs::path& path) {
    auto staged = SkillManager::stage_skill_package(path, "prepare");
    EXPECT_TRUE(staging_folders().empty()) << path;
    return staged ? "<staged>" : staged.error();
  }

  test::TempHome home_;
};

// One row of the refusal table; `what` is printed when the comparison fails, so that the row can
// be found.
struct RefusalCase {
  const char* what;
  std::vector<ZipEntry> entries;
  std::string expected;
};

TEST_F(SkillPackageStaging, RefusedPackagesLeaveNoStagingFolder) {
  // The two layout texts mark different mistakes: several top-level folders without a SKILL.md at
  // the root, and loose root files beside the folder that holds the skill. The second is tried in
  // both entry orders, because the answer must not depend on which entry comes first.
  const std::string flat_or_one = "SKILL_PACKAGE_LAYOUT_INVALID: expected either flat package files or one top-level "
                                  "skill directory";
  const std::string root_file = "SKILL_PACKAGE_LAYOUT_INVALID: top-level package directory must contain skill files";
  // The texts show which rule refuses a name. "../x" and "/x" fail as archive entries that escape,
  // while "a/../b" stays inside and fails the path rule instead. "..\x" reaches that same path
  // rule with its backslash already turned into "/". Mode 0120777 is that of a Unix symbolic link,
  // whose data is the target. "Not a directory" and "Is a directory" are plain system error texts,
  // met when a file and a folder want one name.
  const std::vector<RefusalCase> cases{
      {"directory entries only", {{"a/", ""}, {"a/b/", ""}}, "SKILL_PACKAGE_EMPTY: no files found in package"},
      {"two top-level folders", {{"a/SKILL.md", demo_skill_md}, {"b/x.md", "x"}}, flat_or_one},
      {"a root file before the folder", {{"README.md", "r"}, {"a/SKILL.md", demo_skill_md}}, root_file},
      {"a root file after the folder", {{"a/SKILL.md", demo_skill_md}, {"README.md", "r"}}, root_file},
      {"climbing out", {{"../x", "x"}}, "SKILL_PACKAGE_PATH_FORBIDDEN: archive entry '../x' escapes package root"},
      {"an absolute name", {{"/x", "x"}}, "SKILL_PACKAGE_PATH_FORBIDDEN: archive entry '/x' escapes package root"},
      {"climbing inside", {{"a/../b", "x"}}, "SKILL_PATH_FORBIDDEN: path traversal is not allowed (a/../b)"},
      {"climbing with a backslash", {{"..\\x", "x"}}, "SKILL_PATH_FORBIDDEN: path traversal is not allowed (../x)"},
      {"the same file twice", {{"x/SKILL.md", demo_skill_md}, {"x\\SKILL.md", demo_skill_md}},
       "SKILL_PACKAGE_DUPLICATE_PATH: package contains duplicate file 'SKILL.md'"},
      {"resource fork files", {{"__MACOSX/skill/._SKILL.md", "x"}, {"SKILL.md", demo_skill_md}},
       "SKILL_PATH_FORBIDDEN: hidden paths are not allowed (__MACOSX/skill/._SKILL.md)"},
      {"a .DS_Store", {{"SKILL.md", demo_skill_md}, {".DS_Store", "x"}},
       "SKILL_PATH_FORBIDDEN: hidden paths are not allowed (.DS_Store)"},
      {"agents", {{"SKILL.md", demo_skill_md}, {"agents/notes.md", "x"}},
       "SKILL_PACKAGE_PATH_FORBIDDEN: agents/** is not allowed in skill packages"},
      {"a root file named scripts", {{"SKILL.md", demo_skill_md}, {"scripts", "x"}},
       "SKILL_PACKAGE_PATH_FORBIDDEN: 'scripts' must target a nested path under references/, scripts/, or assets/"},
      {"a file beside a folder of its name", {{"SKILL.md", demo_skill_md}, {"a", "x"}, {"a/b", "y"}}, "Not a directory"},
      {"a folder beside a file of its name", {{"SKILL.md", demo_skill_md}, {"a/b", "y"}, {"a", "x"}}, "Is a directory"},
      {"a symbolic link", {{"SKILL.md", demo_skill_md}, {"scripts/run.py", "/etc/passwd", 0120777}},
       "SKILL_PACKAGE_PATH_FORBIDDEN: archive entry 'scripts/run.py' is a symbolic link"},
      {"2 MiB of zeros", {{"SKILL.md", demo_skill_md}, {"assets/zeros.bin", std::string(2 << 20, '\0'), 0644, true}},
       "SKILL_PACKAGE_TOO_LARGE: entry 'assets/zeros.bin' expands more than 100 times its compressed size"},
  };
  for (const RefusalCase& c : cases) EXPECT_EQ(refusal(package(c.entries)), c.expected) << c.what;
  // Nothing outside the staging folder was written.
  EXPECT_FALSE(fs::exists(home_.path() / "packages" / "x"));
}

TEST_F(SkillPackageStaging, FormatsByExtensionInAnyCase) {
  // Each of these holds a valid zip, so the name alone causes the refusal. ".skill" is included
  // because a leading dot starts a file name and not an extension, which leaves it with none.
  for (const char* name : {"pack.tar", "pack", ".skill"}) {
    EXPECT_EQ(refusal(package({{"SKILL.md", demo_skill_md}}, name)),
              "SKILL_PACKAGE_FORMAT_UNSUPPORTED: expected .skill or .zip")
        << name;
  }
  // The extension is accepted here, so the failure comes from opening the file; in the next check
  // it comes from the content.
  EXPECT_EQ(refusal(home_.path() / "absent.skill"), "No such file or directory");
  EXPECT_EQ(refusal(package_bytes("not a zip", "broken.zip")), "Not a zip archive");
  for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{{"Pack.SKILL", "skill"},
                                                                                      {"pack.Zip", "zip"}}) {
    auto staged = SkillManager::stage_skill_package(package({{"SKILL.md", demo_skill_md}}, name), "prepare");
    ASSERT_TRUE(staged) << staged.error();
    // The format is reported in lower case and without the dot, whatever the spelling in the file
    // name.
    EXPECT_EQ(staged->package_format, format);
    EXPECT_TRUE(staged->staging_dir.filename().string().starts_with("ostrel_skill_package_prepare_"));
    // The skill lies one level below the staging folder, so cleaning up must remove staging_dir;
    // removing skill_dir would leave the outer folder behind.
    EXPECT_EQ(staged->skill_dir, staged->staging_dir / "skill");
    remove_dir_quietly(staged->staging_dir);
  }
}

TEST_F(SkillPackageStaging, LayoutsGiveTheSkillFolder) {
  // A leading "./" is dropped, and a single top-level folder is stripped. With SKILL.md at the
  // root the package is flat, so "other/" keeps its place, and MANIFEST.JSON keeps its name
  // because staging repairs nothing. In the last row the folder entry "../" is passed over,
  // although a file entry "../x" would be refused.
  const std::vector<std::pair<std::vector<ZipEntry>, std::set<std::string>>> cases{
      {{{"./SKILL.md", demo_skill_md}}, {"SKILL.md"}},
      {{{"my-skill/", ""}, {"my-skill/SKILL.md", demo_skill_md}, {"my-skill/scripts/run.py", "print(1)"}},
       {"SKILL.md", "scripts/run.py"}},
      {{{"SKILL.md", demo_skill_md}, {"other/notes.md", "n"}, {"MANIFEST.JSON", "{}"}},
       {"SKILL.md", "other/notes.md", "MANIFEST.JSON"}},
      {{{"../", ""}, {"SKILL.md", demo_skill_md}, {"references\\guide.md", "g"}}, {"SKILL.md", "references/guide.md"}},
  };
  for (const auto& [entries, files] : cases) {
    auto staged = SkillManager::stage_skill_package(package(entries), "repair");
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged_files(*staged), files);
    // The three resource folders exist even if the archive has no entry for them. staged_files
    // leaves folders out, so they need this check of their own.
    for (const char* base : {"references", "scripts", "assets"}) EXPECT_TRUE(fs::is_directory(staged->skill_dir / base));
    EXPECT_EQ(test::read_text(staged->skill_dir / "SKILL.md"), demo_skill_md);
    remove_dir_quietly(staged->staging_dir);
  }
}

TEST_F(SkillPackageStaging, TwoStagingsOfOnePackageUseTheirOwnFolders) {
  const fs::path path = package({{"SKILL.md", demo_skill_md}});
  auto first = SkillManager::stage_skill_package(path, "prepare");
  // The first staging is still on disk at this point, so a folder name made only from the purpose
  // or the package would collide.
  auto second = SkillManager::stage_skill_package(path, "prepare");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->staging_dir, second->staging_dir);
  remove_dir_quietly(first->staging_dir);
  remove_dir_quietly(second->staging_dir);
}

TEST_F(SkillPackageStaging, EntryCountLimit) {
  std::vector<ZipEntry> entries{{"SKILL.md", demo_skill_md}};
  // SKILL.md and 2047 references make exactly 2048 entries, which is still accepted. The entry
  // added afterwards is only a folder, yet it counts and makes 2049.
  for (int i = 1; i < 2048; ++i) entries.push_back({"references/r" + std::to_string(i) + ".md", "r"});
  auto staged = SkillManager::stage_skill_package(package(entries), "prepare");
  ASSERT_TRUE(staged) << staged.error();
  remove_dir_quietly(staged->staging_dir);
  entries.push_back({"references/one-more/", ""});
  EXPECT_EQ(refusal(package(entries)), "SKILL_PACKAGE_TOO_MANY_ENTRIES: max 2048");
}

TEST_F(SkillPackageStaging, SizeLimitOnDeclaredAndWrittenBytes) {
  // The limit of 67108864 bytes (64 MiB) covers all files together, so SKILL.md is subtracted
  // first. A second file of `room` bytes fills the limit exactly and passes; one byte more is
  // refused.
  const std::size_t room = 67108864 - demo_skill_md.size();
  auto staged = SkillManager::stage_skill_package(
      package({{"SKILL.md", demo_skill_md}, {"assets/big.bin", std::string(room, 'b')}}), "prepare");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(fs::file_size(staged->skill_dir / "assets" / "big.bin"), room);
  remove_dir_quietly(staged->staging_dir);
  EXPECT_EQ(refusal(package({{"SKILL.md", demo_skill_md}, {"assets/big.bin", std::string(room + 1, 'b')}})),
            "SKILL_PACKAGE_TOO_LARGE: max 67108864 bytes");

  // An entry that yields more than its header declares stops at the declared size.
  const std::string lying = test::with_declared_size(
      test::make_zip({{"SKILL.md", demo_skill_md}, {"assets/a.txt", std::string(5000, 'a'), 0644, true}}), 1, 10);
  // The text is that of the total limit, although 5000 bytes are far below it: writing is held to
  // the size the header declares, not only to the overall maximum.
  EXPECT_EQ(refusal(package_bytes(lying)), "SKILL_PACKAGE_TOO_LARGE: max 67108864 bytes");
}

TEST(SkillPackageIssueError, CompactJsonWithSortedKeysAndNulls) {
  // The prefix is the general path code, while the specific code stands in "error_code" inside the
  // JSON. The whole string is compared, so an extra space or another key order fails the test.
  EXPECT_EQ(structured_skill_package_issue_error(
                SkillManager::skill_package_issue_error_code(legacy_manifest_alias_issue("manifest.json")),
                legacy_manifest_alias_issue("manifest.json")),
            R"(SKILL_PACKAGE_PATH_FORBIDDEN: {"error_code":"SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS",)"
            R"("failing_path":"manifest.json","hint":"Rename 'manifest.json' to 'skill.manifest.json' and rerun )"
            R"(preview.","kind":"root_package_issue","reason":"Known legacy manifest alias detected at the skill )"
            R"(root.","repair_kind":"legacy_manifest_alias","suggested_path":"skill.manifest.json"})");
  // Only two fields are set. The unset reason, repair_kind and suggested_path appear as null and
  // are not left out, and "kind" has its value without being set here.
  const SkillPackageIssue bare{.failing_path = "x", .hint = "h"};
  EXPECT_EQ(structured_skill_package_issue_error(SkillManager::skill_package_issue_error_code(bare), bare),
            R"(SKILL_PACKAGE_PATH_FORBIDDEN: {"error_code":"SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS","failing_path":"x",)"
            R"("hint":"h","kind":"root_package_issue","reason":null,"repair_kind":null,"suggested_path":null})");
  const std::vector<std::pair<std::optional<std::string>, std::string>> codes{
      {"unsupported_root_file", "SKILL_PACKAGE_UNSUPPORTED_ROOT_FILE"},
      {"legacy_manifest_alias_conflict", "SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS_CONFLICT"},
      {"legacy_manifest_alias", "SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS"},
      {"other", "SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS"},
  };
  // An unknown kind such as "other" gets the legacy alias code, as does an issue with no kind at
  // all, like `bare` above. A new kind therefore needs its own mapping, or it will be reported as
  // an alias.
  for (const auto& [kind, code] : codes) {
    EXPECT_EQ(SkillManager::skill_package_issue_error_code({.repair_kind = kind}), code);
  }
}

}  // namespace
}  // namespace ostrel::skills
