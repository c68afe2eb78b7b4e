/*
 * Compares canonical_path with std::filesystem::canonical over a small tree of folders and links
 * in a temporary home. Paths that resolve must give the library's result with no error set. Paths
 * that don't must give both an empty path and an error code.
 */
#include "infra/files/path_status.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using ostrel::infra::canonical_path;

namespace {

// The kernel's answer is the library's: links in any component, "." and "..",
// a relative path; a path that leads nowhere fails as the library's does.
TEST(CanonicalPath, GivesWhatTheLibraryGives) {
  ostrel::test::TempHome home;
  const fs::path root = home.path() / "tree";
  fs::create_directories(root / "real" / "inner");
  ostrel::test::write_text(root / "real" / "inner" / "file.txt", "x");
  fs::create_directory_symlink(root / "real", root / "link");
  // The target text is resolved from the folder that holds the link, so it leads to
  // real/inner/file.txt whatever the working directory is.
  fs::create_symlink("inner/file.txt", root / "real" / "relative-link");
  fs::create_symlink(root / "missing", root / "dangling");

  const fs::path cases[] = {root / "real" / "inner" / "file.txt",
                            root / "link" / "inner" / "file.txt",
                            root / "link" / "relative-link",
                            root / "link" / "." / "inner" / ".." / "inner",
                            root};
  for (const auto& path : cases) {
    std::error_code ec;
    const fs::path ours = canonical_path(path, ec);
    ASSERT_FALSE(ec) << path << ": " << ec.message();
    EXPECT_EQ(ours, fs::canonical(path)) << path;
  }

  // The working directory belongs to the whole process, so it is put back before the ASSERT below,
  // which would leave the function on failure.
  const fs::path saved = fs::current_path();
  fs::current_path(root / "link");
  std::error_code ec;
  const fs::path relative = canonical_path("inner/../inner/file.txt", ec);
  fs::current_path(saved);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(relative, fs::canonical(root / "real" / "inner" / "file.txt"));

  // In order: a link to a missing target, a missing name, a regular file used as a folder, and the
  // empty path.
  for (const fs::path& nowhere : {root / "dangling", root / "real" / "none", root / "real" / "inner" / "file.txt" / "x",
                                  fs::path()}) {
    std::error_code failed;
    EXPECT_TRUE(canonical_path(nowhere, failed).empty()) << nowhere;
    EXPECT_TRUE(failed) << nowhere;
  }
}

}  // namespace
