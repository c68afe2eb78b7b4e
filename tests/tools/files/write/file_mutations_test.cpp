// Copy, move, remove, mkdir and touch on a fixture tree: results, failure
// texts, provenance kept in step, and the refusals of a handle's root folder
// and of a copy into itself.
#include "tools/files/write/file_mutations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "runtime/script_provenance.hpp"
#include "tools/files/files_tool_fixture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

// The tests here call the file operations directly with resolved paths, so the handle checks of
// the tool entry play no part. The handle text passed along is just an argument.
class FileMutations : public test_support::FilesToolFixture {
 protected:
  // Writes a small script and registers it with the session, so that a removal has a provenance
  // record to clean up.
  void record_script(const fs::path& path) {
    write_text(path, "print(1)\n");
    auto recorded = runtime::upsert_script_provenance_with_origin(
        session, path, runtime::SessionScriptProvenanceKind::agent_authored, std::nullopt, std::nullopt, false);
    // A gtest ASSERT returns only from the function it stands in. A failed record therefore marks
    // the test as failed, but the test body carries on.
    ASSERT_TRUE(recorded) << recorded.error();
  }
};

TEST_F(FileMutations, CopiesFilesAndMergesFolders) {
  write_text(dir / "a.txt", "alpha");
  // Neither "new" nor "new/deep" exists yet; the copy creates the missing parent folders.
  auto copied = fs_cp(session, dir / "a.txt", dir / "new/deep/b.txt", false, std::nullopt, "@session/a.txt");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, (Json{{"success", true}, {"src", (dir / "a.txt").string()}, {"dest", (dir / "new/deep/b.txt").string()}}));
  EXPECT_EQ(read_text(dir / "new/deep/b.txt"), "alpha");

  // Gives the target different content first, to show that an existing file is replaced without
  // any extra flag.
  write_text(dir / "new/deep/b.txt", "old");
  ASSERT_TRUE(fs_cp(session, dir / "a.txt", dir / "new/deep/b.txt", false, std::nullopt, "@session/a.txt"));
  EXPECT_EQ(read_text(dir / "new/deep/b.txt"), "alpha");

  // The two folders cover the three cases of a merge: x.txt is in both, sub/y.txt only in the
  // source and keep.txt only in the destination.
  write_text(dir / "src/x.txt", "x-new");
  write_text(dir / "src/sub/y.txt", "y");
  write_text(dir / "dst/x.txt", "x-old");
  write_text(dir / "dst/keep.txt", "kept");
  EXPECT_EQ(fs_cp(session, dir / "src", dir / "dst", false, std::nullopt, "@session/src").error(),
            "Source is directory. Use recursive=true.");
  // The contents of src land directly in dst, not in dst/src. The source wins for x.txt, and files
  // known only to the destination stay.
  ASSERT_TRUE(fs_cp(session, dir / "src", dir / "dst", true, std::nullopt, "@session/src"));
  EXPECT_EQ(read_text(dir / "dst/x.txt"), "x-new");
  EXPECT_EQ(read_text(dir / "dst/sub/y.txt"), "y");
  EXPECT_EQ(read_text(dir / "dst/keep.txt"), "kept");

  EXPECT_EQ(fs_cp(session, dir / "none", dir / "z", false, std::nullopt, "@session/none").error(),
            "Source not found: " + (dir / "none").string());
  // A file onto a folder fails with the system's text and leaves the folder.
  auto onto_folder = fs_cp(session, dir / "a.txt", dir / "dst", false, std::nullopt, "@session/a.txt");
  ASSERT_FALSE(onto_folder);
  // Only the marker of a system error is checked, so the exact reason may differ.
  EXPECT_NE(onto_folder.error().find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "dst"));
}

TEST_F(FileMutations, AFolderCopyNeverEntersItselfNorFollowsLinksOut) {
  write_text(dir / "src/a.txt", "a");
  // The destination is the source itself, a new folder below it, and a deeper one spelled with a
  // "." step. The last is caught only if the path is normalised before the comparison.
  for (const char* inside : {"src", "src/copy", "src/./copy/deeper"}) {
    auto copied = fs_cp(session, dir / "src", dir / inside, true, std::nullopt, "@session/src");
    ASSERT_FALSE(copied) << inside;
    EXPECT_NE(copied.error().find("Cannot copy a folder into itself"), std::string::npos);
  }
  // The refusal comes before any folder is made, so no half-started copy is left in the source.
  EXPECT_FALSE(fs::exists(dir / "src/copy"));

  write_text(home.path() / "secret.txt", "secret");
  fs::create_symlink(home.path() / "secret.txt", dir / "src/link.txt");
  ASSERT_TRUE(fs_cp(session, dir / "src", dir / "out", true, std::nullopt, "@session/src"));
  // The link is copied as a link. Following it would have placed the content of a file from
  // outside the tree into the copy.
  EXPECT_TRUE(fs::is_symlink(dir / "out/link.txt"));
  EXPECT_EQ(read_text(dir / "out/a.txt"), "a");

  // A link already in the destination is never written through.
  write_text(dir / "src/sub/b.txt", "b");
  fs::create_directories(home.path() / "elsewhere");
  fs::create_directories(dir / "linked");
  // The source has a real folder "sub", while the destination has a link of that name. A plain
  // merge would follow it and write b.txt into "elsewhere".
  fs::create_directory_symlink(home.path() / "elsewhere", dir / "linked/sub");
  auto through = fs_cp(session, dir / "src", dir / "linked", true, std::nullopt, "@session/src");
  ASSERT_FALSE(through);
  EXPECT_NE(through.error().find("link"), std::string::npos) << through.error();
  EXPECT_FALSE(fs::exists(home.path() / "elsewhere/b.txt"));
}

TEST_F(FileMutations, MovesIntoNewFolders) {
  write_text(dir / "a.txt", "alpha");
  // As with a copy, the missing folders of the destination are created on the way.
  auto moved = fs_mv(session, dir / "a.txt", dir / "n/m/a.txt", std::nullopt, "@session/a.txt");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ((*moved)["dest"], (dir / "n/m/a.txt").string());
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(read_text(dir / "n/m/a.txt"), "alpha");
  // The first move took the source away, so repeating it is an error, unlike the removal of a
  // missing path, which succeeds.
  EXPECT_EQ(fs_mv(session, dir / "a.txt", dir / "b.txt", std::nullopt, "@session/a.txt").error(),
            "Source not found: " + (dir / "a.txt").string());
}

TEST_F(FileMutations, RemovesAndKeepsProvenanceInStep) {
  // Removing something that is not there counts as success, with a message in place of the
  // "removed" path.
  EXPECT_EQ(*fs_rm(session, dir / "missing", false), (Json{{"success", true}, {"message", "Path does not exist"}}));
  // The target does not exist. The existence test follows the link, so a dangling link is treated
  // as a missing path and stays where it is.
  fs::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_EQ((*fs_rm(session, dir / "dangling", false))["message"], "Path does not exist");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

  write_text(dir / "plain.txt", "x");
  EXPECT_EQ(*fs_rm(session, dir / "plain.txt", false), (Json{{"success", true}, {"removed", (dir / "plain.txt").string()}}));

  // Three records now exist, two below pkg and one beside it, so the counts further down tell
  // which ones a removal dropped.
  record_script(dir / "pkg/a.py");
  record_script(dir / "pkg/sub/b.py");
  record_script(dir / "other.py");
  auto not_empty = fs_rm(session, dir / "pkg", false);
  ASSERT_FALSE(not_empty);
  // Error 39 is the Linux number for a folder that is not empty, so the full text is tied to that
  // platform.
  EXPECT_EQ(not_empty.error(), "Directory not empty. Use recursive=true. Directory not empty (os error 39)");
  // A refused removal must leave the records alone too; dropping them first would leave live
  // scripts without provenance.
  EXPECT_EQ(session.script_provenance.size(), 3u);  // the scripts are still there
  ASSERT_TRUE(fs_rm(session, dir / "pkg", true));
  EXPECT_FALSE(fs::exists(dir / "pkg"));
  // Removing the folder drops the records of the scripts at every level below it, 3 - 2 = 1, and
  // keeps the one for other.py.
  EXPECT_EQ(session.script_provenance.size(), 1u);

  // Removing links to scripts keeps the scripts' records.
  fs::create_symlink(dir / "other.py", dir / "link.py");
  // The link is made before its target, which appears when the next line writes the script into
  // "kept".
  fs::create_directory_symlink(dir / "kept", dir / "kept_link");
  record_script(dir / "kept/c.py");
  ASSERT_TRUE(fs_rm(session, dir / "link.py", false));
  // Even with recursive set, only the link goes. Descending through it would delete c.py in the
  // real folder.
  ASSERT_TRUE(fs_rm(session, dir / "kept_link", true));
  EXPECT_TRUE(fs::exists(dir / "kept/c.py"));
  // The records are those of other.py and kept/c.py, since neither link removal touched the script
  // it points to.
  EXPECT_EQ(session.script_provenance.size(), 2u);

  fs::create_directories(dir / "empty");
  EXPECT_TRUE(fs_rm(session, dir / "empty", false));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

TEST_F(FileMutations, RefusesToRemoveOrMoveAHandlesRootFolder) {
  // The third entry is the session folder again with a "." appended, so a plain comparison of the
  // path text would miss it.
  for (const fs::path& root : {dir, mount, dir / "."}) {
    auto removed = fs_rm(session, root, true);
    ASSERT_FALSE(removed) << root;
    EXPECT_NE(removed.error().find("Refusing to remove the root folder of handle"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root));

    // The target is free and lies outside the session, so nothing but the root check stands in the
    // way. The checks below confirm that neither end changed.
    auto moved = fs_mv(session, root, home.path() / "moved", std::nullopt, "@session");
    ASSERT_FALSE(moved) << root;
    EXPECT_NE(moved.error().find("Refusing to move the root folder of handle"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_FALSE(fs::exists(home.path() / "moved"));
  }
}

TEST_F(FileMutations, MkdirAndTouch) {
  EXPECT_EQ(*fs_mkdir(dir / "a/b"), (Json{{"success", true}, {"path", (dir / "a/b").string()}}));
  // Creating a folder that is already there succeeds, so the call can be repeated. A file in its
  // place is an error, as the next lines show.
  EXPECT_TRUE(fs_mkdir(dir / "a/b"));
  write_text(dir / "file", "x");
  auto on_file = fs_mkdir(dir / "file");
  ASSERT_FALSE(on_file);
  EXPECT_NE(on_file.error().find("(os error "), std::string::npos);

  // The file and its two parent folders are created in one call, and the file is empty.
  ASSERT_TRUE(fs_touch(dir / "t/u/new.txt"));
  EXPECT_EQ(read_text(dir / "t/u/new.txt"), "");

  write_text(dir / "old.txt", "keep");
  // The time is set two days back and later has to be more than one day newer. The wide margin
  // keeps coarse file timestamps from affecting the result.
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(dir / "old.txt", past);
  ASSERT_TRUE(fs_touch(dir / "old.txt"));
  // Touching an existing file changes its time only; opening it with truncation would empty it.
  EXPECT_EQ(read_text(dir / "old.txt"), "keep");
  EXPECT_GT(fs::last_write_time(dir / "old.txt"), past + std::chrono::hours(24));
}

TEST(HandleSuffix, BackslashesBecomeSlashes) {
  EXPECT_EQ(relative_path_to_handle_suffix("a\\b\\c.py"), "a/b/c.py");
  // Only backslashes are changed. Leading and trailing slashes are kept, so the result is not a
  // normalised path.
  EXPECT_EQ(relative_path_to_handle_suffix("/x/y/"), "/x/y/");
}

}  // namespace
}  // namespace ostrel::tools
