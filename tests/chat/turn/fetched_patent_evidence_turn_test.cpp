// A patent found by a search, fetched through an MCP fetch tool whose rows
// name no source, and then read with the files tool: the fetched document is
// the same patent as the search result (one source, typed patent), and the
// read passage is cited with the address the search reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class FetchedPatentEvidenceTurn : public test_support::TurnTest {
 protected:
  FetchedPatentEvidenceTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  // The aliases of the tools of a stdio double started in `mode`.
  std::map<std::string, std::string> install_double(mcp::McpServerManager& servers, const std::string& name,
                                                    const std::string& mode) {
    auto installed = servers.install_server_with_app(
        {.name = name,
         .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                           .command = test::node_program()->string(),
                                           .args = {test::mcp_double_script().string(), mode}}},
        {}, {});
    EXPECT_TRUE(installed) << installed.error();
    std::map<std::string, std::string> aliases;
    if (installed)
      for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
    return aliases;
  }

  // The citation units of the call `call` of step `step`.
  static Json units_of(const fs::path& session_dir, int step, const std::string& call) {
    const fs::path file = session_dir / "tool_results" / ("tr_r1_" + std::to_string(step) + "_" + call) / "citation_units.json";
    return fs::exists(file) ? Json::parse(test::read_text(file)) : Json::array();
  }
};

TEST_F(FetchedPatentEvidenceTurn, TheFetchedDocumentIsThePatentFoundAndItsPassageCitesTheSearchAddress) {
  if (!test::node_program()) GTEST_SKIP() << "node is not installed";
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
  auto servers = mcp::McpServerManager::create();
  ASSERT_TRUE(servers) << servers.error();
  auto finder = install_double(*servers, "finder", "search-rows");
  auto fetcher = install_double(*servers, "patents", "fetch-unsourced-rows");
  ASSERT_TRUE(finder.contains("patent_search") && fetcher.contains("patent_fetch"));

  const fs::path session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  answer("", {{"c1", finder["patent_search"], Json{{"query", "hinge"}}, R"({"query":"hinge"})"}});
  const Json fetch{{"keys", {"US1234567B2"}}, {"key_type", "pn"}};
  answer("", {{"c2", fetcher["patent_fetch"], fetch, fetch.dump()}});
  const Json read{{"action", "cat"}, {"path_ref", "@session/downloads/document-fetch/US1234567B2.md"}};
  answer("", {{"c3", "files", read, read.dump()}});
  answer("The patent claims a hinge [S1].");
  auto result = run(request_saying("find a hinge patent, fetch it and read its claims"));
  ASSERT_TRUE(result) << result.error();

  const Json found = units_of(session_dir, 1, "c1");
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["source_id"], "pn:US1234567B2");

  const Json fetched = units_of(session_dir, 2, "c2");
  ASSERT_EQ(fetched.size(), 1u) << fetched.dump();
  EXPECT_EQ(fetched[0]["source_type"], "patent");
  EXPECT_EQ(fetched[0]["source_id"], "pn:US1234567B2");

  // The read passage takes its address from the search's bundle under downloads/document-search.
  const Json passage = units_of(session_dir, 3, "c3");
  ASSERT_EQ(passage.size(), 1u) << passage.dump();
  EXPECT_EQ(passage[0]["source_type"], "patent");
  EXPECT_EQ(passage[0]["canonical_url"], "https://p.example.test/1");

  // The answer's sources hold the patent once.
  const fs::path cards = session_dir / "source_index" / "r1" / "evidence_cards.jsonl";
  ASSERT_TRUE(fs::exists(cards));
  const std::string numbered = test::read_text(cards);
  EXPECT_NE(numbered.find("\"id\":\"S1\""), std::string::npos) << numbered;
  EXPECT_EQ(numbered.find("\"id\":\"S2\""), std::string::npos) << numbered;
}

}  // namespace
}  // namespace ostrel::chat
