// Exporting a skill as a package: the entries and their options read back
// with the ZIP library, the files left out, links, free package names, and a
// package that stages back into the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "skills/skill_manager.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// The text is compared byte for byte after a round trip through a package, so its wording is part
// of the tests. The name goes in unquoted and must be a plain YAML scalar. The body points at
// scripts/run.py, which write_skill creates beside it.
std::string demo_front_matter(const std::string& name) {
  return "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nSee scripts/run.py\n";
}

// One entry as the library reports it back, with the time in the packed MS-DOS form, so two
// entries can be compared at the precision the ZIP format stores.
struct ArchiveEntry {
  std::string name;
  std::uint32_t mode = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t method = 0;
};

// An archive that does not open gives an empty list, just like one that has no entries. A test
// that expects an empty result therefore needs a second check, such as the file size used in the
// hidden-files test.
std::vector<ArchiveEntry> read_entries(const fs::path& archive_path) {
  int code = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return {};
  std::vector<ArchiveEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The name is copied into a std::string here because the library's pointer is no longer valid
    // once the archive is discarded.
    ArchiveEntry entry{.name = zip_get_name(archive, index, 0)};
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes);
    // Unix permissions and file type sit in the upper 16 bits of the external attributes:
    // 0x81A40000 shifted right by 16 is 0x81A4, which is 0100644 in octal.
    entry.mode = attributes >> 16;
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    entry.method = stat.comp_method;
    // The library reads the MS-DOS fields as local time; local time gives them back.
    const std::time_t mtime = stat.mtime;
    std::tm local{};
    ::localtime_r(&mtime, &local);
    // Hours start at bit 11, minutes at bit 5, and seconds are halved to fit five bits. 13:45:30
    // packs as 26624 + 1440 + 15 = 28079.
    entry.dos_time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    // MS-DOS years count from 1980 while tm_year counts from 1900, hence the 80; tm_mon starts at
    // zero, hence the 1. 5 March 2024 packs as (44 << 9) + (3 << 5) + 5 = 22629.
    entry.dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    entries.push_back(entry);
  }
  // Discarding closes the archive without writing anything back, which suits a read-only handle.
  zip_discard(archive);
  return entries;
}

// Gives each test a temporary home holding one user skill, "demo", and a manager opened on it. The
// helpers compute their paths from home_, and manager_ is declared after it, so the manager is
// destroyed first.
class SkillExport : public ::testing::Test {
 protected:
  void SetUp() override {
    write_skill(user() / "demo", "demo");
    test::write_text(user() / "demo" / "scripts" / "run.py", "print(1)\n");
    auto created = SkillManager::create();
    // A fatal failure here keeps the test body from running, so tests can dereference manager_
    // without checking it.
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }

  static void write_skill(const fs::path& dir, const std::string& name) {
    test::write_text(dir / "SKILL.md", demo_front_matter(name));
    test::write_text(dir / "scripts" / "run.py", "print(1)\n");
  }
  fs::path user() const { return home_.user_data_root() / "skills"; }
  fs::path exports() const { return home_.user_data_root() / "exports" / "skills"; }
  // The error_code overload turns an absent exports folder into an empty range instead of an
  // exception, so "no folder yet" and "no packages" both give an empty set.
  std::set<std::string> export_files() const {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(exports(), ignored)) names.insert(entry.path().filename().string());
    return names;
  }

  test::TempHome home_;
  std::optional<SkillManager> manager_;
};

TEST_F(SkillExport, EntriesInOneFolderWithOneTimeAndMode) {
  auto exported = manager_->export_user_skill("demo");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->package_path, (exports() / "demo.skill").string());
  // The JSON is compared as text, which pins the key order and the compact layout as well as the
  // values. The two files counted are SKILL.md and scripts/run.py.
  EXPECT_EQ(infra::write_json(*exported).dump(),
            R"({"skill":"demo","source":"user","status":"active","package_path":")" + exported->package_path +
                R"(","package_format":"skill","file_summary":{"file_count":2,"has_manifest":false,"script_count":1,)"
                R"("reference_count":0,"asset_count":0,"has_scripts":true,"has_references":false,"has_assets":false}})");
  const std::vector<ArchiveEntry> entries = read_entries(exports() / "demo.skill");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "demo/SKILL.md");
  EXPECT_EQ(entries[1].name, "demo/scripts/run.py");
  for (const ArchiveEntry& entry : entries) {
    // 0100000 marks a regular file and 0644 is its permission part; the test never sets a mode on
    // the source files itself.
    EXPECT_EQ(entry.mode, 0100644u) << entry.name;
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
    // The expected time is taken from the first entry because the export fixes it at run time;
    // what matters is that both entries share it.
    EXPECT_EQ(entry.dos_time, entries[0].dos_time);
    EXPECT_EQ(entry.dos_date, entries[0].dos_date);
  }
  // Staged back, the package gives the same files.
  auto staged = SkillManager::stage_skill_package(exports() / "demo.skill", "prepare");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(test::read_text(staged->skill_dir / "SKILL.md"), demo_front_matter("demo"));
  EXPECT_EQ(test::read_text(staged->skill_dir / "scripts" / "run.py"), "print(1)\n");
  // The staging folder outlives the call that made it, so the caller removes it.
  remove_dir_quietly(staged->staging_dir);
}

TEST_F(SkillExport, FreeNamesAndAFolderThatTakesOne) {
  // A folder, not a file, occupies demo.skill. It still counts as taken, so the first export moves
  // on to demo_1 and the second, finding that file, to demo_2.
  fs::create_directories(exports() / "demo.skill");
  auto first = manager_->export_user_skill("demo");
  auto second = manager_->export_user_skill("demo");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fs::path(first->package_path).filename(), "demo_1.skill");
  EXPECT_EQ(fs::path(second->package_path).filename(), "demo_2.skill");
  // With 1 and 2 already exported, this fills the numbered names up to 999 and forces the
  // fallback, whose suffix is 36 characters long: 5 for "demo_", 36, and 6 for ".skill" make 47.
  for (int n = 3; n <= 999; ++n) test::write_text(exports() / ("demo_" + std::to_string(n) + ".skill"), "");
  const std::string last = SkillManager::resolve_unique_skill_package_path(exports(), "demo").filename().string();
  EXPECT_TRUE(last.starts_with("demo_") && last.ends_with(".skill") && last.size() == 5 + 36 + 6) << last;
}

TEST_F(SkillExport, FilesLeftOutOfThePackage) {
  const fs::path dir = user() / "demo";
  // Hidden names are dropped at any level, including what lies below a hidden folder, and so are
  // __pycache__ and compiled Python files, whatever the case of the suffix. references/pyc stays,
  // since "pyc" is its whole name and not a suffix.
  for (const char* name : {".DS_Store", ".env", ".git/config", ".venv/lib/x.py", "scripts/__pycache__/m.cpython-312.pyc",
                           "scripts/a.pyc", "scripts/B.PYO", "references/pyc", "references/deep/x.md"}) {
    test::write_text(dir / name, "x");
  }
  fs::create_directories(dir / "assets" / "empty");
  // A link with a hidden name is skipped with the other hidden files and does not stop the export,
  // unlike scripts/link.py in the refusal test.
  fs::create_symlink("/etc/passwd", dir / ".link");
  auto exported = manager_->export_user_skill("demo");
  ASSERT_TRUE(exported) << exported.error();
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : read_entries(exported->package_path)) names.push_back(entry.name);
  // Comparing vectors checks the order too: entries come sorted by path, with references/deep
  // before references/pyc. The empty assets folder leaves no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"demo/SKILL.md", "demo/references/deep/x.md", "demo/references/pyc",
                                             "demo/scripts/run.py"}));
}

TEST_F(SkillExport, RefusalsLeaveNoPackageFile) {
  fs::create_symlink("/etc/passwd", user() / "demo" / "scripts" / "link.py");
  EXPECT_EQ(manager_->export_user_skill("demo").error(),
            "SKILL_PACKAGE_PATH_FORBIDDEN: symbolic links are not supported while packaging ('scripts/link.py')");
  // With the link gone, demo can be packed again, so the last check in this test fails for its
  // missing exports folder and not for the link.
  fs::remove(user() / "demo" / "scripts" / "link.py");
  test::write_text(user() / "broken" / "SKILL.md", "no front matter");
  EXPECT_EQ(manager_->export_user_skill("broken").error(),
            "SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
  EXPECT_EQ(manager_->export_user_skill("absent").error(), "SKILL_NOT_FOUND: 'absent'");
  // Packed, but refused by its preview (a legacy manifest at the root): the package is removed again.
  test::write_text(user() / "odd" / "SKILL.md", "---\nname: odd\ndescription: d\n---\n");
  test::write_text(user() / "odd" / "manifest.json", R"({"name": "odd"})");
  const std::string refused = manager_->export_user_skill("odd").error();
  EXPECT_TRUE(refused.starts_with("SKILL_EXPORT_VALIDATION_FAILED: SKILL_PACKAGE_PATH_FORBIDDEN: {")) << refused;
  // Checked after the link, broken, absent and odd cases together, so a leftover from any of them
  // shows here.
  EXPECT_TRUE(export_files().empty());
  EXPECT_EQ(SkillManager(SkillPaths{.user_skills_root = user()}).export_user_skill("demo").error(),
            "Skill package exports directory unavailable");
}

TEST_F(SkillExport, StatusAndSource) {
  // Being disabled does not stop an export; it shows up as the reported status, while the source
  // stays "user".
  ASSERT_TRUE(manager_->set_disabled_state("demo", true, std::nullopt));
  auto disabled = manager_->export_user_skill("demo");
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_EQ(disabled->status, "disabled");
  EXPECT_EQ(disabled->source, "user");

  const fs::path hub = home_.user_data_root() / ".skills";
  write_skill(hub / "notes", "notes");
  // The hub skill is added after the manager was created and is still found, so the lookup reads
  // the disk at call time. It is exported through the same method, but reported as official.
  test::write_text(hub / ".state" / "hub_skills.json",
                   test::hub_store_text({{"notes", test::hub_store_entry("notes", hub / "notes")}}));
  auto official = manager_->export_user_skill("notes");
  ASSERT_TRUE(official) << official.error();
  EXPECT_EQ(official->source, "official");
  EXPECT_EQ(official->status, "active");
}

TEST(SkillArchive, AFolderOfHiddenFilesGivesAnArchiveWithoutEntries) {
  const fs::path root = test::make_temp_dir();
  test::write_text(root / "src" / ".hidden", "x");
  // The blank third argument means no enclosing folder, so entry names start at the source folder
  // itself. The test never creates "out"; the call does.
  ASSERT_TRUE(SkillManager::write_skill_package_archive(root / "out" / "empty.zip", root / "src", "  "));
  EXPECT_TRUE(read_entries(root / "out" / "empty.zip").empty());
  // 22 bytes is the size of a ZIP end record without a comment, which proves that a real, empty
  // archive was written.
  EXPECT_EQ(fs::file_size(root / "out" / "empty.zip"), 22u);
  test::write_text(root / "src" / "a" / "b.txt", "1");
  test::write_text(root / "src" / "a-b.txt", "2");
  ASSERT_TRUE(SkillManager::write_skill_package_archive(root / "flat.zip", root / "src", "  "));
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : read_entries(root / "flat.zip")) names.push_back(entry.name);
  // The order goes by path parts: "a" sorts before "a-b.txt". A plain string sort would reverse
  // the two, because '-' comes before '/' in ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"a/b.txt", "a-b.txt"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::skills
