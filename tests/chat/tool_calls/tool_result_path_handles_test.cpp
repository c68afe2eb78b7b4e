/*
 * Checks how files named in a tool's result become path handles that later calls can open.
 * Registration reads the result, adds an entry to the session state for each accepted file, and
 * writes the handle list and any warnings back into the same JSON. The tests therefore look at
 * both the state and the changed result. The last tests follow the state through the sync after a
 * tool call, into the session map and the session's folder.
 */
#include "chat/tool_calls/tool_result_path_handles.hpp"

#include <gtest/gtest.h>

#include "chat/tool_calls/session_sync.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::chat;
using ostrel::infra::Json;
using ostrel::llm::ToolUseRequest;
using ostrel::runtime::SessionState;
namespace fs = std::filesystem;

struct ToolResultPathHandlesTest : ::testing::Test {
  ostrel::test::TempHome home;
  // The initializer reads home, so home must stay declared above it: members are built in the
  // order of their declaration. The folder is created on disk because the tests put real files in
  // it.
  SessionState state = [&] {
    SessionState s;
    s.id = "s1";
    s.session_dir = home.user_data_root() / "sessions" / "s1";
    fs::create_directories(s.session_dir);
    return s;
  }();

  // Parent folders are made first, so a test can name a nested path such as "out/report.csv"
  // directly.
  fs::path file(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    ostrel::test::write_text(path, std::string(text));
    return path;
  }
  fs::path session_file(std::string_view name) { return file(state.session_dir / name); }

  // Edits the result in place and returns how many handles were published. The entries stay in the
  // shared state between calls, so a test that publishes twice passes another id to keep the
  // handles apart.
  std::size_t publish(Json& result, std::string id = "call_1") {
    return register_tool_result_path_handles(state, ToolUseRequest{std::move(id), "some_tool", Json::object()}, result);
  }
};

TEST_F(ToolResultPathHandlesTest, PublishesAFileNamedByTheResult) {
  auto path = session_file("out/report.csv");
  Json result{{"file_path", path.string()}};
  // Characters that do not fit a handle become underscores: "call:7/x" gives
  // "@tool:call_7_x:file_path".
  EXPECT_EQ(publish(result, "call:7/x"), 1u);
  EXPECT_EQ(result["path_handles"], Json::array({{{"field", "file_path"},
                                                  {"handle", "@tool:call_7_x:file_path"},
                                                  {"kind", "tool_output"},
                                                  {"path", path.string()},
                                                  {"readable", true},
                                                  {"writable", false}}}));
  const auto& entry = state.path_handles.at("@tool:call_7_x:file_path");
  // The state holds the canonical path, while the result shows the path as the tool wrote it.
  EXPECT_EQ(entry.resolved_path, fs::canonical(path));
  EXPECT_EQ(entry.kind, ostrel::runtime::PathHandleKind::tool_output);
  EXPECT_FALSE(entry.expires_with_turn);
  EXPECT_FALSE(result.contains("warnings"));
}

TEST_F(ToolResultPathHandlesTest, NumbersRepeatedFieldsAndRows) {
  auto a = session_file("a.txt");
  auto b = session_file("b.txt");
  // An MCP text block may itself hold JSON. Its "file_path" collides with the one at the top
  // level, so the second handle gets the suffix "_2".
  Json text_payload{{"file_path", b.string()}};
  Json mcp_result{{"file_path", a.string()}, {"content", {{{"type", "text"}, {"text", text_payload.dump()}}}}};
  EXPECT_EQ(publish(mcp_result), 2u);
  EXPECT_TRUE(state.path_handles.contains("@tool:call_1:file_path"));
  EXPECT_EQ(state.path_handles.at("@tool:call_1:file_path_2").resolved_path, fs::canonical(b));

  // Numbers follow the position in the list, starting at 1, and skipped items still count: the
  // text row leaves row1 and row3, and the 7 leaves output_paths_2. A map of files uses its key
  // instead, as in result_files_csv. Two rows, one listed path and one mapped file make the 4.
  Json rows{{"results", {{{"file_path", a.string()}}, "not a row", {{"file_path", b.string()}}}},
            {"output_paths", {7, a.string()}},
            {"result_files", {{"csv", b.string()}}}};
  EXPECT_EQ(publish(rows, "call_2"), 4u);
  for (auto handle : {"@tool:call_2:row1_file_path", "@tool:call_2:row3_file_path", "@tool:call_2:output_paths_2",
                      "@tool:call_2:result_files_csv"})
    EXPECT_TRUE(state.path_handles.contains(handle)) << handle;
}

// A handle, a relative path, a missing file and a blank value are ordinary content for such
// fields, so they bring neither a handle nor a warning.
TEST_F(ToolResultPathHandlesTest, SkipsValuesThatNameNoFileSilently) {
  session_file("rel.txt");
  Json result{{"file_path", "@session/rel.txt"}, {"saved_to", "rel.txt"},
              {"output_path", (state.session_dir / "missing.txt").string()}, {"path", "  "}};
  EXPECT_EQ(publish(result), 0u);
  EXPECT_FALSE(result.contains("path_handles"));
  EXPECT_FALSE(result.contains("warnings"));
}

TEST_F(ToolResultPathHandlesTest, ExplicitItemsAreCheckedOnceAndOthersKept) {
  auto path = session_file("chart.png");
  Json relative_item{{"handle", "@tool:x:bad"}, {"path", "chart.png"}};
  Json session_item{{"handle", "@session/chart.png"}, {"path", "chart.png"}};
  Json valid_item{{"handle", " @tool:x:chart "}, {"path", path.string()}};
  // The relative item is listed twice, at the top level and under "structuredContent", yet must
  // give only one warning. It is removed from both lists.
  Json result{{"path_handles", {session_item, relative_item, valid_item}},
              {"structuredContent", {{"path_handles", {relative_item}}}},
              {"warnings", "legacy text"}};
  // Only the "@tool:x:chart" item is counted. The "@session/" item stays in the list unchanged but
  // gets no entry in the state, and the blanks around the valid handle are trimmed.
  EXPECT_EQ(publish(result), 1u);
  ASSERT_EQ(result["path_handles"].size(), 2u);
  EXPECT_EQ(result["path_handles"][0], session_item);
  EXPECT_EQ(result["path_handles"][1]["handle"], "@tool:x:chart");
  EXPECT_EQ(result["structuredContent"]["path_handles"], Json::array());
  // The earlier "warnings" value was a plain string, not a list, and is replaced by the array.
  EXPECT_EQ(result["warnings"],
            Json::array({"dropped explicit path_handle `@tool:x:bad` because the target path is not absolute: chart.png"}));
  EXPECT_TRUE(state.path_handles.contains("@tool:x:chart"));
  EXPECT_FALSE(state.path_handles.contains("@session/chart.png"));
}

// Only files inside the session's readable folders become handles; anything else
// a tool names is reported in the result's top-level "warnings".
TEST_F(ToolResultPathHandlesTest, PublishesOnlyPathsInsideReadableFolders) {
  auto outside_dir = home.path() / "elsewhere";
  auto secret = file(home.path() / ".ssh" / "id_ed25519");
  auto outside = file(outside_dir / "data.txt");
  auto mount_root = home.path() / "projects" / "alpha";
  auto mounted = file(mount_root / "notes.md");
  auto download = file(*ostrel::infra::cache_downloads_dir() / "paper.pdf");
  auto server_output = file(*ostrel::infra::mcp_dir() / "fetcher" / "out" / "page.html");
  state.folder_mounts.push_back({.mount_id = "m1", .label = "alpha", .root_path = mount_root.string()});
  // The link lies inside the session folder but its target does not, so a check of the written
  // path alone would accept it.
  fs::create_directory_symlink(outside_dir, state.session_dir / "link_out");
  session_file("inside.txt");

  struct Case {
    std::string what;
    std::string path;
    bool published;
  };
  Case cases[] = {
      {"session file", (state.session_dir / "inside.txt").string(), true},
      {"mounted folder", mounted.string(), true},
      {"downloads cache", download.string(), true},
      {"link out of the session folder", (state.session_dir / "link_out" / "data.txt").string(), false},
      {"dot-dot out of the session folder", (state.session_dir / ".." / ".." / ".." / ".." / "elsewhere" / "data.txt").string(), false},
      {"root folder", "/", false},
      {"ssh folder through the home sign", "~/.ssh", false},
      {"ssh key", secret.string(), false},
      {"MCP server's own output folder", server_output.string(), false},
  };
  for (const auto& c : cases) {
    Json result{{"saved_to", c.path}};
    EXPECT_EQ(publish(result), c.published ? 1u : 0u) << c.what;
    // The refused cases all name something that exists or a folder outside, and unlike a missing
    // file they must leave a warning that names the field.
    if (c.published) continue;
    ASSERT_TRUE(result.contains("warnings")) << c.what;
    auto warning = result["warnings"][0].get<std::string>();
    EXPECT_TRUE(warning.starts_with("`saved_to` was not published: ")) << warning;
    EXPECT_FALSE(result.contains("path_handles")) << c.what;
  }
  // A link whose target is also inside the session folder is accepted. Storing the target means
  // that changing the link later does not change what the handle opens.
  fs::create_symlink(state.session_dir / "inside.txt", state.session_dir / "alias.txt");
  Json aliased{{"saved_to", (state.session_dir / "alias.txt").string()}};
  ASSERT_EQ(publish(aliased, "call_alias"), 1u);
  EXPECT_EQ(state.path_handles.at("@tool:call_alias:saved_to").resolved_path,
            fs::canonical(state.session_dir / "inside.txt"))
      << "the handle opens the file that was checked, not the link";
  EXPECT_EQ(aliased["path_handles"][0]["path"], (state.session_dir / "alias.txt").string());

  // A tool that supplies its own handle passes the same folder check. The list it sent remains as
  // an empty array, whereas a result that had no list gets none.
  Json explicit_outside{{"path_handles", {{{"handle", "@tool:srv:key"}, {"path", secret.string()}}}}};
  EXPECT_EQ(publish(explicit_outside), 0u);
  EXPECT_EQ(explicit_outside["path_handles"], Json::array());
  EXPECT_TRUE(explicit_outside["warnings"][0].get<std::string>().starts_with(
      "explicit path_handle `@tool:srv:key` was not published: "));
  EXPECT_FALSE(state.path_handles.contains("@tool:srv:key"));
}

TEST(PathHandleSummaries, MergeSkipsHandlesAlreadyListed) {
  Json result{{"path_handles", {"@tool:a", {{"handle", "@tool:b"}}}}};
  // A listed handle may be a bare string or an object, and both count as present: " @tool:a " is
  // trimmed and matches the string "@tool:a". An item without a handle cannot be compared, so it
  // is appended.
  merge_path_handle_summaries(result, {{{"handle", " @tool:a "}}, {{"handle", "@tool:c"}}, {{"note", "no handle"}}});
  EXPECT_EQ(result["path_handles"],
            Json::parse(R"(["@tool:a", {"handle":"@tool:b"}, {"handle":"@tool:c"}, {"note":"no handle"}])"));
  Json untouched = Json::object();
  // Merging nothing must not create an empty list in the result.
  merge_path_handle_summaries(untouched, {});
  EXPECT_FALSE(untouched.contains("path_handles"));
}

struct SessionSyncTest : ostrel::test::SessionStoreTest {
  ChatManager manager;
};

TEST_F(SessionSyncTest, AToolOutputHandleSurvivesInTheSessionFolder) {
  // This is a copy of the session's state, so the handle registered below reaches the session map
  // only through the sync.
  auto state = ostrel::runtime::get_session_state(*manager.sessions, "s1").value();
  auto path = state.session_dir / "result.json";
  ostrel::test::write_text(path, "{}");
  Json result{{"file_path", path.string()}};
  register_tool_result_path_handles(state, ToolUseRequest{"c9", "tool", Json::object()}, result);
  sync_session_state_after_tool_call(manager, "s1", state);

  EXPECT_TRUE(ostrel::runtime::find_session_state(*manager.sessions, "s1")->path_handles.contains("@tool:c9:file_path"));
  // This state is built from the id and the folder, without the session map, so the handle can be
  // found only if the sync wrote it to disk.
  auto restored = ostrel::runtime::build_session_state_with_runtime("s1", state.folder_name, state.session_dir, {});
  EXPECT_EQ(restored.path_handles.at("@tool:c9:file_path").resolved_path, fs::canonical(path));
}

// The write to the folder and the update of the map are separate results of the sync: when the
// first fails, the new title must still be in the map.
TEST_F(SessionSyncTest, AFailedWriteKeepsTheStateInTheSessionMap) {
  auto state = ostrel::runtime::get_session_state(*manager.sessions, "s2").value();
  auto blocker = home.path() / "not_a_folder";
  ostrel::test::write_text(blocker, "");
  state.session_dir = blocker / "s2";  // cannot be created below a file
  state.title = "kept";
  sync_session_state_after_tool_call(manager, "s2", state);
  EXPECT_EQ(ostrel::runtime::find_session_state(*manager.sessions, "s2")->title, "kept");
}

}  // namespace
