// Opens beneath a root, through the kernel's confined lookup and through the
// component walk: links inside are followed, links and ".." out are refused
// (nothing outside is read or created), and the parent of a change is the
// folder the link leads to.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::infra {
namespace {

namespace fs = std::filesystem;

// Runs every case twice, the bool parameter choosing the lookup behind the opens, so both must
// give the same content and the same errno. SetUp builds a fresh tree: root holds one real file
// and links that stay inside, lead out or dangle, and its sibling outside holds what must not be
// reached. The switch set there outlives the fixture, so TearDown turns it off again.
class ConfinedOpen : public ::testing::TestWithParam<bool> {
 protected:
  // Stays declared before root and outside: members initialise in declaration order and both paths
  // are built from it.
  test::TempHome home;
  fs::path root = home.path() / "root";
  fs::path outside = home.path() / "outside";

  void SetUp() override {
    force_component_walk_for_tests(GetParam());
    fs::create_directories(root / "sub");
    fs::create_directories(outside);
    test::write_text(root / "sub/in.txt", "inside");
    test::write_text(outside / "secret.txt", "secret");
    fs::create_symlink("sub/in.txt", root / "rel_in");
    // An absolute target that still lies inside root, so a lookup refusing absolute links outright
    // would fail the cases.
    fs::create_symlink(root / "sub", root / "abs_in");
    // Relative targets start at the folder holding the link: from sub, "../sub" climbs to root and
    // comes back to sub.
    fs::create_symlink("../sub", root / "sub/up_and_back");
    fs::create_symlink(outside, root / "abs_out");
    fs::create_symlink("../outside", root / "rel_out");
    fs::create_symlink("../outside/new.txt", root / "dangling_out");
    fs::create_symlink("sub/made.txt", root / "dangling_in");
  }
  void TearDown() override { force_component_walk_for_tests(false); }

  // Gives the file's bytes, or the errno of whichever step failed, the open or the read.
  std::expected<std::string, int> read(const fs::path& relative) {
    auto fd = open_beneath(root, relative, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    return read_fd_bytes(fd->get());
  }
};

TEST_P(ConfinedOpen, LinksInsideAreFollowedAndEveryWayOutIsRefused) {
  struct Case {
    const char* relative;
    std::optional<std::string> content;  // none: refused with EXDEV
  };
  // What counts is where the path ends up, not whether it holds "..": "sub/../sub/in.txt" climbs
  // back only to root and opens, while the second ".." of "sub/../../outside/secret.txt" climbs
  // above root and gives EXDEV.
  const Case cases[] = {
      {"sub/in.txt", "inside"},
      {"rel_in", "inside"},
      {"abs_in/in.txt", "inside"},
      {"sub/up_and_back/in.txt", "inside"},
      {"sub/../sub/in.txt", "inside"},
      {"abs_out/secret.txt", std::nullopt},
      {"rel_out/secret.txt", std::nullopt},
      {"../outside/secret.txt", std::nullopt},
      {"sub/../../outside/secret.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read(c.relative);
    if (c.content) {
      // The streamed error() is evaluated only when the assertion fails, which is when got holds
      // an error.
      ASSERT_TRUE(got) << c.relative << ": " << got.error();
      EXPECT_EQ(*got, *c.content) << c.relative;
    } else {
      ASSERT_FALSE(got) << c.relative << " read " << *got;
      EXPECT_EQ(got.error(), EXDEV) << c.relative;
    }
  }
  // An absolute path must be refused too: joining it to root with the path operator / would drop
  // root altogether.
  EXPECT_EQ(open_beneath(root, outside / "secret.txt", O_RDONLY).error(), EXDEV);
}

TEST_P(ConfinedOpen, CreatingThroughADanglingLinkStaysInside) {
  // new.txt does not exist yet, so following this link with O_CREAT would make it outside; the
  // refusal has to come before the creation.
  auto out = open_beneath(root, "dangling_out", O_WRONLY | O_CREAT, 0644);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EXDEV);
  EXPECT_FALSE(fs::exists(outside / "new.txt"));

  auto in = open_beneath(root, "dangling_in", O_WRONLY | O_CREAT, 0644);
  ASSERT_TRUE(in) << in.error();
  EXPECT_TRUE(fs::exists(root / "sub/made.txt"));
}

TEST_P(ConfinedOpen, TheParentOfAChangeIsWhereTheLinksLead) {
  auto followed = open_parent_beneath(root, "rel_in", false, true);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->name, "in.txt");
  EXPECT_EQ(followed->resolved, fs::path("sub/in.txt"));

  // With the last argument false the final link is not followed, so a change would hit the link
  // rel_in itself and not sub/in.txt.
  auto own = open_parent_beneath(root, "rel_in", false, false);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->name, "rel_in");
  EXPECT_EQ(own->resolved, fs::path("rel_in"));

  // The third argument has the missing folders a and b made on the way.
  auto made = open_parent_beneath(root, "a/b/c.txt", true, true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(root / "a/b"));
  EXPECT_EQ(made->resolved, fs::path("a/b/c.txt"));

  // Making folders is allowed here as well, yet rel_out leads out, so x must not appear there.
  auto out = open_parent_beneath(root, "rel_out/x/y.txt", true, true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EXDEV);
  EXPECT_FALSE(fs::exists(outside / "x"));
}

// An entry opened in a folder already opened beneath the root: a file opens;
// a link, in or out, and any name that is more than one component are refused.
TEST_P(ConfinedOpen, AnEntryOfAnOpenedFolderOpensOnlyWhenItIsNoLink) {
  // An empty path opens root itself here, whereas an empty entry name is refused below.
  auto folder = open_beneath(root, "", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder);
  auto sub = open_beneath(root, "sub", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(sub);
  auto file = open_entry_in_folder(sub->get(), "in.txt", O_RDONLY);
  ASSERT_TRUE(file);
  EXPECT_EQ(read_fd_bytes(file->get()), "inside");
  struct Case {
    // Borrowed from folder or sub, which must stay open while the cases run.
    int folder_fd;
    const char* name;
    int error;
  };
  // Even rel_in, which leads to a file inside, gives ELOOP, and sub/in.txt gives EINVAL though it
  // exists, because it has two components.
  const Case cases[] = {
      {folder->get(), "rel_in", ELOOP},       {folder->get(), "abs_out", ELOOP}, {folder->get(), "rel_out", ELOOP},
      {folder->get(), "dangling_out", ELOOP}, {sub->get(), "up_and_back", ELOOP}, {sub->get(), "..", EINVAL},
      {sub->get(), ".", EINVAL},              {folder->get(), "sub/in.txt", EINVAL}, {folder->get(), "", EINVAL},
      {sub->get(), "missing.txt", ENOENT},
  };
  for (const auto& c : cases) {
    auto opened = open_entry_in_folder(c.folder_fd, c.name, O_RDONLY);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

// A path below an opened folder that meets no link opens, as a descriptor or
// for reading; any link on the way (in or out, last or not) and any name
// that is not a plain component are refused before anything is read.
TEST_P(ConfinedOpen, APathBelowAnOpenedFolderOpensOnlyWhenItMeetsNoLink) {
  fs::create_directories(root / "sub/deeper");
  test::write_text(root / "sub/deeper/far.txt", "far");
  // Serves as a link in last place and as one on the way, two levels down.
  fs::create_symlink(root / "sub", root / "sub/deeper/back");
  auto folder = open_beneath(root, "", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder);
  auto file = open_linkless_below(folder->get(), "sub/deeper/far.txt", O_RDONLY);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(read_fd_bytes(file->get()), "far");
  // An O_PATH descriptor cannot be read from, so fstat shows what was opened.
  auto handle = open_linkless_below(folder->get(), "sub/in.txt", O_PATH);
  ASSERT_TRUE(handle) << handle.error();
  struct stat info {};
  ASSERT_EQ(::fstat(handle->get(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  struct Case {
    const char* relative;
    int error;
  };
  const Case cases[] = {
      {"rel_in", ELOOP},           {"abs_in/in.txt", ELOOP},         {"sub/up_and_back/in.txt", ELOOP},
      {"abs_out/secret.txt", ELOOP}, {"rel_out", ELOOP},              {"dangling_in", ELOOP},
      {"sub/deeper/back", ELOOP},  {"sub/deeper/back/in.txt", ELOOP}, {"sub/../sub/in.txt", EINVAL},
      {"./sub/in.txt", EINVAL},    {"../outside/secret.txt", EINVAL}, {"", EINVAL},
      {"sub/", EINVAL},            {"sub/missing.txt", ENOENT},       {"sub/in.txt/x", ENOTDIR},
  };
  // Both flags matter: on Linux O_PATH with O_NOFOLLOW opens a final link itself instead of
  // failing with ELOOP.
  for (int flags : {O_RDONLY, O_PATH}) {
    for (const auto& c : cases) {
      auto opened = open_linkless_below(folder->get(), c.relative, flags);
      ASSERT_FALSE(opened) << c.relative;
      EXPECT_EQ(opened.error(), c.error) << c.relative << (flags == O_PATH ? " (O_PATH)" : "");
    }
  }
  // Refused for its form, though it names a file inside: EINVAL here, not the EXDEV that
  // open_beneath gives an absolute path.
  EXPECT_EQ(open_linkless_below(folder->get(), (root / "sub/in.txt").string(), O_RDONLY).error(), EINVAL);
}

// false runs as Openat2 and true as ComponentWalk, so a failing test's name tells which lookup
// broke.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, ConfinedOpen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
}  // namespace ostrel::infra
