// cp, mv, rm, mkdir, touch and materialize through the files tool on a small
// tree: the handle each action resolves and with which intent, the required
// arguments, the escapes and refusals, and provenance following a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/script_provenance.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

// The actions run through the files tool here, so each case passes argument reading, handle
// resolution and then the operation. That makes it possible to test which of them refuses first.
class MutationActions : public test_support::FilesToolFixture {
 protected:
  // gtest calls this after the whole fixture has been constructed, so the session folder and the
  // read-only mount already exist.
  void SetUp() override {
    write_text(dir / "notes.txt", "notes");
    write_text(mount / "shared.txt", "shared");
    write_text(home.path() / "outside.txt", "outside");
    // The link lies in the session folder but leads to the home folder above it. A path through it
    // looks harmless as text and leaves the handle's root only once the link is resolved.
    fs::create_symlink(home.path(), dir / "out_link");
  }

  std::string failure(Json input) {
    auto result = files(std::move(input));
    EXPECT_FALSE(result) << result->dump();
    // Gives an empty text on an unexpected success, which none of the searched messages can match.
    return result ? std::string() : result.error();
  }
};

TEST_F(MutationActions, EachActionChangesTheTree) {
  // The steps of this test build on each other: the copy made here is moved next, so their order
  // matters.
  auto cp = files({{"action", "cp"}, {"path_ref", "@session/notes.txt"}, {"dest_ref", "@session/a/b.txt"}});
  ASSERT_TRUE(cp) << cp.error();
  EXPECT_EQ((*cp)["dest"], (dir / "a/b.txt").string());
  EXPECT_EQ(read_text(dir / "a/b.txt"), "notes");

  ASSERT_TRUE(files({{"action", "mv"}, {"path_ref", "@session/a/b.txt"}, {"dest_ref", "@session/c/d.txt"}}));
  EXPECT_FALSE(fs::exists(dir / "a/b.txt"));
  EXPECT_EQ(read_text(dir / "c/d.txt"), "notes");

  ASSERT_TRUE(files({{"action", "mkdir"}, {"path_ref", "@session/e/f"}}));
  EXPECT_TRUE(fs::is_directory(dir / "e/f"));
  ASSERT_TRUE(files({{"action", "touch"}, {"path_ref", "@session/e/f/g.txt"}}));
  EXPECT_TRUE(fs::is_regular_file(dir / "e/f/g.txt"));

  // A rfind limited to position 0 is a test for the beginning of the text. The system's own
  // message follows and is left open.
  EXPECT_EQ(failure({{"action", "rm"}, {"path_ref", "@session/e"}}).rfind("Directory not empty. Use recursive=true. ", 0), 0u);
  auto rm = files({{"action", "rm"}, {"path_ref", "@session/e"}, {"recursive", true}});
  ASSERT_TRUE(rm) << rm.error();
  EXPECT_EQ((*rm)["removed"], (dir / "e").string());
  EXPECT_FALSE(fs::exists(dir / "e"));

  // A copy from a read-only mount works; a move out of it is refused and nothing moves.
  ASSERT_TRUE(files({{"action", "cp"}, {"path_ref", "@folder:ro/shared.txt"}, {"dest_ref", "@session/shared.txt"}}));
  EXPECT_EQ(read_text(dir / "shared.txt"), "shared");
  // A move also deletes its source, so the source handle needs write access. The copy above only
  // reads, which is why the same mount accepts it.
  EXPECT_NE(failure({{"action", "mv"}, {"path_ref", "@folder:ro/shared.txt"}, {"dest_ref", "@session/x.txt"}})
                .find("PATH_HANDLE_INTENT_MISMATCH"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(mount / "shared.txt"));
}

TEST_F(MutationActions, RefusalsComeBeforeAnyChange) {
  struct Case {
    Json input;
    std::string contains;
  };
  // Some rows carry two faults to fix the order of the checks. The copy from "@nope/x" also lacks
  // dest_ref but reports the handle, and the removal of the root with recursive "yes" fails on the
  // argument type before the root check is reached.
  const Case cases[] = {
      {{{"action", "cp"}, {"path_ref", "@session/notes.txt"}}, "dest_ref required for cp"},
      {{{"action", "mv"}, {"path_ref", "@session/notes.txt"}}, "dest_ref required for mv"},
      {{{"action", "cp"}, {"path_ref", "@nope/x"}}, "PATH_HANDLE_NOT_FOUND"},
      {{{"action", "cp"}, {"path_ref", "@session/../outside.txt"}, {"dest_ref", "@session/o.txt"}}, "PATH_HANDLE"},
      {{{"action", "cp"}, {"path_ref", "@session/notes.txt"}, {"dest_ref", "@session/out_link/stolen.txt"}},
       "PATH_HANDLE_SCOPE_VIOLATION"},
      {{{"action", "touch"}, {"path_ref", "@session/out_link/new.txt"}}, "PATH_HANDLE_SCOPE_VIOLATION"},
      {{{"action", "mkdir"}, {"path_ref", "@folder:ro/new"}}, "PATH_HANDLE_INTENT_MISMATCH"},
      {{{"action", "rm"}, {"path_ref", "@folder:ro/shared.txt"}}, "PATH_HANDLE_INTENT_MISMATCH"},
      {{{"action", "rm"}, {"path_ref", "@session"}, {"recursive", true}}, "Refusing to remove the root folder"},
      {{{"action", "rm"}, {"path_ref", "@session/."}, {"recursive", true}}, "Refusing to remove the root folder"},
      {{{"action", "rm"}, {"path_ref", "@session"}, {"recursive", "yes"}}, "Invalid files tool arguments: "},
      {{{"action", "cp"}, {"path_ref", "@session"}, {"dest_ref", "@session/inner"}, {"recursive", true}},
       "Cannot copy a folder into itself"},
      {{{"action", "cp"}, {"path_ref", "@session/source_index/cards.json"}, {"dest_ref", "@session/c.json"}},
       "SOURCE_INDEX_INTERNAL_ONLY: "},
      {{{"action", "materialize"}, {"path_ref", "@session/m.json"}}, "artifact_ref required for materialize"},
  };
  // Created before the loop, so the copy from the index is refused for its location and not as a
  // missing source.
  write_text(dir / "source_index/cards.json", "{}");
  for (const Case& c : cases) {
    EXPECT_NE(failure(c.input).find(c.contains), std::string::npos) << c.input.dump();
  }
  // The cases share one tree without a reset, so these checks cover all the refusals together. An
  // early removal of the session folder would show here.
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_FALSE(fs::exists(dir / "inner"));
  EXPECT_FALSE(fs::exists(dir / "c.json"));
  // These two would appear in the home folder if a write had gone through the link planted in
  // SetUp.
  EXPECT_FALSE(fs::exists(home.path() / "stolen.txt"));
  EXPECT_FALSE(fs::exists(home.path() / "new.txt"));
}

TEST_F(MutationActions, ScriptProvenanceFollowsCopiesMovesAndRemovals) {
  write_text(dir / "tool.py", "print(1)\n");
  ASSERT_TRUE(runtime::upsert_script_provenance_with_origin(
      session, dir / "tool.py", runtime::SessionScriptProvenanceKind::agent_authored, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(files({{"action", "cp"}, {"path_ref", "@session/tool.py"}, {"dest_ref", "@session/copy.py"}}));
  // The copy gets a record under its new path; without one, a copied script would lose its known
  // origin.
  EXPECT_TRUE(runtime::get_script_provenance(session, dir / "copy.py"));
  ASSERT_TRUE(files({{"action", "mv"}, {"path_ref", "@session/copy.py"}, {"dest_ref", "@session/moved.py"}}));
  EXPECT_TRUE(runtime::get_script_provenance(session, dir / "moved.py"));
  // A move takes the record along. A record left under the old path could be applied to an
  // unrelated file created there later.
  EXPECT_FALSE(runtime::get_script_provenance(session, dir / "copy.py"));
  ASSERT_TRUE(files({{"action", "rm"}, {"path_ref", "@session/moved.py"}}));
  // Removal drops the record together with the file, so the session keeps no entry for a path that
  // is gone.
  EXPECT_FALSE(runtime::get_script_provenance(session, dir / "moved.py"));
}

TEST_F(MutationActions, MaterializesAStoredResult) {
  const Json result{{"structuredContent", {{"rows", Json::array({1})}, {"title", "T"}}}};
  // The input points to the local result above, which outlives the store call.
  ToolResultArtifactInput input{.request_id = "r1", .step = 1, .tool_call_id = "c1", .tool_name = "mcp_x__y",
                                .tool_provider = "mcp", .result = &result};
  auto stored = persist_tool_result_artifact(session, input);
  ASSERT_TRUE(stored) << stored.error();
  auto whole = files({{"action", "materialize"}, {"path_ref", "@session/out/rows.json"},
                      {"artifact_ref", stored->artifact_ref}});
  ASSERT_TRUE(whole) << whole.error();
  // Without a pointer the whole primary payload is written. The "structuredContent" wrapper itself
  // is not part of the file.
  EXPECT_EQ(read_text(dir / "out/rows.json"), "{\n  \"rows\": [\n    1\n  ],\n  \"title\": \"T\"\n}\n");
  auto title = files({{"action", "materialize"}, {"path_ref", "@session/title.txt"},
                      {"artifact_ref", stored->artifact_ref}, {"json_pointer", "/title"}});
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ((*title)["content_kind"], "text");
  // The string comes out without quotes or a line feed, as plain text.
  EXPECT_EQ(read_text(dir / "title.txt"), "T");
  // The destination is resolved for writing, so a read-only handle is refused even though the
  // stored result is valid.
  EXPECT_NE(failure({{"action", "materialize"}, {"path_ref", "@folder:ro/t.txt"}, {"artifact_ref", stored->artifact_ref}})
                .find("PATH_HANDLE_INTENT_MISMATCH"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel::tools
