// Guarded extraction of hub packages: the archive table with each text, the
// root manifest, whole-folder replacement, file modes, activation failures
// and the kept backup committed or rolled back.
#include "hub/hub_skill_extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::hub {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// The smallest manifest the archives share. Its length is part of the size sum in the archive
// table, so the text can change without upsetting the 64 MiB case.
const std::string skill_md = "---\nname: demo\ndescription: Demo\n---\nBody\n";

// Each test works in its own temporary folder. Packages are written beside the hub folder and not
// inside it, so a test can delete the whole hub folder, or search it for leftovers, without
// touching them.
class HubExtract : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }
  // The running number gives each archive its own file, so a test that installs twice does not
  // overwrite the first package.
  fs::path package(const std::string& bytes) {
    const fs::path path = dir / ("package-" + std::to_string(++packages) + ".zip");
    test::write_text(path, bytes);
    return path;
  }
  // Working folders left in the hub folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    // A refused archive may leave no hub folder at all, and the directory iterator would throw on
    // a missing path.
    if (!fs::exists(hub)) return names;
    for (const auto& item : fs::directory_iterator(hub)) {
      const std::string name = item.path().filename();
      // The working folders sit next to the installed folder, with names such as
      // .demo.staging-test, so searching the hub folder itself is enough.
      for (const char* marker : {".staging-", ".normalized-", ".backup-"}) {
        if (name.find(marker) != std::string::npos) names.push_back(name);
      }
    }
    return names;
  }
  // Every file under `root` with its bytes, by relative path.
  static std::map<std::string, std::string> files(const fs::path& root) {
    // Folders are not recorded, so an empty folder left in an install would not show in a
    // comparison. The sorted map makes the result independent of the order in which the disk lists
    // the files.
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (item.is_regular_file()) out[fs::relative(item.path(), root).string()] = test::read_text(item.path());
    }
    return out;
  }

  // The order of these members matters: `hub` is built from `dir` and `install` from `hub`, and
  // members are initialised in the order they are declared.
  fs::path dir = test::make_temp_dir();
  fs::path hub = dir / ".skills";
  fs::path install = hub / "demo";
  int packages = 0;
};

TEST_F(HubExtract, ArchiveTable) {
  // A zip without entries is just its end record: the four signature bytes and 18 zero bytes, 22
  // in all. The explicit lengths are needed for the zero bytes, which a plain C string would stop
  // at.
  const std::string empty_archive = std::string("PK\5\6", 4) + std::string(18, '\0');
  std::vector<ZipEntry> many;
  // One more than the 2048 entries allowed.
  for (int i = 0; i < 2049; ++i) many.push_back({"f" + std::to_string(i), ""});
  // Together with SKILL.md this makes exactly 67108864 unpacked bytes, so the limit is shown to
  // apply to the sum over the entries. One further byte in the "one byte more" case is refused.
  const std::string big(67108864 - skill_md.size(), '\0');
  const std::string root_invalid = "HUB_ZIP_SKILL_ROOT_INVALID: demo-id must contain SKILL.md at the root";
  struct Case {
    const char* label;
    std::string archive;
    std::string error;                              // "" when it installs
    std::map<std::string, std::string> installed;  // the installed files, when it installs
  };
  // Entry numbers in the errors count from 0, so "entry 1" is the second one. A name is judged by
  // where it ends up: a/../b resolves to b and installs, while a/../../x climbs out and is
  // refused. The lying header declares 10 bytes for an entry that unpacks to 5000. The mode
  // 0120777 marks a symbolic link in the Unix mode bits.
  const std::vector<Case> cases{
      {"root SKILL.md", test::make_zip({{"SKILL.md", skill_md}, {"references/a.md", "a"}}), "",
       {{"SKILL.md", skill_md}, {"references/a.md", "a"}}},
      {"one wrapper folder", test::make_zip({{"demo/", ""}, {"demo/SKILL.md", skill_md}, {"demo/x.txt", "x"}}), "",
       {{"SKILL.md", skill_md}, {"x.txt", "x"}}},
      {"wrapper with __MACOSX and .DS_Store",
       test::make_zip({{"demo/SKILL.md", skill_md}, {"__MACOSX/demo/._SKILL.md", "junk"}, {".DS_Store", "junk"}}), "",
       {{"SKILL.md", skill_md}}},
      {"wrapper and a second item", test::make_zip({{"demo/SKILL.md", skill_md}, {"README.md", "r"}}), root_invalid},
      {"two wrapper levels", test::make_zip({{"a/b/SKILL.md", skill_md}}), root_invalid},
      {"empty archive", empty_archive, root_invalid},
      {"2049 entries", test::make_zip(many), "HUB_ZIP_TOO_MANY_ENTRIES: max 2048"},
      {"absolute name", test::make_zip({{"SKILL.md", skill_md}, {"/x", "x"}}),
       "HUB_ZIP_PATH_TRAVERSAL: entry 1 rejected for skill demo-id"},
      {"parent name", test::make_zip({{"../x", "x"}, {"SKILL.md", skill_md}}),
       "HUB_ZIP_PATH_TRAVERSAL: entry 0 rejected for skill demo-id"},
      {"climbing name", test::make_zip({{"SKILL.md", skill_md}, {"a/../../x", "x"}}),
       "HUB_ZIP_PATH_TRAVERSAL: entry 1 rejected for skill demo-id"},
      {"name stepping back inside", test::make_zip({{"SKILL.md", skill_md}, {"a/../b", "b"}, {"./c", "c"}}), "",
       {{"SKILL.md", skill_md}, {"b", "b"}, {"c", "c"}}},
      {"symlink entry", test::make_zip({{"SKILL.md", skill_md}, {"link", "/etc/passwd", 0120777}}),
       "HUB_ZIP_SYMLINK_REJECTED: entry 1"},
      {"exactly 64 MiB declared", test::make_zip({{"SKILL.md", skill_md}, {"data.bin", big, 0644, true}}), "",
       {{"SKILL.md", skill_md}, {"data.bin", big}}},
      {"one byte more", test::make_zip({{"SKILL.md", skill_md}, {"data.bin", big + "x", 0644, true}}),
       "HUB_ZIP_TOO_LARGE: max 67108864 bytes"},
      {"lying size header",
       test::with_declared_size(test::make_zip({{"SKILL.md", skill_md}, {"a.txt", std::string(5000, 'a'), 0644, true}}),
                                1, 10),
       "HUB_ZIP_ENTRY_READ_FAILED[1]: "},
      {"bzip2 entry", test::make_zip({{"SKILL.md", skill_md, 0644, false, ZIP_CM_BZIP2}}), "", {{"SKILL.md", skill_md}}},
      {"xz entry", test::with_method(test::make_zip({{"SKILL.md", skill_md}, {"a.txt", "a"}}), 1, 95),
       "HUB_ZIP_ENTRY_READ_FAILED[1]: Compression method not supported"},
      {"not a zip", "plain text", "HUB_ZIP_OPEN_FAILED: Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, the folder installed by an earlier case would turn the next one into an update
    // with a backup, and a failing case would still find `install` in place.
    fs::remove_all(hub);
    const fs::path path = package(c.archive);
    auto extracted = extract_zip_safe(path, install, "demo-id");
    if (c.error.empty()) {
      ASSERT_TRUE(extracted) << extracted.error();
      EXPECT_FALSE(extracted->backup);
      // The whole folder is compared, so a wrapper name or system junk such as .DS_Store carried
      // into the install would fail the case.
      EXPECT_EQ(files(install), c.installed);
    } else {
      ASSERT_FALSE(extracted);
      // Compared as a prefix, because read failures end with a detail text that the table leaves
      // open in the "lying size header" case.
      EXPECT_TRUE(extracted.error().starts_with(c.error)) << extracted.error();
      EXPECT_FALSE(fs::exists(install));
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(path));  // the package is the caller's
    fs::remove(path);
  }
  // Too many entries is refused before any folder exists.
  fs::remove_all(hub);
  EXPECT_FALSE(extract_zip_safe(package(test::make_zip(many)), install, "demo-id"));
  EXPECT_FALSE(fs::exists(hub));
  EXPECT_EQ(extract_zip_safe(dir / "missing.zip", install, "demo-id").error(),
            "HUB_ZIP_OPEN_FAILED: No such file or directory");
}

TEST_F(HubExtract, AnEntryNeverWritesMoreThanItsDeclaredSize) {
  const std::string lying =
      test::with_declared_size(test::make_zip({{"SKILL.md", skill_md}, {"a.txt", std::string(5000, 'a'), 0644, true}}), 1, 10);
  auto archive = infra::ZipReader::open(package(lying));
  ASSERT_TRUE(archive);
  const fs::path staging = dir / "staging";
  fs::create_directories(staging);
  // The staging step is called directly because extract_zip_safe clears its working folder on
  // failure, which would leave no partial file to measure.
  auto extracted = extract_zip_entries_to_staging(*archive, staging, "demo-id");
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().starts_with("HUB_ZIP_ENTRY_READ_FAILED[1]: ")) << extracted.error();
  // The entry holds 5000 bytes but declares 10. Writing must stop by the declared size, or the
  // limit on the declared sum would not bound what reaches the disk.
  EXPECT_LE(fs::file_size(staging / "a.txt"), 10u);
}

TEST_F(HubExtract, RootManifestGoesModesAreDefaultAndAReinstallReplacesTheWholeFolder) {
  // The first version has a file that the second lacks, so a merge into the old folder would show
  // up as a surviving old-only.txt.
  ASSERT_TRUE(extract_zip_safe(package(test::make_zip({{"SKILL.md", skill_md}, {"old-only.txt", "old"}})), install, "demo-id"));
  // The process mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto updated = extract_zip_safe(package(test::make_zip({{"demo/SKILL.md", skill_md, 0755},
                                                           {"demo/manifest.json", "{}"},
                                                           {"demo/scripts/run.sh", "#!/bin/sh\n", 0755},
                                                           {"demo/scripts/manifest.json", "{}"}})),
                                  install, "demo-id");
  ASSERT_TRUE(updated) << updated.error();
  // The manifest at the root of the skill is dropped, after the demo/ wrapper is taken off; the
  // one in scripts/ is ordinary content and stays.
  EXPECT_EQ(files(install), (std::map<std::string, std::string>{
                                {"SKILL.md", skill_md}, {"scripts/manifest.json", "{}"}, {"scripts/run.sh", "#!/bin/sh\n"}}));
  struct stat info {};
  ASSERT_EQ(::stat((install / "scripts" / "run.sh").c_str(), &info), 0);
  // The mode 0755 stored in the archive is not applied. New files get the usual default: with a
  // mask of 022 that is 0644, so the script is not executable.
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  // The previous version waits as the pending backup until committed.
  ASSERT_TRUE(updated->backup);
  EXPECT_EQ(test::read_text(*updated->backup / "old-only.txt"), "old");
  commit_hub_skill_activation(*updated);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(HubExtract, ARolledBackActivationRestoresThePreviousFolder) {
  ASSERT_TRUE(extract_zip_safe(package(test::make_zip({{"SKILL.md", skill_md}, {"v1.txt", "one"}})), install, "demo-id"));
  const auto before = files(install);
  // The text "v2" has no front matter and still installs: extraction asks for a SKILL.md at the
  // root but does not check what it says.
  auto updated = extract_zip_safe(package(test::make_zip({{"SKILL.md", "v2"}})), install, "demo-id");
  ASSERT_TRUE(updated);
  EXPECT_EQ(test::read_text(install / "SKILL.md"), "v2");
  ASSERT_TRUE(rollback_hub_skill_activation(*updated));
  // Comparing all files shows both halves of the rollback: v1.txt is back and nothing of the
  // second version remains.
  EXPECT_EQ(files(install), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // A first install rolled back leaves nothing.
  fs::remove_all(install);
  auto first = extract_zip_safe(package(test::make_zip({{"SKILL.md", skill_md}})), install, "demo-id");
  ASSERT_TRUE(first);
  ASSERT_TRUE(rollback_hub_skill_activation(*first));
  EXPECT_FALSE(fs::exists(install));
}

TEST_F(HubExtract, AFailedFinalRenamePutsThePreviousFolderBack) {
  test::write_text(install / "SKILL.md", "previous");
  // A staging folder that is gone by the time of the rename.
  auto activated = activate_hub_skill_staging(hub / ".demo.staging-gone", install);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), "HUB_ZIP_ACTIVATE_FAILED: No such file or directory");
  EXPECT_EQ(test::read_text(install / "SKILL.md"), "previous");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(HubExtract, AReadOnlyHubFolderAfterStagingKeepsThePreviousFolder) {
  // Root normally passes over permission bits, and the read-only folder below would then block
  // nothing. The object is declared first so that it lasts for the whole test.
  const ostrel::test::ModesBindRoot modes_bind{};
  test::write_text(install / "SKILL.md", "previous");
  const fs::path pkg = package(test::make_zip({{"SKILL.md", skill_md}}));
  auto archive = infra::ZipReader::open(pkg);
  ASSERT_TRUE(archive);
  const fs::path staging = hub / ".demo.staging-test";
  fs::create_directories(staging);
  // Staging and activation are run as separate steps so that the hub folder can be made read-only
  // between them.
  ASSERT_TRUE(extract_zip_entries_to_staging(*archive, staging, "demo-id"));
  // Listing and entering the folder still work, but renaming an entry needs write permission on
  // the folder that holds it. The previous version therefore cannot be moved to a backup.
  fs::permissions(hub, fs::perms::owner_read | fs::perms::owner_exec);
  auto blocked = activate_hub_skill_staging(staging, install);
  // Given back before any assertion, so that TearDown can delete the folder even when one fails.
  fs::permissions(hub, fs::perms::owner_all);
  ASSERT_FALSE(blocked);
  // The failure comes at the backup step, the first rename, so the previous folder was not moved.
  EXPECT_TRUE(blocked.error().starts_with("HUB_ZIP_BACKUP_FAILED: ")) << blocked.error();
  EXPECT_EQ(test::read_text(install / "SKILL.md"), "previous");
  // A read-only hub folder keeps its entries: the failed activation empties
  // its staging folder, and made no backup.
  EXPECT_EQ(leftovers(), std::vector<std::string>{".demo.staging-test"});
  // The staging folder is itself writable, so its contents can be removed; only its own entry in
  // the read-only parent cannot.
  EXPECT_TRUE(fs::is_empty(staging));
}

}  // namespace
}  // namespace ostrel::hub
