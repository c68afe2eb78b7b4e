// What a staged package's root holds (a legacy manifest that blocks, extra
// entries that are only reported) and the preview built from a package.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "infra/files/user_data_paths.hpp"
#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// Carries an author, unlike the bare front matter used for the invalid-name case, because the
// preview test expects "Ann" to be read from it.
std::string front_matter(const std::string& name) {
  return "---\nname: " + name + "\ndescription: The " + name + " skill\nauthor: Ann\n---\nBody\n";
}

// Builds plain folders for the static checks on a package root, which need neither a manager nor a
// home. Every folder of a test lies below one temp root, which the destructor removes.
class PackageRoot : public ::testing::Test {
 protected:
  ~PackageRoot() override { remove_dir_quietly(root_); }

  // A key ending in '/' becomes an empty folder and its text is ignored; any other key becomes a
  // file with that text. Each call uses a new numbered folder, so the calls within a test do not
  // mix.
  fs::path folder(const std::map<std::string, std::string>& files) {
    const fs::path dir = root_ / std::to_string(++made_);
    fs::create_directories(dir);
    for (const auto& [name, text] : files) {
      if (name.ends_with('/')) {
        fs::create_directories(dir / name);
      } else {
        test::write_text(dir / name, text);
      }
    }
    return dir;
  }

  fs::path root_ = test::make_temp_dir();
  int made_ = 0;
};

TEST_F(PackageRoot, ALegacyManifestBlocksTheImport) {
  // The first four cases block. One known key is enough, even with an empty list as its value; the
  // file name matches in any case and is reported as found; a skill.manifest.json beside it turns
  // the issue into a conflict; _meta.json is reported ahead of manifest.json. The rest pass: a
  // folder of that name, broken JSON, an array, an empty object, and an object with just an
  // unrelated key.
  const std::vector<std::pair<std::map<std::string, std::string>, std::optional<SkillPackageIssue>>> cases{
      {{{"manifest.json", R"({"name": "demo"})"}}, legacy_manifest_alias_issue("manifest.json")},
      {{{"manifest.json", R"({"name": "demo"})"}, {"skill.manifest.json", "{}"}},
       legacy_manifest_alias_conflict_issue("manifest.json")},
      {{{"MANIFEST.JSON", R"({"tests": []})"}}, legacy_manifest_alias_issue("MANIFEST.JSON")},
      {{{"_meta.json", R"({"alias": "d"})"}, {"manifest.json", R"({"name": "demo"})"}},
       legacy_manifest_alias_issue("_meta.json")},
      {{{"manifest.json/", ""}}, std::nullopt},
      {{{"manifest.json", "{"}}, std::nullopt},
      {{{"manifest.json", R"([{"name": "demo"}])"}}, std::nullopt},
      {{{"manifest.json", "{}"}}, std::nullopt},
      {{{"manifest.json", R"({"id": 1})"}}, std::nullopt},
  };
  for (const auto& [files, expected] : cases) {
    auto issue = SkillManager::analyze_blocking_root_package_issue(folder(files));
    // The result has two layers: the outer one says whether the folder could be examined, the
    // inner optional whether something blocks. "No issue" is a success holding std::nullopt.
    ASSERT_TRUE(issue) << issue.error();
    EXPECT_EQ(*issue, expected) << files.begin()->first;
  }
  EXPECT_EQ(legacy_manifest_alias_conflict_issue("manifest.json").hint,
            "Merge 'manifest.json' into 'skill.manifest.json' deliberately, then remove the legacy alias before "
            "retrying install.");
  EXPECT_EQ(legacy_manifest_alias_conflict_issue("manifest.json").reason,
            "Both 'manifest.json' and 'skill.manifest.json' exist at the skill root.");
}

TEST_F(PackageRoot, ExtraRootEntriesAreReportedNotRefused) {
  auto warnings = SkillManager::build_noncanonical_package_root_warnings(
      folder({{"notes.txt", "n"}, {"tools/deep/er/run.py", "x"}, {"SKILL.md", "s"}, {"scripts/a.py", "a"}}));
  ASSERT_TRUE(warnings) << warnings.error();
  // The order of the warnings and their full texts are fixed here. run.py lies three levels down,
  // yet the warning names just its top folder, "tools/", with a slash to mark a folder. notes.txt
  // is in the first warning but not the second, as it is not script-like.
  EXPECT_EQ(*warnings,
            (std::vector<SkillPackageWarning>{
                {"NON_CANONICAL_PACKAGE_ROOTS",
                 "Compatibility note: preserved non-canonical package content at notes.txt or tools/. Ostrel allows "
                 "these extra roots during import instead of rejecting the package, but only SKILL.md, "
                 "skill.manifest.json, references/, scripts/, and assets/ are first-class managed roots.",
                 {"notes.txt", "tools/"}},
                {"SCRIPT_LIKE_FILES_OUTSIDE_SCRIPTS",
                 "Safety note: detected script-like files outside scripts/ under tools/. They were kept for "
                 "compatibility, but Ostrel does not treat those locations as canonical helper-script roots.",
                 {"tools/"}},
            }));

  // Two names are joined by "or" alone, three by commas with a final "or", in sorted order. Files
  // ending in .bin are not script-like, so there is one warning and not two.
  auto three = SkillManager::build_noncanonical_package_root_warnings(folder({{"c.bin", ""}, {"a.bin", ""}, {"b.bin", ""}}));
  ASSERT_TRUE(three && three->size() == 1);
  EXPECT_NE((*three)[0].message.find("at a.bin, b.bin, or c.bin."), std::string::npos);

  // Mixes names that raise no warning with two that do. Agents, readme, licence and notice files
  // pass, as do the managed roots and, further down, the link to a folder. A hidden file is still
  // reported.
  const fs::path quiet = folder({{"agents/x.md", ""}, {"README.md", ""}, {"LICENSE.txt", ""}, {"Notice", ""},
                                 {"SKILL.md", ""}, {"skill.manifest.json", "{}"}, {"references/", ""},
                                 {"assets/", ""}, {".DS_Store", ""}, {"build.SH", ""}});
  fs::create_symlink("/etc", quiet / "linked");
  auto some = SkillManager::build_noncanonical_package_root_warnings(quiet);
  ASSERT_TRUE(some);
  ASSERT_EQ(some->size(), 2u);
  EXPECT_EQ((*some)[0].entries, (std::vector<std::string>{".DS_Store", "build.SH"}));
  // build.SH appears in both lists: it is an extra root entry and, since the suffix is matched
  // without regard to case, a script outside scripts/.
  EXPECT_EQ((*some)[1].entries, std::vector<std::string>{"build.SH"});

  auto none = SkillManager::build_noncanonical_package_root_warnings(folder({{"SKILL.md", ""}, {"scripts/", ""}}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A file named just ".py" is not script-like. This agrees with std::filesystem, which treats
  // such a name as having no extension.
  EXPECT_FALSE(*SkillManager::root_entry_contains_script_like_content(folder({{".py", ""}}) / ".py"));
}

// Puts one system skill and one user skill into a temporary home, so that a preview can meet
// either kind of name conflict, and opens the manager on it.
class PackagePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_text(home_.user_data_root() / ".system_skills" / "report" / "SKILL.md", front_matter("report"));
    test::write_text(home_.user_data_root() / "skills" / "mine" / "SKILL.md", front_matter("mine"));
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }

  // Entries are packed exactly as given. Callers decide whether the skill sits at the archive's
  // root or below a folder such as "pkg/", and the tests cover both layouts.
  fs::path package(const std::vector<ZipEntry>& entries) {
    const fs::path path = home_.path() / ("pack" + std::to_string(++made_) + ".skill");
    test::write_text(path, test::make_zip(entries));
    return path;
  }

  // Returns the error text, or "<previewed>" when the call succeeds, so an unexpected success
  // shows up as a readable mismatch. It also checks that a refused package leaves nothing in the
  // temp folder. EXPECT is needed here, because gtest's ASSERT macros work only in functions
  // returning void.
  std::string failure(const std::vector<ZipEntry>& entries, std::optional<std::string> target = std::nullopt) {
    auto preview = manager_->preview_skill_package(package(entries), target);
    EXPECT_TRUE(fs::is_empty(*infra::app_temp_dir()));
    return preview ? "<previewed>" : preview.error();
  }

  test::TempHome home_;
  std::optional<SkillManager> manager_;
  int made_ = 0;
};

TEST_F(PackagePreview, RefusalsAndTheirTexts) {
  EXPECT_EQ(failure({{"scripts/run.py", "r"}}), "SKILL_VALIDATION_ERROR: SKILL.md is required");
  EXPECT_EQ(failure({{"SKILL.md", "---\nname: My-Skill\ndescription: d\n---\n"}}),
            "INVALID_SKILL_NAME: imported SKILL.md frontmatter.name must use lowercase letters, numbers, '-' or '_'");
  // The package is valid this time, and the bad name comes from the caller. Both names follow the
  // same rule, but the message says which one broke it.
  EXPECT_EQ(failure({{"SKILL.md", front_matter("demo")}}, "Bad Name"),
            "INVALID_SKILL_NAME: target_name must use lowercase letters, numbers, '-' or '_'");
  // The manifest is checked before the front matter.
  const std::string broken = failure({{"SKILL.md", "no front matter"}, {"skill.manifest.json", "{"}});
  EXPECT_TRUE(broken.starts_with("SKILL_MANIFEST_INVALID: invalid JSON in ")) << broken;
  // The error names the staged copy of the manifest. The package has no top folder of its own, and
  // its files are staged below a folder called "skill".
  EXPECT_NE(broken.find("/skill/skill.manifest.json: "), std::string::npos) << broken;
  EXPECT_EQ(failure({{"SKILL.md", front_matter("demo")}, {"manifest.json", R"({"name": "demo"})"}}),
            structured_skill_package_issue_error("SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS",
                                                 legacy_manifest_alias_issue("manifest.json")));
}

TEST_F(PackagePreview, ConflictsAndTargetNames) {
  const std::vector<ZipEntry> demo{{"SKILL.md", front_matter("demo")}};
  // Each row gives the requested target, the name that results, the conflicts expected and whether
  // installing is possible. A blank target behaves like none, and " mine " is trimmed. An existing
  // user skill is a conflict but can be replaced, so can_install stays true; a system skill's name
  // makes it false.
  const std::vector<std::tuple<std::optional<std::string>, std::string, std::vector<std::string>, bool>> cases{
      {std::nullopt, "demo", {}, true},
      {"   ", "demo", {}, true},
      {" mine ", "mine", {"USER_SKILL_EXISTS"}, true},
      {"report", "report", {"OFFICIAL_NAME_RESERVED"}, false},
  };
  for (const auto& [target, effective, kinds, can_install] : cases) {
    // The same package is previewed each time, so the differences between rows come from the
    // target name alone.
    auto preview = manager_->preview_skill_package(package(demo), target);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->effective_target_name, effective);
    std::vector<std::string> found;
    for (const auto& conflict : preview->conflicts) found.push_back(conflict.kind);
    EXPECT_EQ(found, kinds) << effective;
    EXPECT_EQ(preview->can_install, can_install) << effective;
  }
  // A user skill folder of a system skill's name: both conflicts.
  test::write_text(home_.user_data_root() / "skills" / "report" / "SKILL.md", front_matter("report"));
  // The official conflict comes first and blocks; the user one does not. The folder was written
  // after the manager was created, so the check looks at the disk when it is called.
  EXPECT_EQ(manager_->collect_skill_package_conflicts("report"),
            (std::vector<SkillPackageConflict>{
                {"OFFICIAL_NAME_RESERVED",
                 "Official skill 'report' already exists and cannot be replaced by an imported package", true,
                 "official"},
                {"USER_SKILL_EXISTS", "User skill 'report' already exists and can be replaced during install", false,
                 "user"},
            }));
  // Without configured folders there is nothing to clash with, so even "mine" gives no conflicts,
  // and no error either.
  EXPECT_TRUE(SkillManager(SkillPaths{}).collect_skill_package_conflicts("mine").empty());
}

TEST_F(PackagePreview, ThePreviewAndItsJsonForm) {
  const fs::path path = package({{"pkg/SKILL.md", front_matter("demo")}, {"pkg/scripts/a.py", "a"},
                                 {"pkg/scripts/lib/b.py", "b"}, {"pkg/references/r.md", "r"}, {"pkg/notes.md", "n"},
                                 {"pkg/scripts2/c.py", "c"}});
  auto preview = manager_->preview_skill_package(path, std::nullopt);
  ASSERT_TRUE(preview) << preview.error();
  // The total covers every file in the package, including notes.md and scripts2/c.py. script_count
  // is 2 because a.py and lib/b.py lie below scripts/, at any depth, while scripts2/ is a
  // different folder despite its similar name.
  EXPECT_EQ(preview->file_summary, (SkillPackageFileSummary{.file_count = 6, .has_manifest = false,
                                                            .script_count = 2, .reference_count = 1,
                                                            .asset_count = 0, .has_scripts = true,
                                                            .has_references = true, .has_assets = false}));
  EXPECT_EQ(preview->detected_name, "demo");
  EXPECT_EQ(preview->author, "Ann");
  EXPECT_EQ(preview->description, "The demo skill");
  EXPECT_EQ(preview->package_format, "skill");
  EXPECT_EQ(preview->package_path, path.string());
  ASSERT_EQ(preview->warnings.size(), 2u);
  // notes.md also lies at the root but is not listed, unlike notes.txt in the test of extra root
  // entries.
  EXPECT_EQ(preview->warnings[0].entries, std::vector<std::string>{"scripts2/"});

  const infra::OrderedJson json = infra::write_json(*preview);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // An ordered JSON type keeps the keys as written, so this comparison fixes the sequence of the
  // fields as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"package_path", "package_format", "detected_name", "effective_target_name",
                                            "author", "description", "file_summary", "warnings", "conflicts",
                                            "can_install"}));
  EXPECT_EQ(json["file_summary"].dump(),
            R"({"file_count":6,"has_manifest":false,"script_count":2,"reference_count":1,"asset_count":0,)"
            R"("has_scripts":true,"has_references":true,"has_assets":false})");
  EXPECT_EQ(json["warnings"][0].begin().key(), "kind");
  // An unset existing_source is written as null and not dropped, so the key is present in either
  // case.
  EXPECT_EQ(infra::write_json(SkillPackageConflict{"K", "m", false, std::nullopt}).dump(),
            R"({"kind":"K","message":"m","blocking":false,"existing_source":null})");
  EXPECT_TRUE(fs::is_empty(*infra::app_temp_dir()));
}

TEST_F(PackagePreview, AFailedPreviewIsLoggedWithItsReasonCut) {
  infra::reset_log_state_for_tests();
  const fs::path path = package({{"SKILL.md", front_matter("demo")}, {"manifest.json", R"({"name": "demo"})"}});
  auto preview = manager_->preview_skill_package(path, std::nullopt);
  ASSERT_FALSE(preview);
  // Makes sure that the error is long enough to be cut; with a shorter one, the final comparison
  // could not show any truncation.
  ASSERT_GT(preview.error().size(), 160u);
  const std::string log = test::read_text(home_.user_data_root() / "app.log");
  const std::size_t line_start = log.find("skill.package.preview.failed");
  ASSERT_NE(line_start, std::string::npos) << log;
  // Takes the whole log line around the hit. With line breaks at 99 and 250, it starts at 100 and
  // has 250 - 99 - 1 = 150 characters. On the first line rfind gives npos, and the unsigned
  // wraparound makes the start 0 and the length equal to the end position.
  const std::string line = log.substr(log.rfind('\n', line_start) + 1, log.find('\n', line_start) - log.rfind('\n', line_start) - 1);
  // The line starts with a plain text part, so parsing begins at the first brace.
  const std::size_t json_start = line.find('{');
  ASSERT_NE(json_start, std::string::npos) << line;
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next check
  // reports together with the line.
  auto event = nlohmann::json::parse(line.substr(json_start), nullptr, false);
  ASSERT_FALSE(event.is_discarded()) << line;
  // The reason is accepted at the top level of the event or below "fields", so the test does not
  // depend on that nesting.
  const std::string reason = event.contains("reason") ? event["reason"].get<std::string>()
                                                      : event["fields"]["reason"].get<std::string>();
  // The log keeps the first 160 characters and adds a marker, while the caller still receives the
  // full error.
  EXPECT_EQ(reason, preview.error().substr(0, 160) + "...[truncated]");
  infra::reset_log_state_for_tests();
}

}  // namespace
}  // namespace ostrel::skills
