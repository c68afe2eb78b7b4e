// The MCP schema index: a first refresh of 50 servers with 20 tools each
// (1,000 tools) and an unchanged second refresh, against a loopback embedding
// double that answers at once, beside a plain insert of 1,000 rows in one
// SQLite transaction; and the ranking of 40 servers over 500 indexed tools of
// 1,024 dimensions beside a plain in-memory cosine scan of the same vectors.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "infra/sqlite/sqlite_database.hpp"
#include "infra/text/semantic_match.hpp"
#include "mcp/mcp_visibility/mcp_schema_index.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

using namespace ostrel;

namespace {

std::vector<mcp::McpServerInfo> servers_of(std::size_t servers, std::size_t tools) {
  std::vector<mcp::McpServerInfo> out;
  for (std::size_t s = 0; s < servers; ++s) {
    mcp::McpServerInfo info{.name = "srv" + std::to_string(s), .source = "user"};
    for (std::size_t t = 0; t < tools; ++t)
      info.tools.push_back({.name = "tool" + std::to_string(t),
                            .alias = "mcp_srv" + std::to_string(s) + "__tool" + std::to_string(t),
                            .description = "Looks up compound records and clinical trial data, variant " + std::to_string(t),
                            .mcp_role = "execute"});
    info.tool_count = info.tools.size();
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<llm::ToolDefinition> definitions(const std::vector<mcp::McpServerInfo>& servers) {
  std::vector<llm::ToolDefinition> defs;
  for (const auto& s : servers)
    for (const auto& t : s.tools)
      defs.push_back({t.alias, t.description,
                      infra::Json::parse(R"({"type":"object","properties":{"query":{"type":"string","description":"What to look up"},"limit":{"type":"integer"}}})")});
  return defs;
}

llm::LlmService service_for(const test::LlmDouble& llm) {
  llm::LlmService service;
  service.embedding = llm::RoleConfig{"embed-bench", "sk", llm.base_url() + "/v1", true, llm::LlmProvider::OpenAi};
  return service;
}

void BM_FirstRefresh1000Tools(benchmark::State& state) {
  test::LlmDouble llm;
  llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 64});
  auto servers = servers_of(50, 20);
  auto defs = definitions(servers);
  auto service = service_for(llm);
  for (auto _ : state) {
    state.PauseTiming();
    test::TempHome home;
    state.ResumeTiming();
    auto done = mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
    if (!done || done->embedded_tools != 1000) state.SkipWithError("refresh failed");
  }
  state.counters["us_per_tool"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstRefresh1000Tools)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UnchangedRefresh1000Tools(benchmark::State& state) {
  test::TempHome home;
  test::LlmDouble llm;
  llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 64});
  auto servers = servers_of(50, 20);
  auto defs = definitions(servers);
  auto service = service_for(llm);
  (void)mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
  const auto requests = llm.requests().size();
  for (auto _ : state) {
    auto done = mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
    if (!done || done->embedded_tools != 0) state.SkipWithError("refresh embedded again");
  }
  if (llm.requests().size() != requests) state.SkipWithError("an unchanged refresh called the embedding service");
}
BENCHMARK(BM_UnchangedRefresh1000Tools)->Unit(benchmark::kMillisecond);

void BM_FloorPlainInsert1000Rows(benchmark::State& state) {
  std::string blob = infra::encode_vector_blob(std::vector<float>(64, 0.5f));
  for (auto _ : state) {
    state.PauseTiming();
    test::TempHome home;
    auto db = infra::SqliteDatabase::open(home.path() / "floor.sqlite3");
    (void)db->exec("CREATE TABLE t (alias TEXT PRIMARY KEY, text TEXT NOT NULL, embedding BLOB NOT NULL)");
    state.ResumeTiming();
    (void)db->exec("BEGIN");
    auto insert = db->prepare("INSERT INTO t(alias, text, embedding) VALUES(?1, ?2, ?3)");
    for (int i = 0; i < 1000; ++i) {
      std::string alias = "mcp_srv__tool" + std::to_string(i);
      insert.bind(1, std::string_view(alias));
      insert.bind(2, std::string_view("server: srv tool_alias: ... a short embedded text"));
      insert.bind_blob(3, blob);
      insert.step();
      insert.reset();
    }
    (void)db->exec("COMMIT");
  }
}
BENCHMARK(BM_FloorPlainInsert1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

// 40 servers of 12 or 13 tools: 500 indexed tools of 1,024 dimensions. The
// timed part is everything after the refresh and the query embedding, which
// the double answers at once; the refresh finds nothing to embed.
void BM_Rank40Servers500Tools(benchmark::State& state) {
  test::TempHome home;
  test::LlmDouble llm;
  llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 1024});
  auto servers = servers_of(40, 13);
  std::size_t dropped = 40 * 13 - 500;
  for (std::size_t i = 0; i < dropped; ++i) {
    servers[i].tools.pop_back();
    servers[i].tool_count = servers[i].tools.size();
  }
  auto defs = definitions(servers);
  auto service = service_for(llm);
  (void)mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
  for (auto _ : state) {
    auto ranked = mcp::rank_mcp_servers_for_query(service, servers, defs, "find clinical trial data for a compound", 3);
    if (!ranked || ranked->size() != 3) state.SkipWithError("ranking failed");
  }
}
BENCHMARK(BM_Rank40Servers500Tools)->Unit(benchmark::kMillisecond);

void BM_FloorCosineScan500x1024(benchmark::State& state) {
  std::vector<std::vector<float>> rows(500, std::vector<float>(1024));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t d = 0; d < 1024; ++d) rows[r][d] = static_cast<float>((r * 31 + d * 17) % 101) / 100.0f;
  std::vector<float> query(1024, 0.3f);
  for (auto _ : state) {
    float best = -2;
    for (const auto& row : rows) best = std::max(best, infra::cosine_similarity(query, row).value_or(0));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_FloorCosineScan500x1024)->Unit(benchmark::kMillisecond);

}  // namespace
