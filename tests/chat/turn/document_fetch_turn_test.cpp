// A patent fetch through a chat turn: the model calls the fetch tool of a
// stdio MCP server (the scripted double); the documents land in the session's
// downloads, the model reads the materialised summary instead of the raw
// markdown, and the figures' image references are saved with the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The tool result the model was sent for `call_id`, as JSON.
Json tool_result_sent(const std::string& body, const std::string& call_id) {
  const Json request = Json::parse(body);
  for (const Json& message : request["messages"])
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
      return Json::parse(message["content"].get<std::string>());
  return nullptr;
}

class DocumentFetchTurn : public test_support::TurnTest {
 protected:
  DocumentFetchTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }
};

TEST_F(DocumentFetchTurn, FetchedPatentsLandInTheSessionAndTheirFiguresAreSaved) {
  const auto node = test::node_program();
  if (!node) GTEST_SKIP() << "node is not installed";
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");
  auto servers = mcp::McpServerManager::create();
  ASSERT_TRUE(servers) << servers.error();
  auto installed = servers->install_server_with_app(
      {.name = "patents",
       .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                         .command = node->string(),
                                         .args = {test::mcp_double_script().string(), "fetch-rows"}}},
      {}, {});
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(installed->tools.size(), 1u);
  const std::string alias = installed->tools[0].alias;

  const Json input{{"keys", {"US1234567B2", "EP7654321A1"}}, {"key_type", "pn"}, {"include_images", true}};
  answer("", {{"c1", alias, input, input.dump()}});
  answer("Two patents fetched.");
  auto result = run(request_saying("fetch US1234567B2 and EP7654321A1 with figures"));
  ASSERT_TRUE(result) << result.error();

  const fs::path session_dir = home.user_data_root() / "sessions" / "s1";
  const fs::path fetched = session_dir / "downloads" / "document-fetch";
  EXPECT_EQ(test::read_text(fetched / "US1234567B2.md"), "# A hinge\n\n## Claims\n1. A hinge.\n");
  EXPECT_TRUE(fs::exists(fetched / "US1234567B2.meta.json"));
  EXPECT_TRUE(fs::exists(fetched / "EP7654321A1.md"));
  const Json manifest = Json::parse(test::read_text(fetched / "index.json"));
  EXPECT_EQ(manifest["items"].size(), 2u);

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json seen = tool_result_sent(requests[1].body, "c1");
  ASSERT_TRUE(seen.is_object()) << requests.size();
  // The model reads an envelope made from the summary: the session files as
  // output paths and the figures as image artifacts, no markdown.
  const std::string sent = seen.dump();
  for (const auto& file : {fetched / "US1234567B2.md", fetched / "EP7654321A1.md", fetched / "index.json"})
    EXPECT_TRUE(sent.contains(file.string())) << file;
  EXPECT_TRUE(sent.contains("@image:us1234567b2_2"));
  EXPECT_FALSE(sent.contains("1. A hinge.")) << "the markdown stays out of the model's context";

  // The call's stored result is the summary itself.
  const Json wire = Json::parse(test::read_text(session_dir / "tool_results" / "tr_r1_1_c1" / "wire_result.json"));
  EXPECT_EQ(wire.value("manifest_path", ""), (fetched / "index.json").string()) << wire.dump().substr(0, 2000);
  EXPECT_EQ(wire.value("fetched_count", 0), 2);
  EXPECT_EQ(wire.value("image_request_state", ""), "partial");
  ASSERT_EQ(wire["results"].size(), 2u);
  EXPECT_EQ(wire["results"][0]["image_refs"], Json({"@image:us1234567b2_1", "@image:us1234567b2_2"}));
  EXPECT_EQ(wire["results"][0]["session_file_path"], (fetched / "US1234567B2.md").string());

  // Each fetched patent is a citation unit pointing at its saved document.
  const Json units =
      Json::parse(test::read_text(session_dir / "tool_results" / "tr_r1_1_c1" / "citation_units.json"));
  ASSERT_EQ(units.size(), 2u) << units.dump();
  EXPECT_EQ(units[0]["source_id"], "pn:US1234567B2");
  EXPECT_EQ(units[0]["canonical_url_or_path"], (fetched / "US1234567B2.md").string());
  EXPECT_EQ(units[0]["unit_kind"], "fetch_record");
  EXPECT_EQ(units[0]["citation_ready"], true);
  EXPECT_EQ(units[1]["source_id"], "pn:EP7654321A1");

  const Json runtime_state = Json::parse(test::read_text(session_dir / "session.runtime.json"));
  const std::string saved = runtime_state.dump();
  for (const auto& ref : {"@image:us1234567b2_1", "@image:us1234567b2_2"})
    EXPECT_TRUE(saved.contains(ref)) << ref << " missing from " << saved.substr(0, 1500);
}

}  // namespace
}  // namespace ostrel::chat
