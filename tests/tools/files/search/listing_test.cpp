// ls, tree and stat through the files tool on a fixture tree with hidden
// files, a link to a folder outside the root and a dangling link; the time
// text they share; and the bound of what ls, tree and find keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "tools/files/confined_open.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/fs_time.hpp"
#include "tools/files/search/find_search.hpp"
#include "tools/files/search/fs_listing.hpp"
#include "tools/files/search/listing_bound.hpp"
#include "tools/files/tool_fs.hpp"
#include "support/modes_bind_root.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The text after the last line feed is pushed even when it is empty, so the result has at least
// one element: "" gives one empty line, and "a\n" gives "a" and "". Callers rely on this when they
// drop the first line of an outline without looking at the size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// gtest builds a new fixture object for each test, so the constructor lays out the tree before
// each one. Directly under the root are five entries (.hidden, a, c.txt, dangling, out), and
// a/b.txt is a sixth one level down. The counts 5 and 6 expected below come from here, so an entry
// added in the constructor changes them.
class Listing : public test_support::FilesToolFixture {
 protected:
  Listing() {
    test::write_text(dir / ".hidden", "h");
    test::write_text(dir / "a/b.txt", "bee");
    test::write_text(dir / "c.txt", "sea!");
    fs::create_directories(home.path() / "outside");
    test::write_text(home.path() / "outside/secret.txt", "s");
    fs::create_directory_symlink(home.path() / "outside", dir / "out");
    // "gone" is not created, so the link exists as a folder entry but leads nowhere: ls and tree
    // of the root show it, while asking for it by its own path is an error.
    fs::create_symlink(dir / "gone", dir / "dangling");
  }

  // The action and the path are set after `extra` is taken over, so they win over keys of the same
  // name in it. The result is handed back unopened because several tests expect the error and
  // compare its text.
  std::expected<Json, std::string> call(const char* action, const std::string& ref, Json extra = Json::object()) {
    extra["action"] = action;
    extra["path_ref"] = ref;
    return tool_fs(session, extra);
  }

  // Checks the shape only: "1970-01-01 00:00:00" has 19 characters, with "-" at index 4, a space
  // at 10 and ":" at 13. The digits are not looked at, so a wrong but well-formed time passes
  // here.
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
  // Sorted by name so that the comparison does not depend on the order in which ls returns the
  // entries.
  std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ((*listed)["count"], 5);
  struct Expected {
    const char* name;
    const char* type;
    std::uint64_t size;
  };
  // The size of a symbolic link is the length of the path it holds, not the size of what it points
  // to. Both links are therefore expected with the length of their target's text, which also shows
  // that ls describes the link and does not follow it.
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
    // The size of a folder depends on the file system, so the 0 in the row of "a" is only a filler
    // that is not compared.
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
  // The whole object is compared, so an additional key such as a hint on an empty listing would
  // fail here.
  EXPECT_EQ(*empty, (Json{{"path", (dir / "empty").string()},
                          {"count", 0},
                          {"total_count", 0},
                          {"truncated", false},
                          {"entries", Json::array()}}));
}

TEST_F(Listing, MissingPathsAndDanglingLinksAreNotFound) {
  for (const char* action : {"ls", "tree", "stat"})
    for (const char* name : {"dangling", "nothing/here"}) {
      auto result = call(action, std::string("@session/") + name);
      ASSERT_FALSE(result) << action << " " << name;
      // The message has to name the path that was asked for. For the dangling link that is the
      // link itself, not the missing target it holds.
      EXPECT_EQ(result.error(), "Path not found: " + (dir / name).string());
    }
}

TEST_F(Listing, ReadsDoNotFollowALinkOutOfTheRoot) {
  // "exists" is in the list too: for a path that leaves the root through a link it has to fail,
  // rather than answer true or false. The message may dereference the result because gtest
  // evaluates it only when the expectation fails, and then there is a value.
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
  // The first line is the root's own path, so the entries start at the second. They are sorted
  // because the order of siblings is not what this test is about.
  std::vector<std::string> below(lines.begin() + 1, lines.end());
  std::sort(below.begin(), below.end());
  // Only a real folder gets the closing "/". The link "out" is drawn without one, although it
  // points to a folder, just like a file.
  EXPECT_EQ(below, (std::vector<std::string>{"  .hidden", "  a/", "  c.txt", "  dangling", "  out"}));
  EXPECT_EQ((*depth_one)["count"], 5);

  auto deeper = call("tree", "@session");  // depth 3 by default
  ASSERT_TRUE(deeper) << deeper.error();
  lines = lines_of((*deeper)["tree"]);
  // The five entries of the root and a/b.txt make 6. Entering the link "out" would add secret.txt
  // and give 7.
  EXPECT_EQ((*deeper)["count"], 6);
  auto folder = std::find(lines.begin(), lines.end(), "  a/");
  // Both assertions have to come before the dereference below: the folder line might be missing,
  // or it might be the last line with nothing after it.
  ASSERT_NE(folder, lines.end());
  ASSERT_NE(folder + 1, lines.end());
  EXPECT_EQ(*(folder + 1), "    b.txt");  // a folder's contents follow its line

  auto root_only = call("tree", "@session", Json{{"max_depth", 0}});
  ASSERT_TRUE(root_only);
  // The root line is not an entry, so count is 0. What lies below the depth is not counted either:
  // total_count is also 0 and the outline does not call itself truncated, although the folder has
  // entries.
  EXPECT_EQ(*root_only, (Json{{"tree", dir.string()}, {"count", 0}, {"total_count", 0}, {"truncated", false}}));
  auto file = call("tree", "@session/c.txt", Json{{"max_depth", 5}});
  ASSERT_TRUE(file);
  EXPECT_EQ(*file,
            (Json{{"tree", (dir / "c.txt").string()}, {"count", 0}, {"total_count", 0}, {"truncated", false}}));
}

TEST_F(Listing, TreeLeavesOutWhatItCannotReadAndLsFailsOnIt) {
  // The test needs mode bits that are enforced. A process with root's privileges normally reads a
  // folder of mode 000 all the same, and then b.txt would be drawn and ls would succeed.
  const ostrel::test::ModesBindRoot modes_bind{};
  fs::permissions(dir / "a", fs::perms::none);
  auto tree = call("tree", "@session");
  // The mode is restored before the first assertion, because a failing ASSERT returns from the
  // test at once and would leave the folder closed. The second half below keeps the same order.
  fs::permissions(dir / "a", fs::perms::owner_all);
  ASSERT_TRUE(tree) << tree.error();
  auto lines = lines_of((*tree)["tree"]);
  // The closed folder still has its own line, since its name is read from the parent. Only its
  // contents are left out, and the call as a whole succeeds.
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

  // Mode 0444 has no write bit for anyone, which is what "readonly" has to report. The mode 0644
  // set further down gives the owner's bit back and must turn it to false.
  fs::permissions(dir / "c.txt", fs::perms(0444));
  auto read_only = call("stat", "@session/c.txt");
  ASSERT_TRUE(read_only) << read_only.error();
  EXPECT_EQ((*read_only)["readonly"], true);
  EXPECT_EQ((*read_only)["is_file"], true);
  EXPECT_EQ((*read_only)["size"], 4);
  EXPECT_EQ((*read_only)["path"], (dir / "c.txt").string());
  // Not every file system records when a file was created, so null is accepted as well as a time.
  EXPECT_TRUE((*read_only)["created"].is_null() || is_time_text((*read_only)["created"]));
  fs::permissions(dir / "c.txt", fs::perms(0644));
  EXPECT_EQ((*call("stat", "@session/c.txt"))["readonly"], false);

  // The two elements are the access time and the modification time, both set to one day (86,400
  // seconds) before the epoch. A time before the epoch is shown as the epoch itself, not as a day
  // in 1969.
  const struct timespec before_epoch[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "c.txt").c_str(), before_epoch, 0), 0);
  EXPECT_EQ((*call("stat", "@session/c.txt"))["modified"], "1970-01-01 00:00:00");
}

// Folders for the bound: five files of short names, five of long ones, two
// folders of three files and a file, and a chain of 200 folders.
class ListingBounds : public test_support::FilesToolFixture {
 protected:
  // The expected totals in the table below follow from these folders. "nested" has 9 entries when
  // walked to the end: a, b, c and three files in each of a and b; ls sees only the first 3. The
  // five names in "long" have 200 bytes each, so a bound in bytes cuts at the same place whichever
  // of them comes first.
  ListingBounds() {
    for (char c = '1'; c <= '5'; ++c) {
      test::write_text(dir / "short" / std::string{'n', c}, "");
      test::write_text(dir / "long" / std::string(200, c), "");
    }
    for (const char* name : {"a/x1", "a/x2", "a/x3", "b/y1", "b/y2", "b/y3", "c"})
      test::write_text(dir / "nested" / name, "");
    fs::path chain = dir / "deep";
    for (int i = 0; i < 200; ++i) chain /= "d";
    fs::create_directories(chain);
  }

  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  struct Case {
    const char* action;
    const char* folder;
    std::size_t entries;       // the bound's entries
    double bytes_in_entries;   // the bound's bytes, in entries of the folder's longest text; 0: no bound
    std::size_t kept;
    std::size_t total;
    // Last in the struct and with a default, so that most rows can leave it out and walk without a
    // limit on depth.
    std::uint64_t max_depth = std::numeric_limits<std::uint64_t>::max();  // of find and tree
  };

  // What a listing keeps, as texts in its order: the paths of find
  // (recursive), the lines of tree below its root, the names of ls.
  std::pair<Json, std::vector<std::string>> listed(const Case& c, ListingBound bound) {
    // The functions are called directly and not through tool_fs, because here the bound is an
    // argument. The scope is created first and lives until the function returns, so it covers the
    // call.
    const ToolPathScope roots(session);
    const fs::path folder = dir / c.folder;
    const std::uint64_t depth = c.max_depth;
    std::expected<Json, std::string> result = std::string(c.action) == "find" ? fs_find(folder, "*", true, depth, bound)
                                              : std::string(c.action) == "tree" ? fs_tree(folder, depth, bound)
                                                                                 : fs_ls(folder, bound);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and the empty pair then makes the caller's size checks stop the test.
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    std::vector<std::string> items;
    if (std::string(c.action) == "find") {
      for (const Json& path : (*result)["matches"]) items.push_back(path);
    } else if (std::string(c.action) == "tree") {
      items = lines_of((*result)["tree"]);
      // Drops the root line, which is not counted as an entry. With nothing drawn below the root,
      // this leaves an empty list.
      items.erase(items.begin());
    } else {
      for (const Json& entry : (*result)["entries"]) items.push_back(entry["name"]);
    }
    return {*result, items};
  }

  // The bytes one entry of `folder` counts for `action`: a path of find, an
  // outline line of tree (its indent, name and "/" for a folder), a name of ls.
  std::uint64_t entry_bytes(const Case& c) {
    const std::string name = std::string(c.folder) == "long" ? std::string(200, '1') : "n1";
    if (std::string(c.action) == "find") return (dir / c.folder / name).string().size();
    if (std::string(c.action) == "tree") return 2 + name.size();
    return name.size();
  }
};

TEST_F(ListingBounds, KeepTheBeginningWithinTheBoundAndCountEveryEntry) {
  // Reading a row: {"tree", "long", kAll, 2.5, 2, 5} allows 2.5 * 202 = 505 bytes. Two lines take
  // 404 and a third would need 606, so 2 of 5 are kept. With both bounds set, the one reached
  // first decides: 4 entries with 2.5 in bytes still keeps 2. A trailing depth lowers the total as
  // well: "deep" to depth 120 has 120 entries, not 200.
  const std::vector<Case> cases{
      // Under the bound, at it, past it by entries, at it and past it by bytes with long names.
      {"find", "short", 6, 0, 5, 5},   {"find", "short", 5, 0, 5, 5},   {"find", "short", 3, 0, 3, 5},
      {"find", "long", kAll, 5, 5, 5}, {"find", "long", kAll, 2.5, 2, 5}, {"find", "long", 4, 2.5, 2, 5},
      {"tree", "short", 6, 0, 5, 5},   {"tree", "short", 5, 0, 5, 5},   {"tree", "short", 3, 0, 3, 5},
      {"tree", "long", kAll, 5, 5, 5}, {"tree", "long", kAll, 2.5, 2, 5}, {"tree", "long", 4, 2.5, 2, 5},
      {"ls", "short", 6, 0, 5, 5},     {"ls", "short", 5, 0, 5, 5},     {"ls", "short", 3, 0, 3, 5},
      {"ls", "long", kAll, 5, 5, 5},   {"ls", "long", kAll, 2.5, 2, 5}, {"ls", "long", 4, 2.5, 2, 5},
      {"ls", "short", 0, 0, 0, 5},
      // Nested folders: the walk goes on counting what lies past the bound,
      // in the folder being read and below the folders not drawn.
      {"find", "nested", 4, 0, 4, 9}, {"find", "nested", 1, 0, 1, 9}, {"tree", "nested", 4, 0, 4, 9},
      {"tree", "nested", 1, 0, 1, 9}, {"tree", "nested", 0, 0, 0, 9}, {"ls", "nested", 2, 0, 2, 3},
      {"tree", "nested", kAll, 0.5, 0, 9}, {"find", "nested", kAll, 0.5, 0, 9},
      {"tree", "nested", 2, 0, 2, 3, 1},   {"find", "nested", 2, 0, 2, 3, 1},
      // A chain of folders 200 deep, drawn to any depth asked.
      {"tree", "deep", kAll, 0, 200, 200}, {"tree", "deep", 50, 0, 50, 200}, {"find", "deep", 50, 0, 50, 200},
      {"tree", "deep", 50, 0, 50, 120, 120}, {"tree", "deep", kAll, 0.5, 0, 120, 120},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.action) + " " + c.folder + " within " + std::to_string(c.entries) +
                             " entries, " + std::to_string(c.bytes_in_entries) + " in bytes, to depth " +
                             std::to_string(c.max_depth);
    // The listing without a bound is the reference: the bounded one must equal its beginning, in
    // the same order, and not merely have the right number of entries.
    const auto [whole, all] = listed(c, ListingBound{kAll, std::numeric_limits<std::uint64_t>::max()});
    // Only the entries are set, so the bytes keep the default of ListingBound unless the case
    // gives a number. A 0 in the table therefore means that default, not a bound of zero bytes.
    ListingBound bound{.entries = c.entries};
    if (c.bytes_in_entries > 0) bound.bytes = static_cast<std::uint64_t>(c.bytes_in_entries * entry_bytes(c));
    const auto [result, kept] = listed(c, bound);

    // These two sizes must be asserted before std::equal, which takes no end for the second range
    // and would read past it if more were kept than the reference holds.
    ASSERT_EQ(all.size(), c.total) << what;
    ASSERT_EQ(kept.size(), c.kept) << what;
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin())) << what;  // the listing's own beginning
    EXPECT_EQ(result["count"], c.kept) << what;
    EXPECT_EQ(result["total_count"], c.total) << what;
    EXPECT_EQ(result["truncated"], c.kept < c.total) << what;
    if (c.kept < c.total) {
      const std::string hint = result.value("hint", "");
      // The word after the numbers depends on the action, so only the common start and the final
      // full stop are compared here. The full text for find is checked in the next test.
      EXPECT_TRUE(hint.starts_with("Only the first " + std::to_string(c.kept) + " of " + std::to_string(c.total) + " "))
          << what << ": " << hint;
      EXPECT_TRUE(hint.ends_with(".")) << hint;
    } else {
      EXPECT_FALSE(result.contains("hint")) << what;
    }
  }
}

TEST_F(ListingBounds, FindKeepsTheFirstPathsInByteOrderWhateverOrderTheyAreFoundIn) {
  const ToolPathScope roots(session);
  auto result = fs_find(dir / "nested", "*", true, 10, ListingBound{.entries = 4});
  ASSERT_TRUE(result) << result.error();
  const std::string base = (dir / "nested").string();
  // In byte order a folder comes directly before its own contents, so the first four of the nine
  // are a and its three files. A walk that meets b or c earlier has to give them up again for
  // these.
  EXPECT_EQ((*result)["matches"], (Json{base + "/a", base + "/a/x1", base + "/a/x2", base + "/a/x3"}));
  EXPECT_EQ((*result)["hint"],
            "Only the first 4 of 9 matching paths (in byte order) are returned: a result holds at most 4 of them and "
            "16 MiB of their text. To see the others, find in a folder further down, with a narrower pattern or a "
            "smaller max_depth.");

  // Short and long names by turns: the bytes of the first three and one short
  // one hold no fourth, and a short one found after a long one was let go is
  // not kept.
  std::vector<std::string> paths;
  // Starting at 10 keeps the numbers at two digits, so byte order is the order of creation: m10 is
  // short, m11 long, m12 short, m13 long, and so on.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "m" + std::to_string(10 + i) + (i % 2 == 1 ? std::string(200, 'x') : "");
    test::write_text(dir / "mixed" / name, "");
    paths.push_back((dir / "mixed" / name).string());
  }
  // With P bytes of folder path, slash included, the first three paths take P+3, P+203 and P+3
  // bytes, and the room is 4P+212. Adding m13 would need 4P+412 and does not fit. The short m14
  // would fit, but keeping it would leave a gap in the order, so exactly three paths are expected.
  const std::uint64_t room = paths[0].size() + paths[1].size() + paths[2].size() + paths[0].size();
  // The folder has no subfolders, so both ways of searching have to give the same paths and the
  // same total of 12.
  for (bool recursive : {false, true}) {
    auto mixed = fs_find(dir / "mixed", "m*", recursive, 1, ListingBound{.bytes = room});
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ((*mixed)["matches"], (Json{paths[0], paths[1], paths[2]})) << recursive;
    EXPECT_EQ((*mixed)["total_count"], 12);
  }
}

TEST(FormatTime, RendersWholeUtcSecondsUpToTheLastDayTheCalendarHolds) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // The rows hold the edges of the range. Seconds before the epoch are shown as the epoch, and
  // 2000-02-29 is a leap day in a century year. 8210298412799 is the last second that gets a
  // calendar date; one second later the bare number of seconds is printed instead.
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
