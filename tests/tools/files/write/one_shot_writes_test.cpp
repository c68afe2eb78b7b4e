// write, append and exists through the files tool: chunk figures at the
// 1200-byte edges, parents made, append never truncating, a failed append
// cut back, a failed replace
// keeping the old content, dangling links; and the staged-file name pattern.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/tool_fs.hpp"
#include "tools/files/write/transactional_write_temps.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The helper and the tests share the session built by the base fixture, in which @session stands
// for dir, so a test can call the tool by ref and then check the same file directly on disk.
// GoogleTest builds a new fixture object for each test, which is why counts such as the number of
// provenance records can be exact.
class OneShotWrites : public test_support::FilesToolFixture {
 protected:
  // The content key is sent only when content is given: exists goes out without it, while an empty
  // string still goes out as content, which the empty append and the zero-byte write depend on.
  std::expected<Json, std::string> call(const char* action, const std::string& ref,
                                        std::optional<std::string> content = std::nullopt) {
    Json input{{"action", action}, {"path_ref", ref}};
    if (content) input["content"] = *content;
    return tool_fs(session, input);
  }
};

// The loop writes to one path throughout, so each pass after the first also replaces a file that
// is already there.
TEST_F(OneShotWrites, WriteReportsChunksAtTheEdges) {
  struct Case {
    std::size_t size;
    bool chunked;
    int chunks;
  };
  // The chunk count is the size divided by 1200, rounded up, and never below one: 1200 bytes give
  // 1, 1201 give 2, 2400 still give 2 and 2401 give 3. Empty content counts as one chunk, and
  // chunked turns true only from the second chunk on.
  for (const auto& c : std::vector<Case>{{0, false, 1}, {1200, false, 1}, {1201, true, 2}, {2400, true, 2}, {2401, true, 3}}) {
    const std::string content(c.size, 'x');
    auto written = call("write", "@session/out/data.txt", content);
    ASSERT_TRUE(written) << written.error();
    // Comparing the whole object also catches an extra key, such as an unexpected warnings list.
    EXPECT_EQ(*written, (Json{{"success", true},
                              {"path", (dir / "out/data.txt").string()},
                              {"bytes_written", c.size},
                              {"atomic", true},
                              {"chunked", c.chunked},
                              {"chunks_written", c.chunks},
                              {"chunk_size_bytes", 1200}}))
        << c.size;
    EXPECT_EQ(test::read_text(dir / "out/data.txt"), content);
  }
}

TEST_F(OneShotWrites, AFailedReplaceKeepsTheOldContent) {
  test::write_text(dir / "keep.txt", "old");
  // The staged file vanishes before the rename, so the replace fails.
  infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) { fs::remove(temp); });
  auto written = call("write", "@session/keep.txt", "new");
  // The hook is cleared before the first assertion because a failing ASSERT returns from the test
  // at once, and a hook left behind would delete the staged files of later tests.
  infra::set_atomic_write_fault_hook_for_tests({});
  ASSERT_FALSE(written);
  EXPECT_EQ(test::read_text(dir / "keep.txt"), "old");
  // The single entry is keep.txt, so the failed write left no staged file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(OneShotWrites, AppendCreatesParentsAndNeverTruncates) {
  auto first = call("append", "@session/logs/deep/run.log", "one\n");
  ASSERT_TRUE(first) << first.error();
  // An append reports atomic as false, unlike a write, because it extends the file in place.
  EXPECT_EQ(*first, (Json{{"success", true},
                          {"path", (dir / "logs/deep/run.log").string()},
                          {"bytes_written", 4},
                          {"atomic", false},
                          {"chunked", false},
                          {"chunks_written", 1},
                          {"chunk_size_bytes", 1200}}));
  // One byte past two full chunks, 2 * 1200 + 1, so the append needs three.
  const std::string big(2401, 'y');
  auto second = call("append", "@session/logs/deep/run.log", big);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["chunks_written"], 3);
  EXPECT_EQ((*second)["chunked"], true);
  // An empty append succeeds and counts as one chunk, and the final read shows that it changed
  // nothing.
  auto empty = call("append", "@session/logs/deep/run.log", "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["chunks_written"], 1);
  EXPECT_EQ(test::read_text(dir / "logs/deep/run.log"), "one\n" + big);
}

TEST_F(OneShotWrites, AppendToAFolderFailsWithTheSystemsText) {
  fs::create_directories(dir / "folder");
  auto appended = call("append", "@session/folder", "x");
  ASSERT_FALSE(appended);
  // Error 21 is EISDIR on Linux. The exact text is compared, so the way the tool formats system
  // errors is fixed here too.
  EXPECT_EQ(appended.error(), "Is a directory (os error 21)");
}

// The file-size limit makes the second piece of the append fail after the
// first went to disk; run in a child so the limit stays there.
TEST_F(OneShotWrites, AFailedAppendLeavesTheFileAsItWas) {
  // These five bytes are the size the child compares against after the failed append.
  ASSERT_TRUE(call("append", "@session/run.log", "kept\n"));
  // SIGXFSZ has to be ignored first: its default action kills the process, whereas an ignored
  // signal lets the write fail with EFBIG, whose text is "File too large".
  auto append_over_the_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The first chunk brings the file from 5 to 1205 bytes, which fits under 2000. The second
    // would bring it to 2405 and fails. A limit below 1205 would already stop the first chunk and
    // leave no completed chunk to cut back.
    const rlimit limit{2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto appended = call("append", "@session/run.log", std::string(3000, 'x'));
    const bool as_before = fs::file_size(dir / "run.log") == 5;
    // The checks are folded into one bool because an EXPECT failure inside the child would not
    // reach the parent; only the exit code does.
    return !appended && appended.error().find("File too large") != std::string::npos && as_before;
  };
  // The statement runs in the child process, and _Exit ends it without running the exit handlers
  // and static destructors it shares with the parent.
  EXPECT_EXIT(std::_Exit(append_over_the_limit() ? 0 : 1),
      ::testing::ExitedWithCode(0), "");
  // The child compared only the size, so the parent reads the bytes as well.
  EXPECT_EQ(test::read_text(dir / "run.log"), "kept\n");
}

TEST_F(OneShotWrites, ExistsFollowsLinksAndTreatsDanglingOnesAsAbsent) {
  test::write_text(dir / "f.txt", "x");
  fs::create_directories(dir / "d");
  fs::create_symlink(dir / "f.txt", dir / "to_file");
  fs::create_symlink(dir / "gone", dir / "dangling");
  struct Case {
    const char* name;
    bool exists, is_file, is_dir;
  };
  // A link to a file reports the type of its target. A dangling link and a path below a missing
  // folder are ordinary successful answers with all three flags false, not errors.
  for (const auto& c : std::vector<Case>{{"f.txt", true, true, false},
                                         {"d", true, false, true},
                                         {"to_file", true, true, false},
                                         {"dangling", false, false, false},
                                         {"none/deeper", false, false, false}}) {
    auto found = call("exists", std::string("@session/") + c.name);
    ASSERT_TRUE(found) << found.error();
    // The path in the answer is that of the link, not of the file it points to.
    EXPECT_EQ(*found, (Json{{"path", (dir / c.name).string()},
                            {"exists", c.exists},
                            {"is_file", c.is_file},
                            {"is_dir", c.is_dir}}))
        << c.name;
  }
}

TEST_F(OneShotWrites, AScriptWrittenFromABadSourceIsWrittenWithAWarning) {
  auto unhandled_source = call("write", "@session/a.py", "print(1)\n");
  ASSERT_TRUE(unhandled_source) << unhandled_source.error();
  EXPECT_FALSE(unhandled_source->contains("warnings"));
  // Writing a .py file through the tool adds one provenance record even when no source is named.
  EXPECT_EQ(session.script_provenance.size(), 1u);

  // The source_ref is a bare relative path without a handle. That spoils only the origin record,
  // so the write goes through and the problem comes back as a warning.
  Json input{{"action", "write"}, {"path_ref", "@session/b.py"}, {"content", "print(2)\n"}, {"source_ref", "notes/b.py"}};
  auto bad_source = tool_fs(session, input);
  ASSERT_TRUE(bad_source) << bad_source.error();
  EXPECT_EQ((*bad_source)["success"], true);
  EXPECT_EQ((*bad_source)["warnings"],
            Json::array({"PATH_HANDLE_REQUIRED: source_ref 'notes/b.py' must use a handle reference"}));
  EXPECT_EQ(test::read_text(dir / "b.py"), "print(2)\n");
}

TEST_F(OneShotWrites, APlotScriptThatCopiesStoredRowsIntoLiteralsIsWarnedOnce) {
  std::string script = "import matplotlib.pyplot as plt\ndata = {\n";
  // Sixteen literal entries, from k0 to k15, make the script look like one with pasted data.
  for (int i = 0; i < 16; ++i) script += "    \"k" + std::to_string(i) + "\": {\"v\": " + std::to_string(i) + "},\n";
  script += "}\nplt.plot(list(data))\n";

  // The script alone is not enough for a warning: the session must also hold stored search rows,
  // which are registered only further down.
  auto without_rows = call("write", "@session/plot.py", script);
  ASSERT_TRUE(without_rows) << without_rows.error();
  EXPECT_FALSE(without_rows->contains("warnings"));

  test::write_text(dir / "tool_outputs/search/results.ndjson", "{}\n");
  runtime::register_path_handle(session, "@tool:search:results",
                                runtime::PathHandleEntry{dir / "tool_outputs/search/results.ndjson",
                                                         runtime::PathHandleKind::tool_output, true, false, false});
  auto warned = call("write", "@session/plot.py", script);
  ASSERT_TRUE(warned) << warned.error();
  ASSERT_EQ((*warned)["warnings"].size(), 1u);
  EXPECT_TRUE((*warned)["warnings"][0].get<std::string>().starts_with("VISUALIZATION_DATA_SOURCE_WARNING: "));

  // Loading through json is enough to silence the warning, although the literals are still in the
  // script.
  auto reads_rows = call("write", "@session/plot.py", "import json\n" + script + "rows = [json.loads(l) for l in []]\n");
  ASSERT_TRUE(reads_rows) << reads_rows.error();
  EXPECT_FALSE(reads_rows->contains("warnings"));
  // The appended text is the one that drew the warning as a write, but here it joins a file that
  // already holds the json.loads line, and the result carries no warnings.
  auto appended = call("append", "@session/plot.py", script);
  ASSERT_TRUE(appended) << appended.error();
  EXPECT_FALSE(appended->contains("warnings"));
}

TEST(TransactionalTempNames, MatchOnlyTheStagedFileShape) {
  const std::string hex16 = "0123456789abcdef";
  struct Case {
    std::string name;
    bool matches;
  };
  // A match needs a leading dot, a number after fw_, exactly sixteen lowercase hex digits and .tmp
  // at the very end. The refused names each break one of these, such as fifteen digits or a
  // trailing .bak, and the last one is a temporary name of a different shape.
  for (const auto& c : std::vector<Case>{
           {".a.txt.fw_3_" + hex16 + ".tmp", true},
           {".report.final.md.fw_1700000000000_" + hex16 + ".tmp", true},
           {".a.txt.fw_3_0123456789ABCDEF.tmp", false},
           {"a.txt.fw_3_" + hex16 + ".tmp", false},
           {".a.txt.fw_3_0123456789abcde.tmp", false},
           {".a.txt.fw__" + hex16 + ".tmp", false},
           {".a.txt.fw_3_" + hex16 + ".tmp.bak", false},
           {".a.txt.tmp-123-456", false},
       })
    EXPECT_EQ(is_transactional_write_temp_file_name(c.name), c.matches) << c.name;
}

}  // namespace
}  // namespace ostrel::tools
