// Every tool call of a turn leaves its follow-up bundle: a `files` read and an
// MCP tool returning rows (the MCP double) each get
// `<session>/tool_bundles/<request>/<call>/manifest.json`; the model sees the
// references, the stored artifact names the same manifest, a `files` read of
// it returns the manifest, and a write to it is refused. A bundle's status is
// the call's own: none ("complete") for a result without one, "error" for a
// failed call.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "runtime/session_access.hpp"
#include "support/mcp_http_double.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using test_support::tool_message;

class FollowupBundleTurn : public test_support::TurnTest {
 protected:
  FollowupBundleTurn() {
    *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
    const Json rows = Json::array({Json{{"id", 1}, {"title", "A"}}, Json{{"id", 2}, {"title", "B"}}});
    server.set_call_result(Json{{"structuredContent", Json{{"results", rows}}}});
    mcp::McpServersStateStore store;
    store.servers["docs"] = mcp::McpServerEntry{
        .name = "docs",
        .enabled = true,
        .transport = {.config = runtime::McpStreamableHttpTransport{.url = server.url()}},
        .tool_snapshots = {{.name = "list_docs",
                            .alias = "mcp_docs__list_docs",
                            .description = "Lists documents",
                            .mcp_role = "execute",
                            .input_schema = Json{{"type", "object"}}}}};
    const auto written =
        mcp::write_state_store_to_path_unlocked(home.user_data_root() / "mcp" / ".state" / "servers.json", store);
    EXPECT_TRUE(written) << written.error();
  }

  test::McpHttpDouble server;
};

TEST_F(FollowupBundleTurn, EveryCallLeavesABundleTheModelCanReadButNotChange) {
  const fs::path session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  test::write_text(session_dir / "notes.txt", "line one\nline two\n");
  answer("", {{"c1", "files", {{"action", "cat"}, {"path_ref", "@session/notes.txt"}}}});
  answer("", {{"c2", "mcp_docs__list_docs", Json::object()}});
  answer("", {{"c3", "files", {{"action", "cat"}, {"path_ref", "@session/tool_bundles/r1/c2/manifest.json"}}}});
  answer("", {{"c4", "files", {{"action", "write"}, {"path_ref", "@session/tool_bundles/r1/c2/manifest.json"}, {"content", "{}"}}}});
  answer("Done");
  auto result = run(request_saying("read my notes and list the docs"));
  ASSERT_TRUE(result) << result.error();

  for (const char* call : {"c1", "c2"})
    EXPECT_TRUE(fs::exists(session_dir / "tool_bundles" / "r1" / call / "manifest.json")) << call;
  EXPECT_TRUE(fs::exists(session_dir / "tool_bundles" / "r1" / "c2" / "primary" / "result.json"));

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& [index, call] : {std::pair{1, "c1"}, {2, "c2"}}) {
    const std::string message = tool_message(requests[index].body, call);
    EXPECT_NE(message.find(fmt::format(R"("followup_bundle_manifest_ref":"@session/tool_bundles/r1/{}/manifest.json")", call)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(R"("recovery_entry_ref":"@session/tool_bundles/)"), std::string::npos) << message;
  }
  const Json stored = Json::parse(test::read_text(
      tools::artifact_folder(runtime::get_session_state(*manager.sessions, "s1").value(), tools::artifact_ref_for("r1", 2, "c2")) /
      "manifest.json"));
  EXPECT_EQ(stored["followup_bundle_manifest_ref"], "@session/tool_bundles/r1/c2/manifest.json") << stored.dump();

  EXPECT_NE(tool_message(requests[3].body, "c3").find("mcp_docs__list_docs"), std::string::npos)
      << "the manifest reads back through its reference";
  EXPECT_NE(tool_message(requests[4].body, "c4").find("SESSION_RECORD_READ_ONLY"), std::string::npos);

  // A result without a status of its own has none in its bundle; a failed call's says so.
  const fs::path read_bundle = session_dir / "tool_bundles" / "r1" / "c1";
  EXPECT_EQ(Json::parse(test::read_text(read_bundle / "manifest.json"))["status"], "complete");
  EXPECT_EQ(test::read_text(read_bundle / "summary.md").find("- status:"), std::string::npos)
      << test::read_text(read_bundle / "summary.md");
  const fs::path refused_bundle = session_dir / "tool_bundles" / "r1" / "c4";
  EXPECT_EQ(Json::parse(test::read_text(refused_bundle / "manifest.json"))["status"], "error");
  EXPECT_NE(test::read_text(refused_bundle / "summary.md").find("- status: error"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::chat
