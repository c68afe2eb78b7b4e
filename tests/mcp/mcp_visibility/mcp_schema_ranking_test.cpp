// The query text and its domain vocabulary, the lexical scores, and the
// ranking of servers over the schema index with fixed vectors from a loopback
// embedding service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "mcp/mcp_visibility/mcp_schema_index.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using test::LlmRoute;

// Counts the words after "domain: ", whose length is the 8 added below, as spaces plus one. It
// relies on the domain part being the last of the query text; a text without one gives 0.
std::size_t domain_terms(const std::string& text) {
  auto at = text.find("domain: ");
  if (at == std::string::npos) return 0;
  std::size_t count = 1;
  for (auto i = at + 8; i < text.size(); ++i) count += text[i] == ' ';
  return count;
}

// The query text is the request, then its signal tokens, then vocabulary for the field the request
// seems to be about. The last part is there only when a token or substring points to such a field.
TEST(McpSchemaQueryText, RequestsGetTheirSignalsAndDomainVocabulary) {
  // A blank request gives an empty text and not bare labels.
  EXPECT_EQ(build_schema_query_text("   "), "");
  EXPECT_EQ(build_schema_query_text("quarterly revenue"), "quarterly revenue signals: quarterly revenue");
  EXPECT_EQ(build_schema_query_text("smiles"),
            "smiles signals: smiles domain: life science biomedical biopharma pharmaceutical therapeutic small "
            "molecule compound chemical molecular structure smiles admet scaffold");
  EXPECT_EQ(domain_terms(build_schema_query_text("smiles")), 15u);
  auto glp = build_schema_query_text("glp");
  // For glp the list is longer than for smiles, 21 words against 15, and it includes biology
  // terms.
  EXPECT_EQ(domain_terms(glp), 21u);
  EXPECT_NE(glp.find("pharmacology biology modality"), std::string::npos) << glp;
  // "biopharma" is found by the substring "pharma"; "trial" only as a token.
  EXPECT_NE(build_schema_query_text("biopharma news").find("domain: life science"), std::string::npos);
  EXPECT_NE(build_schema_query_text("trial").find("pharmacology"), std::string::npos);
  // The plural is another token, and trial is not looked for inside words, so no vocabulary is
  // added.
  EXPECT_EQ(build_schema_query_text("trials").find("domain:"), std::string::npos);
  EXPECT_NE(build_schema_query_text("找小分子药").find("small molecule compound"), std::string::npos);

  // More than 12 tokens: Han ones first, longest first, then bytes.
  auto many = build_schema_query_text("aa bb cc dd ee ff gg hh ii jj kk ll mmmm 蛋白质");
  auto signals = many.substr(many.find("signals: "));
  // There are 14 tokens and 12 are kept. The Han token and the four-letter one come first, the
  // two-letter ones follow in byte order, and kk and ll fall off the end.
  EXPECT_EQ(signals.substr(0, signals.find(" domain:")), "signals: 蛋白质 mmmm aa bb cc dd ee ff gg hh ii jj");
}

TEST(McpSchemaScores, OverlapAndDomainAffinity) {
  auto q = infra::signal_token_set("alpha beta", true);
  // With no tokens on either side the score is 0, so there is no division by an empty set.
  EXPECT_EQ(token_overlap_score({}, "alpha"), 0.0f);
  EXPECT_EQ(token_overlap_score(q, "..."), 0.0f);
  // The score is the share of the query's tokens found in the text: one of two here. Further words
  // in the text do not lower it, as the next check shows. The values 0, 0.5 and 1 are exact in a
  // float, so plain equality works.
  EXPECT_EQ(token_overlap_score(q, "beta gamma"), 0.5f);
  EXPECT_EQ(token_overlap_score(q, "alpha and beta"), 1.0f);

  struct Case {
    std::string query, server, text;
    float expected;
  };
  // Affinity compares fields, not words: "molecule protein" and "compound and antibody" share no
  // word and still score. Both sides must point to the field, so revenue against protein tools
  // gives 0, and so does protein against a documentation server.
  const std::vector<Case> cases{
      {"drug molecule", "chem", "compound tools for drug discovery", 0.24f},
      {"molecule protein", "lab", "compound and antibody", 0.22f},
      {"target", "bio", "target finder", 0.24f},  // pharma and biology both
      {"revenue", "bio", "protein tools", 0.0f},
      {"protein", "docs", "search the docs", 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(schema_domain_affinity_score(infra::signal_token_set(c.query, true), c.server, c.text), c.expected)
        << c.query;
}

// The tools have no description, so a query such as zzz meets nothing in their text. Keep to at
// most ten tools: op10 would sort before op2, and the vectors are handed out in alias order.
McpServerInfo ranked_server(const std::string& name, std::size_t tools) {
  McpServerInfo info{.name = name, .source = "user"};
  for (std::size_t i = 0; i < tools; ++i) {
    std::string tool = "op" + std::to_string(i);
    info.tools.push_back({.name = tool, .alias = "mcp_" + name + "__" + tool, .mcp_role = "execute"});
  }
  info.tool_count = info.tools.size();
  return info;
}

// Tests fill the servers member first, then queue the vectors, then rank. No standing answer is
// set, so each embedding request needs a queued response.
class McpSchemaRanking : public ::testing::Test {
 protected:
  McpSchemaRanking() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    service.embedding = llm::RoleConfig{"embed-1", "sk-embed", llm.base_url() + "/v1", true, llm::LlmProvider::OpenAi};
  }
  // Reads the current servers, so a changed alias reaches the definitions too, provided it is
  // changed before ranking.
  std::vector<llm::ToolDefinition> defs() const {
    std::vector<llm::ToolDefinition> out;
    for (const auto& s : servers)
      for (const auto& t : s.tools) out.push_back({t.alias, "", Json::object()});
    return out;
  }
  // One vector per tool in alias order, then the query's.
  void answer(const std::vector<std::vector<float>>& tools, const std::vector<float>& query) {
    auto body = [](const std::vector<std::vector<float>>& vectors) {
      Json data = Json::array();
      for (std::size_t i = 0; i < vectors.size(); ++i) data.push_back({{"index", i}, {"embedding", vectors[i]}});
      return test::json_response(Json{{"data", data}}.dump());
    };
    // An empty list means the index is already up to date and only the query will be embedded. The
    // tool vectors go into a single response, so a test can index at most 16 tools at once, the
    // size of one request.
    if (!tools.empty()) llm.enqueue(LlmRoute::openai_embeddings, body(tools));
    llm.enqueue(LlmRoute::openai_embeddings, body({query}));
  }
  std::vector<std::pair<std::string, float>> rank(std::string_view query, std::size_t limit = 3) {
    auto ranked = rank_mcp_servers_for_query(service, servers, defs(), query, limit);
    EXPECT_TRUE(ranked.has_value()) << ranked.error();
    std::vector<std::pair<std::string, float>> out;
    // After a failure the list is empty, so the test goes on to its own checks instead of
    // throwing.
    for (const auto& m : ranked.value_or(std::vector<McpSchemaServerMatch>{})) out.emplace_back(m.server, m.score);
    return out;
  }

  test::TempHome home;
  test::LlmDouble llm;
  llm::LlmService service;
  std::vector<McpServerInfo> servers;
};

// A server scores as its best tool plus 0.01 for each of its tools, up to 0.05. The query zzz
// shares no word with the tools, which leaves the cosine and this bonus.
TEST_F(McpSchemaRanking, BestToolPlusCountBonusTiesByNameAndTheCut) {
  // a: 2 tools, b: 7 tools, c, d, e: 1 each.
  servers = {ranked_server("a", 2), ranked_server("b", 7), ranked_server("c", 1), ranked_server("d", 1), ranked_server("e", 1)};
  std::vector<std::vector<float>> vectors;
  vectors.push_back({1, 0});  // a op0: cosine 1
  vectors.push_back({0, 1});  // a op1: 0
  for (int i = 0; i < 7; ++i) vectors.push_back({0, 1});  // b: 0
  vectors.push_back({0, 1});  // c
  vectors.push_back({0, 0});  // d: a zero vector scores 0, no error
  vectors.push_back({0, 1});  // e
  // Twelve vectors, in the order a, b, c, d, e, and then the query's, which points the same way as
  // a's first tool.
  answer(vectors, {1, 0});
  auto ranked = rank("zzz", 3);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].first, "a");
  // The cosine of 1 plus 0.02 for two tools; the second tool's 0 does not pull the score down.
  EXPECT_FLOAT_EQ(ranked[0].second, 1.02f);
  EXPECT_EQ(ranked[1].first, "b");
  // Seven tools would make 0.07, but the bonus stops at 0.05.
  EXPECT_FLOAT_EQ(ranked[1].second, 0.05f);
  EXPECT_EQ(ranked[2].first, "c");  // c, d, e tie at 0.01: by name
  EXPECT_FLOAT_EQ(ranked[2].second, 0.01f);

  EXPECT_TRUE(rank_mcp_servers_for_query(service, servers, defs(), "zzz", 0).value().empty());
  EXPECT_TRUE(rank_mcp_servers_for_query(service, {}, defs(), "zzz", 3).value().empty());
  // One request for the tools and one for the query. The calls with a limit of 0 or without
  // servers return before asking the service.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 2u);
}

TEST_F(McpSchemaRanking, TheAliasBonusNeedsTheWholeQueryText) {
  servers = {ranked_server("a", 1)};
  // The alias holds the complete query text built for smiles, with its signals and domain parts;
  // the bare word smiles would not be enough.
  servers[0].tools[0].alias = "mcp_a__x smiles signals: smiles domain: life science biomedical biopharma "
                              "pharmaceutical therapeutic small molecule compound chemical molecular structure smiles "
                              "admet scaffold";
  answer({{0, 1}}, {1, 0});
  auto ranked = rank("smiles");
  ASSERT_EQ(ranked.size(), 1u);
  // cosine 0, overlap 0.08 * (query tokens found in the text), no domain (the text names smiles: chemical 0.12), alias 0.03.
  EXPECT_GT(ranked[0].second, 0.03f + 0.12f + 0.01f);
}

TEST_F(McpSchemaRanking, FailuresAreTextsAndRowsOfOtherServersGiveTheFallback) {
  servers = {ranked_server("a", 1), ranked_server("b", 1)};
  // The tools are stored with two numbers each, and the query then comes back with three.
  answer({{1, 0}, {0, 1}}, {1, 0, 0});
  auto mismatch = rank_mcp_servers_for_query(service, servers, defs(), "zzz", 3);
  EXPECT_EQ(mismatch.error(), "MCP schema index was built with embedding dimension 2 but current query vector has dimension 3");

  // A stored blob that is no whole number of floats.
  {
    // The inner block closes this connection before the next ranking opens the file.
    auto index = open_index_connection();
    // Five bytes are one float and one byte too many. The schema hash is untouched, so the refresh
    // takes the row as current and does not replace it.
    ASSERT_TRUE(index->db.exec("UPDATE schema_tools SET embedding = x'0000803F00' WHERE server_name = 'b'").has_value());
  }
  answer({}, {1, 0});
  EXPECT_EQ(rank_mcp_servers_for_query(service, servers, defs(), "zzz", 3).error(),
            "MCP schema index contains embeddings that do not match the active embedding dimension 2. Rebuild MCP "
            "schema index.");

  // The damaged row is still stored, yet the empty query vector is what gets reported, so it is
  // checked before the rows are read.
  llm.enqueue(LlmRoute::openai_embeddings, test::json_response(R"({"data":[{"index":0,"embedding":[]}]})"));
  EXPECT_EQ(rank_mcp_servers_for_query(service, servers, defs(), "zzz", 3).error(),
            "Embedding API returned an empty query vector for MCP schema ranking");

  // No indexed tool among the asked servers (they have no definitions): the fallback, every server listed.
  answer({}, {1, 0});
  std::vector<McpServerInfo> others{ranked_server("x", 1), ranked_server("y", 0)};
  auto fallback = rank_mcp_servers_for_query(service, others, {}, "zzz", 3).value();
  // The server y has no tools and is listed all the same, so the fallback hides no server from the
  // caller.
  ASSERT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback[0].server, "x");
  EXPECT_EQ(fallback[0].score, 0.0f);
}

// The fallback ranks from the listed tools and definitions alone, with no index and no embedding
// service.
TEST(McpSchemaFallback, OverlapPlusBonusTheBonusAloneOrTheBlankScore) {
  auto chem = ranked_server("chem", 1);
  // The Chinese word for compound. It shares no token with the query molecule, so only the domain
  // bonus can lift this server.
  chem.tools[0].description = "化合物";
  auto docs = ranked_server("docs", 1);
  docs.tools[0].description = "search the docs";
  auto empty = ranked_server("empty", 0);
  std::vector<llm::ToolDefinition> defs{{chem.tools[0].alias, "", Json::object()}, {docs.tools[0].alias, "", Json::object()}};
  auto names = [](const std::vector<McpSchemaServerMatch>& ranked) {
    std::vector<std::string> out;
    for (const auto& m : ranked) out.push_back(m.server);
    return out;
  };
  auto by_molecule = fallback_rank_mcp_servers_by_query({docs, empty, chem}, defs, "molecule", 5);
  // The servers docs and empty tie at 0 and are ordered by name, not in the order they were
  // passed.
  EXPECT_EQ(names(by_molecule), (std::vector<std::string>{"chem", "docs", "empty"}));
  EXPECT_FLOAT_EQ(by_molecule[0].score, 0.12f);  // no shared token: the bonus alone
  EXPECT_EQ(by_molecule[1].score, 0.0f);
  auto by_docs = fallback_rank_mcp_servers_by_query({docs, chem}, defs, "docs", 5);
  EXPECT_EQ(by_docs[0].server, "docs");
  EXPECT_GT(by_docs[0].score, 0.0f);
  // With a blank query there is nothing to compare: a server with a tool gets 0.01 and one without
  // gets 0, so empty comes last although it was passed first.
  auto blank = fallback_rank_mcp_servers_by_query({empty, docs, chem}, defs, " ", 5);
  EXPECT_EQ(names(blank), (std::vector<std::string>{"chem", "docs", "empty"}));
  EXPECT_FLOAT_EQ(blank[0].score, 0.01f);
  EXPECT_EQ(blank[2].score, 0.0f);
  EXPECT_TRUE(fallback_rank_mcp_servers_by_query({docs}, defs, "x", 0).empty());
}

}  // namespace
}  // namespace ostrel::mcp
