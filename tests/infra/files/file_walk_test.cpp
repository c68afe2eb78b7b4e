// The walks over a tree: regular files only, links neither listed nor
// entered, and the named walk listing only the names it is asked for.
#include "infra/files/file_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::infra {
namespace {

namespace fs = std::filesystem;

// Makes the walks' results comparable with fixed lists: paths become relative to the temporary
// root, and sorting removes any dependence on the order in which folders are read.
std::vector<std::string> relative_sorted(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> listed;
  for (const auto& file : files) listed.push_back(file.lexically_relative(root).string());
  std::ranges::sort(listed);
  return listed;
}

TEST(FileWalk, BothWalksSkipLinksAndTheNamedOneListsOnlyWhatItIsAskedFor) {
  const fs::path root = test::make_temp_dir();
  const fs::path outside = test::make_temp_dir();
  test::write_text(root / "a" / "run.py", "1");
  test::write_text(root / "a" / "b" / "run.py", "2");
  test::write_text(root / "a" / "notes.txt", "3");
  test::write_text(outside / "run.py", "elsewhere");
  // The folder behind this link holds a run.py, so entering it would add linked_folder/run.py to
  // both lists.
  fs::create_symlink(outside, root / "linked_folder");
  // Only the unfiltered walk can show this link being skipped, since linked.py fails the name test
  // anyway.
  fs::create_symlink(outside / "run.py", root / "a" / "linked.py");

  EXPECT_EQ(relative_sorted(regular_files_below(root), root),
            (std::vector<std::string>{"a/b/run.py", "a/notes.txt", "a/run.py"}));
  EXPECT_EQ(relative_sorted(regular_files_below_named(root, [](std::string_view name) { return name == "run.py"; }),
                            root),
            (std::vector<std::string>{"a/b/run.py", "a/run.py"}));
  // The predicate accepts every name, so the empty result comes from the missing folder, which is
  // no error.
  EXPECT_TRUE(regular_files_below_named(root / "missing", [](std::string_view) { return true; }).empty());
}

}  // namespace
}  // namespace ostrel::infra
