// Search replay bundles through a chat turn: the model calls a web search and
// a patent search of a stdio MCP server (the scripted double); each call
// leaves one bundle in the session's downloads folder and the tool result the
// model receives next names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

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

using test_support::tool_results_by_call;

// The bundle folders directly under `root` anywhere below `base`.
std::vector<fs::path> bundles_under(const fs::path& base, const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (!entry.is_directory() || !entry.path().parent_path().string().ends_with(root.string())) continue;
    if (fs::exists(entry.path() / "results.ndjson")) found.push_back(entry.path());
  }
  return found;
}

class SearchBundlesTurn : public test_support::TurnTest {
 protected:
  SearchBundlesTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }
};

TEST_F(SearchBundlesTurn, WebAndPatentSearchesEachLeaveABundleTheModelIsToldOf) {
  const auto node = test::node_program();
  if (!node) GTEST_SKIP() << "node is not installed";
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.5");  // node needs more than a scaled-down start-up limit
  auto servers = mcp::McpServerManager::create();
  ASSERT_TRUE(servers) << servers.error();
  auto installed = servers->install_server_with_app(
      {.name = "finder",
       .transport = mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command,
                                         .command = node->string(),
                                         .args = {test::mcp_double_script().string(), "search-rows"}}},
      {}, {});
  ASSERT_TRUE(installed) << installed.error();
  std::map<std::string, std::string> aliases;
  for (const auto& tool : installed->tools) aliases[tool.name] = tool.alias;
  ASSERT_TRUE(aliases.contains("web_search") && aliases.contains("patent_search"));

  answer("", {{"c1", aliases["web_search"], Json{{"query", "hinges"}}, R"({"query":"hinges"})"},
              {"c2", aliases["patent_search"], Json{{"query", "hinge"}, {"topk", 5}}, R"({"query":"hinge","topk":5})"}});
  answer("Two hinges found.");
  auto result = run(request_saying("find hinges on the web and in patents"));
  ASSERT_TRUE(result) << result.error();

  const fs::path sessions = home.user_data_root() / "sessions";
  const auto web = bundles_under(sessions, fs::path("downloads") / "web" / "search");
  const auto documents = bundles_under(sessions, fs::path("downloads") / "document-search");
  ASSERT_EQ(web.size(), 1u);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(web[0].filename().string().ends_with("Z_c1")) << web[0];
  EXPECT_TRUE(documents[0].filename().string().ends_with("Z_c2")) << documents[0];

  // The model's next request names each bundle's files (the result's
  // envelope lists them as output paths and path handles); the call's stored
  // result holds the four bundle keys the envelope was made from.
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto results = tool_results_by_call(requests[1].body);
  const auto lists = [](const Json& list, const std::string& text) {
    return list.is_array() && std::ranges::find(list, Json(text)) != list.end();
  };
  const std::pair<const char*, const fs::path*> calls[] = {{"c1", &web[0]}, {"c2", &documents[0]}};
  for (const auto& [call, bundle] : calls) {
    ASSERT_TRUE(results.contains(call)) << call;
    const Json& seen = results.at(call);
    for (const auto& file : {*bundle, *bundle / "results.ndjson", *bundle / "search_trace.json"})
      EXPECT_TRUE(lists(seen.value("output_paths", Json()), file.string())) << call << ": " << file;
    EXPECT_TRUE(lists(seen.value("path_handles", Json()), fmt::format("@tool:{}:result_files_bundle_dir", call)))
        << call;

    const fs::path stored = sessions / "s1" / "tool_results" / fmt::format("tr_r1_1_{}", call) / "wire_result.json";
    const Json wire = Json::parse(test::read_text(stored));
    EXPECT_EQ(wire.value("bundle_dir", ""), bundle->string()) << call << ": " << wire.dump().substr(0, 400);
    EXPECT_EQ(wire.value("result_files", Json()).value("results_ndjson", ""), (*bundle / "results.ndjson").string());
    EXPECT_EQ(wire.value("quick_access", Json()).value("search_trace_json", ""), (*bundle / "search_trace.json").string());
    EXPECT_EQ(wire.value("read_guide", Json()).size(), 3u) << call;
  }
  EXPECT_EQ(Json::parse(test::read_text(documents[0] / "search_trace.json"))["matched_total"], 12);
}

}  // namespace
}  // namespace ostrel::chat
