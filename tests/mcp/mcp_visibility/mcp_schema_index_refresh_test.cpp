// Refreshing the MCP schema index against a loopback embedding service: only
// new or changed tools are embedded, 16 texts a request; tools no longer
// indexed are pruned whoever refreshes; a failure keeps the work before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using test::HashedEmbeddings;
using test::LlmRoute;

// Gives each tool an alias and description of its own, so that changing one description changes
// the hash of one tool. The tool count is set from the list, since a server with a count of 0 is
// not indexed.
McpServerInfo user_server(const std::string& name, std::size_t tools) {
  McpServerInfo info{.name = name, .source = "user"};
  for (std::size_t i = 0; i < tools; ++i) {
    std::string tool = "t" + std::to_string(i);
    info.tools.push_back({.name = tool, .alias = "mcp_" + name + "__" + tool, .description = "does " + tool,
                          .mcp_role = "execute"});
  }
  info.tool_count = info.tools.size();
  return info;
}

// Takes alias and description from the listed tools and gives each an empty schema, so in these
// tests a hash moves only through the listed server data.
std::vector<llm::ToolDefinition> definitions(const std::vector<McpServerInfo>& servers) {
  std::vector<llm::ToolDefinition> defs;
  for (const auto& server : servers)
    for (const auto& tool : server.tools) defs.push_back({tool.alias, tool.description, Json::object()});
  return defs;
}

// Each test gets its own home folder, and with it its own index file, and its own loopback
// embedding service. The direct refresh uses the service member; the background refresh takes its
// settings from the environment and its servers from a file.
class McpSchemaIndexRefreshing : public ::testing::Test {
 protected:
  McpSchemaIndexRefreshing() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    service.embedding = llm::RoleConfig{"embed-1", "sk-embed", llm.base_url() + "/v1", true, llm::LlmProvider::OpenAi};
    // The standing answer for requests that no queued response serves: one vector of four numbers
    // for each text.
    llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 4});
  }
  // Builds the definitions from the same servers, so a tool leaves the index because its server or
  // listing went, not because its schema is missing.
  std::expected<McpSchemaIndexRefresh, std::string> refresh(const std::vector<McpServerInfo>& servers) {
    return refresh_mcp_schema_index_for_servers(service, servers, definitions(servers));
  }
  // The stored server list holds "docs" with two tools; the background
  // refresh reaches the loopback service through the environment.
  std::filesystem::path list_docs_server() {
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
    home.set_env("LLM_API_KEY", "test-key");
    const auto mcp = home.user_data_root() / "mcp";
    Json tools = Json::array();
    for (auto name : {"look", "find"})
      tools.push_back({{"alias_name", std::string("mcp_docs__") + name}, {"original_name", name},
                       {"description", "does it"}, {"input_schema", {{"type", "object"}}}, {"role", "execute"}});
    Json docs = {{"name", "docs"}, {"source", "user"}, {"enabled", true},
                 {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", "docs-server"}, {"args", Json::array()}}},
                 {"tool_snapshots", tools}};
    // The background refresh is given only the mcp folder, so this file has to be in place before
    // it runs.
    test::write_text(mcp / ".state" / "servers.json", Json{{"servers", {{"docs", docs}}}, {"updated_at", nullptr}}.dump());
    return mcp;
  }
  // Gives the number of texts in each embedding request, in order. Requests that were answered
  // with an error count as well, which lets the tests see repeated attempts.
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& request : llm.requests_to(LlmRoute::openai_embeddings))
      sizes.push_back(Json::parse(request.body)["input"].size());
    return sizes;
  }
  // Opens a connection of its own and counts the stored hashes, so it sees what a refresh left in
  // the file.
  std::size_t stored_rows() {
    auto index = open_index_connection();
    return load_existing_hashes(*index).value().size();
  }

  test::TempHome home;
  test::LlmDouble llm;
  llm::LlmService service;
};

// The three numbers are tools indexed, tools embedded and rows pruned.
TEST_F(McpSchemaIndexRefreshing, OnlyNewOrChangedToolsAreEmbeddedSixteenAtATime) {
  std::vector<McpServerInfo> servers{user_server("a", 10), user_server("b", 10)};
  EXPECT_EQ(refresh(servers).value(), (McpSchemaIndexRefresh{20, 20, 0}));
  // The 20 tools go out as 16 and 4, so a batch may hold tools of both servers.
  EXPECT_EQ(batch_sizes(), (std::vector<std::size_t>{16, 4}));
  for (const auto& request : llm.requests_to(LlmRoute::openai_embeddings))
    EXPECT_EQ(request.header("x-result-id"), "mcp_schema_index");

  EXPECT_EQ(refresh(servers).value(), (McpSchemaIndexRefresh{20, 0, 0}));
  // Still the two requests of the first refresh: unchanged hashes mean the service is not asked at
  // all.
  EXPECT_EQ(batch_sizes().size(), 2u);

  // One tool of a gets a new description and one of b disappears: 20 - 1 = 19 indexed, one
  // embedded, one pruned.
  servers[0].tools[3].description = "does it better";
  servers[1].tools.pop_back();
  // Kept in step with the shortened list by hand, as nothing else updates it.
  servers[1].tool_count = servers[1].tools.size();
  EXPECT_EQ(refresh(servers).value(), (McpSchemaIndexRefresh{19, 1, 1}));
  EXPECT_EQ(batch_sizes().back(), 1u);

  // A refresh given fewer servers removes the rows of all the others.
  EXPECT_EQ(refresh({servers[0]}).value(), (McpSchemaIndexRefresh{10, 0, 9}));
  // With no servers left, the ten rows of a go as well.
  EXPECT_EQ(refresh({}).value(), (McpSchemaIndexRefresh{0, 0, 10}));
  EXPECT_EQ(stored_rows(), 0u);
}

// Twenty tools make two batches, so the first can be stored before the second fails.
TEST_F(McpSchemaIndexRefreshing, AFailureKeepsTheToolsWrittenBeforeIt) {
  std::vector<McpServerInfo> servers{user_server("a", 20)};
  // A queued response is used before the standing answer. This one serves the first batch, so it
  // must hold exactly 16 vectors, and their length fixes the index's dimension at 2.
  llm.enqueue(LlmRoute::openai_embeddings, test::json_response([] {
                Json data = Json::array();
                for (int i = 0; i < 16; ++i) data.push_back({{"index", i}, {"embedding", {1.0, 0.0}}});
                return Json{{"data", data}}.dump();
              }()));
  // Meets the second batch, the remaining 4 tools, with only 3 vectors. None of the four may be
  // stored, since it would be unclear which vector belongs to which tool.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 2, .fault = HashedEmbeddings::Fault::one_vector_short});
  auto failed = refresh(servers);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Embedding API returned 3 vectors for 4 inputs");
  EXPECT_EQ(stored_rows(), 16u);

  // Only the four tools not yet stored are asked for again, and they fail once more without
  // touching the 16 rows.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 2, .fault = HashedEmbeddings::Fault::empty_vector});
  EXPECT_EQ(refresh(servers).error(), "Embedding API returned an empty vector for MCP schema indexing");
  // The rows already stored have dimension 2, so longer vectors are refused instead of being mixed
  // in.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 3});
  EXPECT_EQ(refresh(servers).error(),
            "MCP schema index was built with embedding dimension 2 but current schema vector has dimension 3. Rebuild "
            "MCP schema index.");
  EXPECT_EQ(stored_rows(), 16u);

  // Another model empties the index, so every tool is embedded again.
  service.embedding.model = "embed-2";
  // Clearing for the new model also forgets dimension 2, so the vectors of three numbers now fit.
  // The cleared rows do not count as pruned.
  EXPECT_EQ(refresh(servers).value(), (McpSchemaIndexRefresh{20, 20, 0}));
}

TEST_F(McpSchemaIndexRefreshing, TheBackgroundRefreshReadsTheServerListAndReportsOneLine) {
  const auto mcp = list_docs_server();
  EXPECT_EQ(run_current_mcp_schema_index_refresh(mcp),
            "[mcp-schema-index] refreshed indexed_tools=2 embedded_tools=2 pruned_tools=0")
      << "embedded " << batch_sizes().size();

  // Another model must embed again, and the service refuses: the line names why, cut to 180 characters.
  home.set_env("LLM_EMBEDDING_MODEL", "embed-other");
  // The refusal matters only because the model changed: with the same model both tools would be up
  // to date and no request would be sent.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.fault = HashedEmbeddings::Fault::error_status});
  auto skipped = run_current_mcp_schema_index_refresh(mcp);
  EXPECT_TRUE(skipped.starts_with("[mcp-schema-index] refresh skipped: ")) << skipped;
  EXPECT_NE(skipped.find("400"), std::string::npos) << skipped;
  // Size counts bytes. The bound is the fixed beginning plus 180, with 14 more allowed.
  EXPECT_LE(skipped.size(), std::string_view("[mcp-schema-index] refresh skipped: ").size() + 180 + 14);
}

// Nobody waits for a background refresh: a busy embedding service is asked
// again on the embedding schedule, unlike the refresh a turn's ranking runs.
TEST_F(McpSchemaIndexRefreshing, TheBackgroundRefreshAsksABusyServiceAgain) {
  const auto mcp = list_docs_server();
  // Two refusals are queued; the third attempt falls through to the standing answer and succeeds.
  for (int i = 0; i < 2; ++i) llm.enqueue(LlmRoute::openai_embeddings, test::error_response(503, "loading model"));
  EXPECT_EQ(run_current_mcp_schema_index_refresh(mcp),
            "[mcp-schema-index] refreshed indexed_tools=2 embedded_tools=2 pruned_tools=0");
  // The same batch of two texts was sent three times.
  EXPECT_EQ(batch_sizes(), (std::vector<std::size_t>{2, 2, 2}));
}

// Two refreshes overlap here. The later one must wait for the earlier one to store its rows, or it
// would embed the same tools a second time.
TEST_F(McpSchemaIndexRefreshing, BackgroundRefreshesTakeTurnsAndTheLaterOneListsTheServersAnew) {
  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
  home.set_env("LLM_API_KEY", "test-key");
  const auto mcp = home.user_data_root() / "mcp";
  auto server = [](std::string name, std::vector<std::string> tool_names) {
    Json tools = Json::array();
    for (const auto& tool : tool_names)
      tools.push_back({{"alias_name", "mcp_" + name + "__" + tool}, {"original_name", tool}, {"description", "does it"},
                       {"input_schema", {{"type", "object"}}}, {"role", "execute"}});
    return Json{{"name", name}, {"source", "user"}, {"enabled", true},
                {"transport", {{"kind", "stdio"}, {"launcher", "command"}, {"command", name + "-server"}, {"args", Json::array()}}},
                {"tool_snapshots", tools}};
  };
  // Replaces the whole server list file, which is how an installed server becomes visible to the
  // next refresh.
  auto write_servers = [&](Json servers) {
    test::write_text(mcp / ".state" / "servers.json", Json{{"servers", servers}, {"updated_at", nullptr}}.dump());
  };
  write_servers({{"docs", server("docs", {"look", "find"})}});

  // The first refresh's embeddings hang until released; meanwhile a server is installed.
  Json vectors = Json::array();
  // Four numbers, as in the standing answer that serves the later refresh; another length would
  // make that refresh fail on the dimension.
  for (int i = 0; i < 2; ++i) vectors.push_back({{"object", "embedding"}, {"index", i}, {"embedding", {0.5, 0.5, 0.5, 0.5}}});
  test::ScriptedResponse held = test::json_response(Json{{"object", "list"}, {"data", vectors}, {"model", "embed"}}.dump());
  held.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_embeddings, held);
  std::string first;
  std::jthread earlier([&] { first = run_current_mcp_schema_index_refresh(mcp); });
  // Once the request has arrived, the first refresh has already read the list with two tools.
  // Rewriting the list sooner could let it see all three.
  ASSERT_TRUE(llm.wait_for_requests_to(LlmRoute::openai_embeddings, 1));
  write_servers({{"docs", server("docs", {"look", "find"})}, {"more", server("more", {"fetch"})}});
  std::string second;
  std::jthread later([&] { second = run_current_mcp_schema_index_refresh(mcp); });
  // Here the expected result is a timeout: no second request within 300 ms while the first is
  // held.
  EXPECT_FALSE(llm.wait_for_requests_to(LlmRoute::openai_embeddings, 2, std::chrono::milliseconds(300)))
      << "the later refresh waits for its turn";

  llm.release_stalls();
  // Both threads write their result into a local string, so both must be joined before the strings
  // are read.
  earlier.join();
  later.join();
  EXPECT_EQ(first, "[mcp-schema-index] refreshed indexed_tools=2 embedded_tools=2 pruned_tools=0");
  // All three tools are listed, but only fetch needs a vector: the later refresh compared hashes
  // after the first one had stored look and find.
  EXPECT_EQ(second, "[mcp-schema-index] refreshed indexed_tools=3 embedded_tools=1 pruned_tools=0");
  EXPECT_EQ(stored_rows(), 3u);
}

}  // namespace
}  // namespace ostrel::mcp
