// End-to-end: the MCP schema index of a headless app kept up to date in the
// background as servers are installed and changed over the bridge, against
// loopback MCP servers and a loopback embedding service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "infra/sqlite/sqlite_database.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/mcp_http_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using json = infra::Json;
using namespace std::chrono_literals;

// Installs, re-probes and disables servers, then reads the outcome from three places: the aliases
// in the index database, the refresh lines in app.log and the embedding requests the LLM double
// recorded. SetUp() prepares the embedding answers before it starts the app. The test is one
// sequence in which each step builds on the index the step before left behind, so it waits for
// each refresh before making the next change.
constexpr std::string_view refreshed_prefix = "[mcp-schema-index] refreshed ";

// Refreshes run in the background after a bridge call has answered, so a plain assertion would
// race them. The condition is tried every 20 ms for up to 60 s, and once more after the deadline.
bool index_settles(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The search moves on by one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The name is repeated in the description, so that no two tools share the same text.
json schema_tools_named(std::initializer_list<const char*> names) {
  json tools = json::array();
  for (const char* name : names)
    tools.push_back({{"name", name}, {"description", std::string("Handles ") + name},
                     {"inputSchema", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}}});
  return tools;
}

class McpSchemaIndexE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the app exists, so that its first refresh already finds a service that answers.
    llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 4});
    // Both service domains point at loopback doubles. The time scale cuts the app's scaled waits
    // to a thousandth, so 10 s would become 10 ms.
    std::map<std::string, std::string> env{{"OSTREL_REGION_US_CONNECT_DOMAIN", offline_connect.base_url()},
                                           {"OSTREL_DESKTOP_REGION", "us"},
                                           {"OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url()},
                                           {"LLM_API_KEY", "test-key"},
                                           {"LLM_EMBEDDING_MODEL", "embed-e2e"},
                                           {"OSTREL_LOG_PROFILE", "debug"},
                                           {"OSTREL_TEST_TIME_SCALE", "0.001"}};
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = env});
    client = connect(*app);
    ASSERT_TRUE(wait_for_mcp_startup_probes(home.user_data_root()));
  }
  std::string log() const { return read_text(home.user_data_root() / "app.log"); }
  void install(const std::string& name, McpHttpDouble& server) {
    auto answer = client->call("sidebar_install_mcp_server",
                               {{"request", {{"name", name}, {"transport", "streamable_http"}, {"url", server.url()}}}});
    ASSERT_TRUE(answer.ok) << name << ": " << answer.error;
  }
  // Opens a connection of its own on each call, while the app may be writing to the same database.
  // A database that cannot be opened yet gives an empty set, so the polling conditions simply try
  // again.
  std::set<std::string> indexed_aliases() const {
    std::set<std::string> aliases;
    auto db = infra::SqliteDatabase::open(home.user_data_root() / "mcp" / ".state" / "schema_index.sqlite3");
    if (!db) return aliases;
    // Lets a read wait up to 5 s for a lock held by the app instead of failing at once.
    db->set_busy_timeout(5s);
    // If the statement cannot be prepared, for instance because the table does not exist yet, the
    // loop is skipped and the set stays empty.
    auto rows = db->prepare("SELECT alias_name FROM schema_tools");
    while (rows.ok() && rows.step() == SQLITE_ROW) aliases.insert(std::string(rows.column_text(0).value_or("")));
    return aliases;
  }
  std::size_t embedding_requests() const { return llm.requests_to(LlmRoute::openai_embeddings).size(); }

  McpHttpDouble offline_connect;  // the built-in servers find nothing there and stay out of the index
  LlmDouble llm;
  TempHome home;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(McpSchemaIndexE2e, ServerChangesRefreshTheIndexAndEmbedOnlyWhatChanged) {
  McpHttpDouble alpha, beta, gamma;
  // An install may adopt the name a server reports for itself, so each double reports the name it
  // is installed under and the aliases below can be foretold.
  alpha.set_server_name("alpha");
  beta.set_server_name("beta");
  gamma.set_server_name("gamma");
  alpha.set_tools(schema_tools_named({"lookup", "search"}));
  beta.set_tools(schema_tools_named({"fetch"}));
  gamma.set_tools(schema_tools_named({"convert"}));
  // Each install refreshes in the background; waiting for each keeps an older
  // refresh from finishing after a newer one.
  install("alpha", alpha);
  ASSERT_TRUE(index_settles([&] { return indexed_aliases().size() == 2; })) << log();
  install("beta", beta);
  // An alias joins "mcp_", the server's name, two underscores and the tool's name.
  const std::set<std::string> expected{"mcp_alpha__lookup", "mcp_alpha__search", "mcp_beta__fetch"};
  // Three tools indexed but one embedded means that only beta's "fetch" was new and alpha's two
  // were not embedded again.
  ASSERT_TRUE(index_settles([&] {
    return indexed_aliases() == expected &&
           log().find("[mcp-schema-index] refreshed indexed_tools=3 embedded_tools=1 pruned_tools=0") != std::string::npos;
  })) << log();

  // Probing the servers again writes the list with the same tools: one more
  // refresh, nothing embedded.
  const auto lines = count_of(log(), refreshed_prefix);
  const auto requests = embedding_requests();
  auto refreshed = client->call("sidebar_refresh_mcp_servers");
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  ASSERT_TRUE(index_settles([&] { return count_of(log(), refreshed_prefix) > lines; })) << log();
  EXPECT_NE(log().find("[mcp-schema-index] refreshed indexed_tools=3 embedded_tools=0 pruned_tools=0"),
            std::string::npos);
  // The log line is the app's own account; the unchanged request count shows from the service's
  // side that nothing was embedded.
  EXPECT_EQ(embedding_requests(), requests);

  // Disabling a server prunes its tool.
  ASSERT_TRUE(client->call("sidebar_set_mcp_server_enabled", {{"name", "beta"}, {"enabled", false}}).ok);
  // Three tools less beta's one leave alpha's two.
  ASSERT_TRUE(index_settles([&] { return indexed_aliases().size() == 2; })) << log();
  EXPECT_TRUE(index_settles([&] {
    return log().find("[mcp-schema-index] refreshed indexed_tools=2 embedded_tools=0 pruned_tools=1") != std::string::npos;
  }));

  // A service that answers one vector short: the refresh is skipped with its reason.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 4, .fault = HashedEmbeddings::Fault::one_vector_short});
  // gamma brings one new tool, so one text is sent and an answer one vector short holds none: 0
  // vectors for 1 input. The install itself still succeeds, because the embedding is done apart
  // from it.
  install("gamma", gamma);
  EXPECT_TRUE(index_settles([&] {
    return log().find("[mcp-schema-index] refresh skipped: Embedding API returned 0 vectors for 1 inputs") !=
           std::string::npos;
  })) << log();
  // Still alpha's two tools: the skipped refresh neither added gamma's "convert" nor dropped what
  // was there.
  EXPECT_EQ(indexed_aliases().size(), 2u);
}

}  // namespace
}  // namespace ostrel::test
