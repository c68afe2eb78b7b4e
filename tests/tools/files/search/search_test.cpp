// grep and find through the files tool on a fixture tree: paging by match
// offset with its next read request, context lines, hidden files, a link out
// of the root, lines that are not UTF-8, and globs with depth limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/search/glob_pattern.hpp"
#include "tools/files/tool_fs.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::write_text;

// Each test starts from the tree planted by the constructor. The word "hit" appears in it a known
// number of times, so tests can pin exact counts, line numbers and file lists. Changing a planted
// file shifts the expectations of several tests at once.
class FilesSearch : public test_support::FilesToolFixture {
 protected:
  FilesSearch() {
    std::string many;
    // Line n holds the n-th match, so line numbers double as match ordinals. With pages of 500,
    // 1200 matches make two full pages and a rest of 200.
    for (int i = 1; i <= 1200; ++i) many += "hit " + std::to_string(i) + "\n";
    write_text(dir / "many.txt", many);
    write_text(dir / "tree/a.txt", "one\ntwo hit\nthree\r\nfour hit\nfive\n");
    write_text(dir / "tree/.env", "TOKEN=hit\n");
    write_text(dir / "tree/.gitignore", ".env\n");
    write_text(dir / "tree/latin1.txt", "first hit\nsecond\ncaf\xe9 hit\nlast hit\n");
    write_text(dir / "tree/sub/deep/notes.md", "deep hit\n");
    // A folder with a file-like name, so a glob such as "*.txt" has to list folders as well as
    // files.
    fs::create_directories(dir / "tree/sub/notes.txt");
    write_text(dir / "tree/sub/b.txt", "no match here\n");
    write_text(home.path() / "outside/secret.txt", "outside hit\n");
    // The link sits inside the searched tree, but its target lies in the home folder beside the
    // session. Anything found below it would be a result from outside the handle's root.
    fs::create_directory_symlink(home.path() / "outside", dir / "tree/link_out");
  }

  Json call(Json input) {
    auto result = tool_fs(session, input);
    // The streamed part of a gtest check is evaluated only when the check fails, so error() is
    // read only when there is an error. The check does not stop the test, hence the empty value
    // returned below it.
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }

  std::string failure(Json input) {
    auto result = tool_fs(session, input);
    EXPECT_FALSE(result) << result->dump();
    // Returns an empty string when the call unexpectedly succeeds, so callers that only demand a
    // non-empty text fail as well.
    return result ? "" : result.error();
  }

  Json grep(Json extra) {
    Json input = {{"action", "grep"}, {"path_ref", "@session/tree"}, {"pattern", "hit"}};
    // Keys in the extra object win over the defaults above. A test can thus point path_ref
    // elsewhere without naming the action and the pattern again.
    input.update(extra);
    return call(input);
  }

  Json found(const char* pattern, Json extra = Json::object()) {
    Json input = {{"action", "find"}, {"path_ref", "@session/tree"}, {"pattern", pattern}};
    input.update(extra);
    // Passes on the list of paths alone; counts and the echoed arguments need a direct call.
    return call(input)["matches"];
  }

  std::string at(const char* relative) { return (dir / relative).string(); }
};

TEST_F(FilesSearch, GrepPagesThroughMatchesByOffset) {
  Json first = grep({{"path_ref", "@session/many.txt"}, {"context_before", 0}, {"context_after", 0}});
  // No max_matches is given, so 500 is the page size applied by default. The total still covers
  // the whole file: 1200 found, 500 returned, 700 remaining.
  EXPECT_EQ(first["count"], 500);
  EXPECT_EQ(first["returned_count"], 500);
  EXPECT_EQ(first["total_matches"], 1200);
  EXPECT_EQ(first["next_match_offset"], 500);
  EXPECT_EQ(first["remaining_matches"], 700);
  EXPECT_EQ(first["truncated"], true);
  EXPECT_EQ(first["matches"][499]["line"], 500);
  // The follow-up request spells out values the call never gave, recursive false and max_matches
  // 500. It can be sent back as it stands and keeps the same paging.
  EXPECT_EQ(first["next_read_request"],
            (Json{{"tool_name", "files"},
                  {"reason", "continue_after_returned_matches"},
                  {"input", {{"action", "grep"}, {"path_ref", "@session/many.txt"}, {"pattern", "hit"},
                             {"recursive", false}, {"context_before", 0}, {"context_after", 0},
                             {"max_matches", 500}, {"offset", 500}}}}));

  // Takes the offered input and moves its offset from 500 to 1000, skipping the middle page.
  // Offsets are therefore absolute positions in the match list and need no earlier page.
  Json later = first["next_read_request"]["input"];
  later["offset"] = 1000;
  Json last = call(later);
  EXPECT_EQ(last["count"], 200);
  EXPECT_EQ(last["match_offset"], 1000);
  // The next offset is the start plus the returned count, 1000 + 200 = 1200. It equals the total,
  // so nothing remains and no follow-up request is offered.
  EXPECT_EQ(last["next_match_offset"], 1200);
  EXPECT_EQ(last["remaining_matches"], 0);
  EXPECT_EQ(last["truncated"], false);
  EXPECT_EQ(last["matches"][0]["line"], 1001);
  EXPECT_TRUE(last["next_read_request"].is_null());

  // A page size of zero is raised to one, so a page always makes progress through the matches.
  EXPECT_EQ(grep({{"path_ref", "@session/many.txt"}, {"max_matches", 0}})["count"], 1);
}

TEST_F(FilesSearch, GrepRecordsCarryTheirOwnContext) {
  // Ten lines before are requested, more than the file has above either match. The context is cut
  // at the start of the file instead of failing.
  Json result = grep({{"path_ref", "@session/tree/a.txt"}, {"context_before", 10}, {"context_after", 1}});
  ASSERT_EQ(result["count"], 2);
  EXPECT_EQ(result["matches"][0],
            (Json{{"file", at("tree/a.txt")},
                  {"line", 2},
                  {"content", "two hit"},
                  {"before", {{{"line", 1}, {"content", "one"}}}},
                  {"after", {{{"line", 3}, {"content", "three"}}}}}));
  EXPECT_EQ(result["matches"][1]["before"].size(), 3);
  EXPECT_EQ(result["matches"][1]["after"], (Json{{{"line", 5}, {"content", "five"}}}));
  // The result echoes the requested context sizes, not the shorter ones a match near the start of
  // the file received.
  EXPECT_EQ(result["context_before_lines"], 10);
  EXPECT_EQ(result["context_after_lines"], 1);

  Json bare = grep({{"path_ref", "@session/tree/a.txt"}, {"context_before", 0}, {"context_after", 0}});
  // With no context requested, both keys stay present as empty arrays.
  EXPECT_EQ(bare["matches"][0]["before"], Json::array());
  EXPECT_EQ(bare["matches"][0]["after"], Json::array());
}

TEST_F(FilesSearch, GrepOverFoldersSearchesHiddenFilesButNoLinks) {
  // Gives one name per match in result order, so a repeated name counts matches and the string
  // also pins the sorting.
  auto files_of = [](const Json& result) {
    std::string files;
    for (const auto& match : result["matches"]) files += fs::path(match["file"].get<std::string>()).filename().string() + " ";
    return files;
  };
  // The folder's own links to files are followed only while they stay inside the handle's root.
  fs::create_symlink(home.path() / "outside/secret.txt", dir / "tree/secret.txt");
  // This link's target lies inside the session folder, unlike the one made above it, so the pair
  // tells apart a link that may be followed from one that may not.
  fs::create_symlink(dir / "tree/sub/deep/notes.md", dir / "tree/deep_link.md");
  Json flat = grep({{"context_before", 0}, {"context_after", 0}});
  // The hit in .env is found although .gitignore lists that file. The match behind the inner link
  // is reported under the link's name, and secret.txt is missing because its target is outside.
  EXPECT_EQ(files_of(flat), ".env a.txt a.txt deep_link.md latin1.txt ");
  Json deep = grep({{"recursive", true}, {"context_before", 0}, {"context_after", 0}});
  // A recursive search skips links altogether. The line in notes.md is therefore reported once,
  // under its real path, and link_out is not entered.
  EXPECT_EQ(files_of(deep), ".env a.txt a.txt latin1.txt notes.md ");

  // A missing path gives an empty result in a recursive search, while the same path without
  // recursive fails with the system's error 2, no such file.
  Json nowhere = grep({{"path_ref", "@session/missing"}, {"recursive", true}});
  EXPECT_EQ(nowhere["total_matches"], 0);
  EXPECT_EQ(nowhere["matches"], Json::array());
  EXPECT_NE(failure({{"action", "grep"}, {"path_ref", "@session/missing"}, {"pattern", "hit"}}).find("os error 2"),
            std::string::npos);
}

TEST_F(FilesSearch, GrepReportsALineThatIsNotUtf8InsteadOfCountingSilently) {
  Json result = grep({{"path_ref", "@session/tree/latin1.txt"}});
  EXPECT_EQ(result["total_matches"], 1);
  EXPECT_EQ(result["matches"][0]["content"], "first hit");
  EXPECT_EQ(result["matches"][0]["after"], Json::array());  // no context from a file that is not UTF-8
  ASSERT_EQ(result["warnings"].size(), 1);
  // The warning names the full path and the line, so a reader can tell that the total covers only
  // the part before it.
  EXPECT_NE(result["warnings"][0].get<std::string>().find(at("tree/latin1.txt") + ": line 3"), std::string::npos);

  // The key is absent when there is nothing to warn about, rather than being an empty list.
  EXPECT_FALSE(grep({{"path_ref", "@session/tree/a.txt"}}).contains("warnings"));
}

TEST_F(FilesSearch, GrepRefusals) {
  EXPECT_EQ(failure({{"action", "grep"}, {"path_ref", "@session/tree"}}), "pattern required for grep");
  // The pattern is compiled as a regular expression, so an open group is an error. This and the
  // next two checks only demand some message, without fixing its wording.
  EXPECT_NE(failure({{"action", "grep"}, {"path_ref", "@session/tree"}, {"pattern", "(unclosed"}}), "");
  EXPECT_NE(failure({{"action", "grep"}, {"path_ref", "@session/tree"}, {"pattern", "a\nb"}}), "");
  EXPECT_NE(failure({{"action", "grep"}, {"path_ref", "@session/../../outside"}, {"pattern", "hit"}}), "");
}

TEST_F(FilesSearch, GrepDecodesUtf16Files) {
  // The length is explicit because the zero bytes would otherwise end the string early: 2 bytes of
  // byte order mark plus six characters of 2 bytes make 14. The literal is split after FE, since
  // the letter a would be read as another hex digit.
  write_text(dir / "wide.txt", std::string("\xFF\xFE" "a\0\n\0h\0i\0t\0\n\0", 14));
  Json result = grep({{"path_ref", "@session/wide.txt"}});
  ASSERT_EQ(result["total_matches"], 1);
  EXPECT_EQ(result["matches"][0]["line"], 2);
  EXPECT_EQ(result["matches"][0]["content"], "hit");
  EXPECT_EQ(result["matches"][0]["before"], (Json{{{"line", 1}, {"content", "a"}}}));  // context from the decoded text
}

TEST_F(FilesSearch, FindMatchesPathsOrNamesWithinTheDepth) {
  // A pattern without a slash matches the name at any depth. The folder sub/notes.txt is listed
  // like a file, and the paths come back sorted.
  EXPECT_EQ(found("*.txt", {{"recursive", true}}),
            (Json{at("tree/a.txt"), at("tree/latin1.txt"), at("tree/sub/b.txt"), at("tree/sub/notes.txt")}));
  // Without recursive only direct children of the base are looked at, so the entries in sub drop
  // out.
  EXPECT_EQ(found("*.txt"), (Json{at("tree/a.txt"), at("tree/latin1.txt")}));
  // A pattern with a slash is matched against the path relative to the base. Depth 2 reaches
  // sub/b.txt but not sub/deep/notes.md, which is at depth 3.
  EXPECT_EQ(found("sub/*", {{"recursive", true}, {"max_depth", 2}}),
            (Json{at("tree/sub/b.txt"), at("tree/sub/deep"), at("tree/sub/notes.txt")}));
  EXPECT_EQ(found("sub/*", {{"recursive", true}}),
            (Json{at("tree/sub/b.txt"), at("tree/sub/deep"), at("tree/sub/deep/notes.md"), at("tree/sub/notes.txt")}));
  EXPECT_EQ(found(".*", {{"recursive", true}}), (Json{at("tree/.env"), at("tree/.gitignore")}));
  EXPECT_EQ(found("link_out", {{"recursive", true}}), (Json{at("tree/link_out")}));  // listed, not entered
  EXPECT_EQ(found("secret.txt", {{"recursive", true}}), Json::array());
  // Depth 0 covers only the base, and a folder used as the base is not listed as its own match.
  EXPECT_EQ(found("*", {{"recursive", true}, {"max_depth", 0}}), Json::array());

  // When the base is a file, that file is the one candidate, and it is matched even at depth 0.
  Json on_file = call({{"action", "find"}, {"path_ref", "@session/tree/a.txt"}, {"pattern", "a.txt"}, {"max_depth", 0}});
  EXPECT_EQ(on_file, (Json{{"pattern", "a.txt"}, {"base", at("tree/a.txt")}, {"recursive", false}, {"max_depth", 0},
                           {"count", 1}, {"total_count", 1}, {"truncated", false}, {"matches", {at("tree/a.txt")}}}));
}

TEST_F(FilesSearch, FindRefusals) {
  EXPECT_EQ(failure({{"action", "find"}, {"path_ref", "@session/tree"}}), "pattern required for find");
  // Unlike a recursive grep, find reports a missing base as a failure.
  EXPECT_EQ(failure({{"action", "find"}, {"path_ref", "@session/missing"}, {"pattern", "*"}}),
            "Path not found: " + at("missing"));
  EXPECT_TRUE(failure({{"action", "find"}, {"path_ref", "@session/tree"}, {"pattern", "{a,b"}})
                  .starts_with("Invalid find pattern '{a,b': "));
}

TEST(GlobPattern, MatchesLikeTheFindDocumentationSays) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.md", "a.md", true},          {"*.md", "docs/a.md", true},      {"*.md", "a.mdx", false},
      {"?.md", "/.md", true},          {"**/x", "x", true},              {"**/x", "a/b/x", true},
      {"a/**", "a/b/c", true},         {"a/**/b", "a/b", true},          {"a/**/b", "a/x/y/b", true},
      {"{a,b}.txt", "b.txt", true},    {"{a,b}.txt", "c.txt", false},    {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},        {"[^a-c]x", "dx", true},          {"\\*", "*", true},
      {"\\*", "a", false},             {"A.TXT", "a.txt", false},        {"(x)+.txt", "(x)+.txt", true},
      {"[]]", "]", true},              {"é*", "été", true},
  };
  for (const Case& c : cases) {
    auto glob = compile_glob(c.glob);
    // Stops the test on a compile error, because the next line dereferences the compiled pattern.
    ASSERT_TRUE(glob) << c.glob << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.glob << " on " << c.text;
  }
  // Malformed globs are errors, not literal text: an open brace, an open class, a trailing
  // backslash and a brace group inside another.
  for (const char* bad : {"{a,b", "[ab", "x\\", "{a,{b}}"}) EXPECT_FALSE(compile_glob(bad)) << bad;
}

}  // namespace
}  // namespace ostrel::tools
