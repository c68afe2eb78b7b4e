// ls, tree and stat through the files tool on a fixture tree with hidden
// files, a link to a folder outside the root and a dangling link; and the
// time text they share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/fs_time.hpp"
#include "tools/files/tool_fs.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class Listing : public test_support::FilesToolFixture {
 protected:
  Listing() {
    test::write_text(dir / ".hidden", "h");
    test::write_text(dir / "a/b.txt", "bee");
    test::write_text(dir / "c.txt", "sea!");
    fs::create_directories(home.path() / "outside");
    test::write_text(home.path() / "outside/secret.txt", "s");
    fs::create_directory_symlink(home.path() / "outside", dir / "out");
    fs::create_symlink(dir / "gone", dir / "dangling");
  }

  std::expected<Json, std::string> call(const char* action, const std::string& ref, Json extra = Json::object()) {
    extra["action"] = action;
    extra["path_ref"] = ref;
    return tool_fs(session, extra);
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
  }

  static bool is_time_text(const Json& value) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    return text.size() == 19 && text[4] == '-' && text[10] == ' ' && text[13] == ':';
  }
};

TEST_F(Listing, LsListsEveryEntryWithItsOwnTypeAndSize) {
  auto listed = call("ls", "@session");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["path"], dir.string());
  std::vector<Json> entries((*listed)["entries"].begin(), (*listed)["entries"].end());
  std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ((*listed)["count"], 5);
  struct Expected {
    const char* name;
    const char* type;
    std::uint64_t size;
  };
  const std::uint64_t link_size = (home.path() / "outside").string().size();
  const std::vector<Expected> expected{{".hidden", "file", 1},
                                       {"a", "dir", 0},
                                       {"c.txt", "file", 4},
                                       {"dangling", "file", (dir / "gone").string().size()},
                                       {"out", "file", link_size}};
  for (const auto& e : expected) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Json& x) { return x["name"] == e.name; });
    ASSERT_NE(found, entries.end()) << e.name;
    EXPECT_EQ((*found)["type"], e.type) << e.name;
    if (std::string(e.type) == "file") {
      EXPECT_EQ((*found)["size"], e.size) << e.name;
    }
    EXPECT_TRUE(is_time_text((*found)["modified"])) << *found;
  }
}

TEST_F(Listing, LsOfAFileDescribesItAndAnEmptyFolderHasNoEntries) {
  auto file = call("ls", "@session/c.txt");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ((*file)["count"], 1);
  EXPECT_EQ((*file)["entries"][0]["name"], "c.txt");
  EXPECT_EQ((*file)["entries"][0]["type"], "file");
  EXPECT_EQ((*file)["entries"][0]["size"], 4);

  fs::create_directories(dir / "empty");
  auto empty = call("ls", "@session/empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, (Json{{"path", (dir / "empty").string()}, {"count", 0}, {"entries", Json::array()}}));
}

TEST_F(Listing, MissingPathsAndDanglingLinksAreNotFound) {
  for (const char* action : {"ls", "tree", "stat"})
    for (const char* name : {"dangling", "nothing/here"}) {
      auto result = call(action, std::string("@session/") + name);
      ASSERT_FALSE(result) << action << " " << name;
      EXPECT_EQ(result.error(), "Path not found: " + (dir / name).string());
    }
}

TEST_F(Listing, ReadsDoNotFollowALinkOutOfTheRoot) {
  for (const char* action : {"ls", "stat", "tree", "exists"}) {
    auto result = call(action, "@session/out/secret.txt");
    EXPECT_FALSE(result) << action << ": " << result->dump();
  }
}

TEST_F(Listing, TreeOutlinesDownToTheDepthWithoutEnteringLinks) {
  auto depth_one = call("tree", "@session", Json{{"max_depth", 1}});
  ASSERT_TRUE(depth_one) << depth_one.error();
  auto lines = lines_of((*depth_one)["tree"]);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], dir.string());
  std::vector<std::string> below(lines.begin() + 1, lines.end());
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::string>{"  .hidden", "  a/", "  c.txt", "  dangling", "  out"}));
  EXPECT_EQ((*depth_one)["count"], 5);

  auto deeper = call("tree", "@session");  // depth 3 by default
  ASSERT_TRUE(deeper) << deeper.error();
  lines = lines_of((*deeper)["tree"]);
  EXPECT_EQ((*deeper)["count"], 6);
  auto folder = std::find(lines.begin(), lines.end(), "  a/");
  ASSERT_NE(folder, lines.end());
  ASSERT_NE(folder + 1, lines.end());
  EXPECT_EQ(*(folder + 1), "    b.txt");  // a folder's contents follow its line

  auto root_only = call("tree", "@session", Json{{"max_depth", 0}});
  ASSERT_TRUE(root_only);
  EXPECT_EQ(*root_only, (Json{{"tree", dir.string()}, {"count", 0}}));
  auto file = call("tree", "@session/c.txt", Json{{"max_depth", 5}});
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (Json{{"tree", (dir / "c.txt").string()}, {"count", 0}}));
}

TEST_F(Listing, TreeLeavesOutWhatItCannotReadAndLsFailsOnIt) {
  const ostrel::test::ModesBindRoot modes_bind{};
  fs::permissions(dir / "a", fs::perms::none);
  auto tree = call("tree", "@session");
  fs::permissions(dir / "a", fs::perms::owner_all);
  ASSERT_TRUE(tree) << tree.error();
  auto lines = lines_of((*tree)["tree"]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  a/"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "    b.txt"), lines.end());

  fs::permissions(dir / "a", fs::perms::none);
  auto listed = call("ls", "@session/a");
  fs::permissions(dir / "a", fs::perms::owner_all);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Permission denied (os error 13)");
}

TEST_F(Listing, StatReportsKindWritabilityAndTimes) {
  auto folder = call("stat", "@session/a");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ((*folder)["is_dir"], true);
  EXPECT_EQ((*folder)["is_file"], false);

  fs::permissions(dir / "c.txt", fs::perms(0444));
  auto read_only = call("stat", "@session/c.txt");
  ASSERT_TRUE(read_only) << read_only.error();
  EXPECT_EQ((*read_only)["readonly"], true);
  EXPECT_EQ((*read_only)["is_file"], true);
  EXPECT_EQ((*read_only)["size"], 4);
  EXPECT_EQ((*read_only)["path"], (dir / "c.txt").string());
  EXPECT_TRUE((*read_only)["created"].is_null() || is_time_text((*read_only)["created"]));
  fs::permissions(dir / "c.txt", fs::perms(0644));
  EXPECT_EQ((*call("stat", "@session/c.txt"))["readonly"], false);

  const struct timespec before_epoch[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "c.txt").c_str(), before_epoch, 0), 0);
  EXPECT_EQ((*call("stat", "@session/c.txt"))["modified"], "1970-01-01 00:00:00");
}

TEST(FormatTime, RendersWholeUtcSecondsUpToTheLastDayTheCalendarHolds) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{
           {0, "1970-01-01 00:00:00"},
           {-1, "1970-01-01 00:00:00"},
           {1772719629, "2026-03-05 14:07:09"},
           {951782400, "2000-02-29 00:00:00"},
           {8210298412799, "262143-12-31 23:59:59"},
           {8210298412800, "8210298412800"},
       }) {
    EXPECT_EQ(format_time(std::chrono::sys_seconds(std::chrono::seconds(c.seconds))), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace ostrel::tools
