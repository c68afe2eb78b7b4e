// The MCP schema index: a first refresh of 50 servers with 20 tools each
// (1,000 tools) and an unchanged second refresh, against a loopback embedding
// double that answers at once, beside a plain insert of 1,000 rows in one
// SQLite transaction; and the ranking of 40 servers over 500 indexed tools of
// 1,024 dimensions beside a plain in-memory cosine scan of as many vectors,
// with the ranking's parts (row read, blob decoding, cosine, row tokens) alone.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "infra/sqlite/sqlite_database.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/semantic_match.hpp"
#include "mcp/mcp_visibility/mcp_schema_index.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

using namespace ostrel;

namespace {

// Tool names repeat from server to server, so the alias carries the server number to stay unique:
// servers_of(50, 20) ends with mcp_srv49__tool19 and gives 1,000 different aliases.
std::vector<mcp::McpServerInfo> servers_of(std::size_t servers, std::size_t tools) {
  std::vector<mcp::McpServerInfo> out;
  for (std::size_t s = 0; s < servers; ++s) {
    mcp::McpServerInfo info{.name = "srv" + std::to_string(s), .source = "user"};
    for (std::size_t t = 0; t < tools; ++t)
      info.tools.push_back({.name = "tool" + std::to_string(t),
                            .alias = "mcp_srv" + std::to_string(s) + "__tool" + std::to_string(t),
                            .description = "Looks up compound records and clinical trial data, variant " + std::to_string(t),
                            .mcp_role = "execute"});
    // Set from the list just built. A caller that shortens the list afterwards has to set the
    // count again, as RankingFixture does.
    info.tool_count = info.tools.size();
    out.push_back(std::move(info));
  }
  return out;
}

// Gives one definition per tool, in the order of the servers and their tools, named by the alias
// and not by the tool's own name, which is not unique. The schema is the same for all of them, so
// tools differ only in alias and description.
std::vector<llm::ToolDefinition> definitions(const std::vector<mcp::McpServerInfo>& servers) {
  std::vector<llm::ToolDefinition> defs;
  for (const auto& s : servers)
    for (const auto& t : s.tools)
      defs.push_back({t.alias, t.description,
                      infra::Json::parse(R"({"type":"object","properties":{"query":{"type":"string","description":"What to look up"},"limit":{"type":"integer"}}})")});
  return defs;
}

// Points the embedding role at the double's own address, so the double must outlive each use of
// the service. The model name here is the one the ranking benchmark passes again.
llm::LlmService service_for(const test::LlmDouble& llm) {
  llm::LlmService service;
  service.embedding = llm::RoleConfig{"embed-bench", "sk", llm.base_url() + "/v1", true, llm::LlmProvider::OpenAi};
  return service;
}

void BM_FirstRefresh1000Tools(benchmark::State& state) {
  test::LlmDouble llm;
  // The 64 dimensions match the blobs of the two insert floors below, so the refresh and its
  // floors store vectors of the same length.
  llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 64});
  auto servers = servers_of(50, 20);
  auto defs = definitions(servers);
  auto service = service_for(llm);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs an empty home: with the index of the iteration before, the refresh
    // would find its tools unchanged and embed none of them.
    test::TempHome home;
    state.ResumeTiming();
    auto done = mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
    // All 50 x 20 tools must have been embedded, otherwise the time would stand for a smaller job
    // than the counter below divides by.
    if (!done || done->embedded_tools != 1000) state.SkipWithError("refresh failed");
  }
  // The rate is 1000 x iterations / time, and the inversion turns it into time per tool, in
  // seconds. An iteration measured at 300 ms gives 0.0003, which the console prints as 300u.
  state.counters["us_per_tool"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstRefresh1000Tools)->Unit(benchmark::kMillisecond)->Iterations(5);

// The index is filled once, untimed, and the same home then serves all iterations, so the loop
// measures only the finding that nothing changed.
void BM_UnchangedRefresh1000Tools(benchmark::State& state) {
  test::TempHome home;
  test::LlmDouble llm;
  llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 64});
  auto servers = servers_of(50, 20);
  auto defs = definitions(servers);
  auto service = service_for(llm);
  (void)mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
  // Counted after the filling refresh, whose own requests are expected; whatever comes on top of
  // this number was sent by the timed refreshes.
  const auto requests = llm.requests().size();
  for (auto _ : state) {
    auto done = mcp::refresh_mcp_schema_index_for_servers(service, servers, defs);
    if (!done || done->embedded_tools != 0) state.SkipWithError("refresh embedded again");
  }
  // The count of embedded tools cannot show a request sent for another purpose, so the double's
  // own request count is compared as well.
  if (llm.requests().size() != requests) state.SkipWithError("an unchanged refresh called the embedding service");
}
BENCHMARK(BM_UnchangedRefresh1000Tools)->Unit(benchmark::kMillisecond);

// One prepared insert and one commit for all 1,000 rows, with the file and its table made while
// the clock is paused. The new home per iteration also keeps the primary key free: the aliases are
// the same each time and a plain INSERT would collide with them.
void BM_FloorPlainInsert1000Rows(benchmark::State& state) {
  std::string blob = infra::encode_vector_blob(std::vector<float>(64, 0.5f));
  for (auto _ : state) {
    state.PauseTiming();
    test::TempHome home;
    // Declared after home, so the database is closed before the home is destroyed.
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
      // A statement that has been stepped must be reset before SQLite accepts new bindings for the
      // next row.
      insert.reset();
    }
    (void)db->exec("COMMIT");
  }
}
BENCHMARK(BM_FloorPlainInsert1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

// The statements a first refresh must run for each tool, prepared once and
// fed fixed texts: the dimension read and write, then the tool's own
// transaction over both tables. What a refresh costs beyond this is ours.
void BM_FloorRefreshStatements1000Tools(benchmark::State& state) {
  std::string blob = infra::encode_vector_blob(std::vector<float>(64, 0.5f));
  // Stands in for the text columns, so that no time goes into building real embedding texts.
  std::string text(300, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    test::TempHome home;
    // Takes no path, so it has to come after the TempHome that decides where the index lies. The
    // schema is created with the clock paused.
    auto index = mcp::open_index_connection();
    (void)mcp::ensure_schema(*index);
    auto& db = index->db;
    state.ResumeTiming();
    auto get = db.prepare("SELECT value FROM meta WHERE key = ?1");
    auto set = db.prepare("INSERT INTO meta(key, value) VALUES(?1, ?2)\nON CONFLICT(key) DO UPDATE SET value=excluded.value");
    auto upsert = db.prepare(
        "INSERT INTO schema_tools(alias_name, server_name, original_name, description, role, schema_hash, "
        "embedding_text, embedding, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
        "ON CONFLICT(alias_name) DO UPDATE SET server_name=excluded.server_name, "
        "original_name=excluded.original_name, description=excluded.description, role=excluded.role, "
        "schema_hash=excluded.schema_hash, embedding_text=excluded.embedding_text, embedding=excluded.embedding, "
        "updated_at=excluded.updated_at");
    // The insert into this second table has no conflict clause, so replacing a tool's row takes a
    // delete by alias followed by the insert. On a fresh index the delete finds nothing, but its
    // lookup is still part of the cost.
    auto unfts = db.prepare("DELETE FROM schema_tools_fts WHERE alias_name = ?1");
    auto fts = db.prepare(
        "INSERT INTO schema_tools_fts(alias_name, server_name, original_name, description, embedding_text)\n"
        "VALUES(?1, ?2, ?3, ?4, ?5)");
    for (int i = 0; i < 1000; ++i) {
      const std::string alias = "mcp_srv__tool" + std::to_string(i);
      get.bind(1, std::string_view("embedding_dimensions"));
      get.step();
      get.reset();
      // Runs outside BEGIN, so SQLite commits it on its own. With the transaction below that makes
      // two write commits per tool, 2,000 for the run, against the single one of the plain insert
      // floor.
      set.bind(1, std::string_view("embedding_dimensions"));
      set.bind(2, std::string_view("64"));
      set.step();
      set.reset();
      (void)db.exec("BEGIN DEFERRED");
      // Only the alias (1) and the embedding (8) have their own values. The other seven parameters
      // share the 300-character text, about 2,100 characters a row.
      for (int p = 1; p <= 9; ++p)
        if (p == 8) upsert.bind_blob(p, blob);
        else upsert.bind(p, p == 1 ? std::string_view(alias) : std::string_view(text));
      upsert.step();
      upsert.reset();
      unfts.bind(1, std::string_view(alias));
      unfts.step();
      unfts.reset();
      for (int p = 1; p <= 5; ++p) fts.bind(p, p == 1 ? std::string_view(alias) : std::string_view(text));
      fts.step();
      fts.reset();
      (void)db.exec("COMMIT");
    }
  }
  state.counters["us_per_tool"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorRefreshStatements1000Tools)->Unit(benchmark::kMillisecond)->Iterations(5);

// 40 servers of 12 or 13 tools: 500 indexed tools of 1,024 dimensions, and 50
// more tools of 10 servers that are not ranked (the rows are read and left).
// The ranking is timed from its own index connection on; the refresh before
// it and the query embedding (a fixed vector here) are not.
struct RankingFixture {
  // The order matters: the tool lists are cut to size before the refresh indexes them, and the
  // rows are loaded back only after it.
  RankingFixture() {
    llm.answer_embeddings_by_hash(test::HashedEmbeddings{.dimensions = 1024});
    auto all = servers_of(50, 13);
    // 40 x 13 is 520, so the first 20 servers lose one tool each: 20 x 12 + 20 x 13 = 500.
    for (std::size_t i = 0; i < 40 * 13 - 500; ++i) all[i].tools.pop_back();
    // The last ten servers keep 5 tools each, the 50 rows that the ranking has to read and pass
    // over.
    for (std::size_t i = 40; i < 50; ++i) all[i].tools.resize(5);
    for (auto& server : all) server.tool_count = server.tools.size();
    (void)mcp::refresh_mcp_schema_index_for_servers(service_for(llm), all, definitions(all));
    for (std::size_t i = 0; i < 40; ++i) ranked.insert(all[i].name);
    query_text = mcp::build_schema_query_text("find clinical trial data for a compound");
    // A repeatable vector with values from -0.5 to 0.5: d = 3 gives 111 % 101 = 10, so -0.4. Its
    // length has to equal the 1,024 dimensions of the indexed embeddings.
    for (std::size_t d = 0; d < 1024; ++d) query_vector.push_back(static_cast<float>((d * 37) % 101) / 100.0f - 0.5f);
    // If opening or loading fails, rows stays empty, and the row count check in the ranking
    // benchmark reports it.
    auto index = mcp::open_index_connection();
    if (index)
      if (auto loaded = mcp::load_indexed_rows_for_servers(*index, ranked)) rows = std::move(*loaded);
  }

  // Lives as long as the fixture, because the ranking benchmarks open the index again in every
  // iteration.
  test::TempHome home;
  test::LlmDouble llm;
  std::set<std::string> ranked;
  std::string query_text;
  std::vector<float> query_vector;
  std::vector<mcp::IndexedToolRow> rows;
};

// Built at first use and kept until the program ends, since the library may call a benchmark
// function several times while it settles the iteration count. The benchmarks from here on make no
// TempHome of their own, so the fixture's home stays the one in use.
RankingFixture& ranking_fixture() {
  static RankingFixture fixture;
  return fixture;
}

void BM_Rank40Servers500Tools(benchmark::State& state) {
  auto& f = ranking_fixture();
  // An error set before the loop makes the library skip all iterations, so no time is reported for
  // an incomplete index.
  if (f.rows.size() != 500) state.SkipWithError("the index does not hold 500 rows of the ranked servers");
  for (auto _ : state) {
    // Opened inside the loop, so the cost of opening the index is part of the ranking's time, as
    // it is in the two row reading parts.
    auto index = mcp::open_index_connection();
    auto ranked = index ? mcp::rank_indexed_servers_for_query_vector(*index, "embed-bench", f.ranked, f.query_text,
                                                                     f.query_vector, 3)
                        : std::unexpected(index.error());
    if (!ranked || ranked->size() != 3) state.SkipWithError("ranking failed");
  }
}
BENCHMARK(BM_Rank40Servers500Tools)->Unit(benchmark::kMillisecond);

// Where the ranking's time goes, each part alone over the same rows.
void BM_RankPartRowRead(benchmark::State& state) {
  auto& f = ranking_fixture();
  for (auto _ : state) {
    auto index = mcp::open_index_connection();
    // Has no WHERE clause: all 550 rows are stepped through and the 50 of unranked servers are
    // dropped by name. Summing the sizes touches each column without decoding the embedding.
    auto rows = index->db.prepare("SELECT server_name, alias_name, embedding_text, embedding FROM schema_tools");
    std::size_t bytes = 0;
    while (rows.step() == SQLITE_ROW)
      if (f.ranked.contains(std::string(rows.column_text(0).value_or(""))))
        bytes += rows.column_text(1)->size() + rows.column_text(2)->size() + rows.column_blob(3)->size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RankPartRowRead)->Unit(benchmark::kMillisecond);

// Covers the same rows as the raw read, but through the index's own loader, which also turns each
// blob into floats.
void BM_RankPartLoadRows(benchmark::State& state) {
  auto& f = ranking_fixture();
  for (auto _ : state) {
    auto index = mcp::open_index_connection();
    auto rows = mcp::load_indexed_rows_for_servers(*index, f.ranked);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RankPartLoadRows)->Unit(benchmark::kMillisecond);

void BM_RankPartBlobDecoding(benchmark::State& state) {
  auto& f = ranking_fixture();
  std::vector<std::string> blobs;
  // The loaded rows hold floats, so they are encoded back into blobs before the clock starts; only
  // the decoding is timed.
  for (const auto& row : f.rows) blobs.push_back(infra::encode_vector_blob(row.embedding));
  for (auto _ : state)
    for (const auto& blob : blobs) benchmark::DoNotOptimize(infra::decode_vector_blob(blob));
}
BENCHMARK(BM_RankPartBlobDecoding)->Unit(benchmark::kMillisecond);

void BM_RankPartCosine(benchmark::State& state) {
  auto& f = ranking_fixture();
  for (auto _ : state)
    for (const auto& row : f.rows) benchmark::DoNotOptimize(infra::cosine_similarity(f.query_vector, row.embedding));
}
BENCHMARK(BM_RankPartCosine)->Unit(benchmark::kMillisecond);

// The two readings of each row's text: the token overlap and the domain bonus.
void BM_RankPartRowTokens(benchmark::State& state) {
  auto& f = ranking_fixture();
  // Computed once, outside the loop, so only the work on the 500 row texts is measured.
  const auto query_tokens = infra::signal_token_set(f.query_text, true);
  for (auto _ : state)
    for (const auto& row : f.rows) {
      benchmark::DoNotOptimize(mcp::token_overlap_score(query_tokens, row.embedding_text));
      benchmark::DoNotOptimize(mcp::schema_domain_affinity_score(query_tokens, row.server_name, row.embedding_text));
    }
}
BENCHMARK(BM_RankPartRowTokens)->Unit(benchmark::kMillisecond);

// Needs neither the fixture nor an index: 500 vectors with values from 0 to 1 (row 1, dimension 2
// gives 65 % 101, so 0.65) against a constant query.
void BM_FloorCosineScan500x1024(benchmark::State& state) {
  std::vector<std::vector<float>> rows(500, std::vector<float>(1024));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t d = 0; d < 1024; ++d) rows[r][d] = static_cast<float>((r * 31 + d * 17) % 101) / 100.0f;
  std::vector<float> query(1024, 0.3f);
  for (auto _ : state) {
    // Below the lowest possible cosine of -1, so the first row always replaces it. A pair without
    // a similarity counts as 0.
    float best = -2;
    for (const auto& row : rows) best = std::max(best, infra::cosine_similarity(query, row).value_or(0));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_FloorCosineScan500x1024)->Unit(benchmark::kMillisecond);

}  // namespace
