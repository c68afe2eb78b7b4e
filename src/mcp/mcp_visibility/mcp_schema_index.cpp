/*
 * Ranks MCP servers by how well their tools fit a query. The main path refreshes the schema index,
 * expands the query into a query text, embeds that and scores the stored tool vectors, with small
 * additions for shared words and subject domains. Without a query text, or when no indexed row
 * belongs to the servers, a ranking by words alone takes over; a failed refresh, embedding or
 * index read is returned as an error instead. Both rankings let a server's best tool decide, work
 * on the same query text and end in order_and_cut.
 */
#include "mcp/mcp_visibility/mcp_schema_index.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <map>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/unicode_case.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "mcp/mcp_visibility/mcp_schema_candidates.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_refresh.hpp"
#include "mcp/mcp_visibility/mcp_schema_index_store.hpp"

namespace ostrel::mcp {
namespace {

using CueWords = std::vector<std::string_view>;

constexpr std::size_t kept_signal_tokens = 12;
constexpr std::size_t query_request_max_chars = 800;
constexpr std::size_t query_text_max_chars = 1200;

// These three lists are compared with whole tokens, of the query and of the tool text alike.
// "target", "receptor" and their Chinese forms are in both the pharma and the biology list, so one
// such word speaks for both domains.
const CueWords pharma_cues{"pharma",  "pharmaceutical", "biopharma", "drug", "clinical", "trial", "pipeline",
                            "disease", "therapeutic",    "target",    "receptor", "agonist", "药物", "医药",
                            "临床",    "管线",           "疾病",      "适应症",   "靶点",    "受体", "激动剂"};
const CueWords chemical_cues{"chemical", "chemistry", "molecular", "molecule", "compound", "structure", "smiles",
                              "admet",    "scaffold",  "分子",      "小分子",   "化合物",   "结构"};
const CueWords biology_cues{"biology", "biological", "modality", "protein", "antibody", "sequence", "peptide", "target",
                             "receptor", "生物",      "蛋白",     "抗体",    "序列",     "多肽",     "靶点",    "受体"};

// How a domain is found in a raw query and what it then adds. Token cues must equal a whole token,
// substring cues may occur anywhere in the lower-cased query, so both must be written in lower
// case. A word that is common inside others belongs only among the token cues: "trial" as a
// substring would match "industrial".
struct QueryDomain {
  CueWords token_cues;
  CueWords substring_cues;
  CueWords expansion;
};

const QueryDomain query_pharma{
    {"药物", "医药", "临床", "管线", "疾病", "适应症", "受体", "激动剂", "靶点", "glp", "drug", "pharma",
     "pharmaceutical", "clinical", "trial", "pipeline", "disease", "therapeutic", "target", "receptor", "agonist"},
    {"药物", "医药", "临床", "管线", "疾病", "适应症", "受体", "激动剂", "靶点", "glp", "drug", "pharma", "clinical",
     "pipeline", "target", "receptor", "agonist"},
    {"drug", "target", "disease", "clinical", "trial", "pipeline", "pharmacology"}};
const QueryDomain query_chemical{
    {"小分子", "分子", "化合物", "结构", "smiles", "admet", "compound", "chemical", "chemistry", "molecular",
     "molecule", "structure", "scaffold"},
    {"小分子", "分子", "化合物", "结构", "small molecule", "compound", "chemical", "molecular", "molecule",
     "structure", "smiles", "admet"},
    {"small", "molecule", "compound", "chemical", "molecular", "structure", "smiles", "admet", "scaffold"}};
const QueryDomain query_biology{
    {"生物", "蛋白", "抗体", "序列", "多肽", "肽", "靶点", "受体", "glp", "biology", "biological", "modality",
     "protein", "antibody", "sequence", "peptide", "target", "receptor"},
    {"生物", "蛋白", "抗体", "序列", "多肽", "靶点", "受体", "glp", "biology", "modality", "protein", "antibody",
     "sequence", "peptide", "target", "receptor"},
    {"biology", "modality", "protein", "receptor", "peptide", "antibody", "sequence", "mechanism"}};
// Goes in once, ahead of the domains' own words, as soon as any domain is detected.
const CueWords general_expansion{"life", "science", "biomedical", "biopharma", "pharmaceutical", "therapeutic"};

std::set<std::string> set_of(const CueWords& cues) { return {cues.begin(), cues.end()}; }
// The token counter takes a set of strings, so each list is converted once, on first use, and then
// shared; initialisation of a local static is thread-safe.
const std::set<std::string>& pharma_cue_set() {
  static const auto cues = set_of(pharma_cues);
  return cues;
}
const std::set<std::string>& chemical_cue_set() {
  static const auto cues = set_of(chemical_cues);
  return cues;
}
const std::set<std::string>& biology_cue_set() {
  static const auto cues = set_of(biology_cues);
  return cues;
}

// The cue is copied into a string because a set with the default comparator cannot be searched by
// a string_view.
bool has_any(const std::set<std::string>& tokens, const CueWords& cues) {
  return std::ranges::any_of(cues, [&](std::string_view cue) { return tokens.contains(std::string(cue)); });
}

// `lowered` must already be lower case, as the search is byte for byte. The substring pass finds
// what the tokens miss: "drugs" is not the token "drug" but contains it.
bool detected(const QueryDomain& domain, const std::set<std::string>& tokens, std::string_view lowered) {
  if (has_any(tokens, domain.token_cues)) return true;
  return std::ranges::any_of(domain.substring_cues,
                             [&](std::string_view cue) { return lowered.find(cue) != std::string_view::npos; });
}

// One character in U+4E00..U+9FFF is enough, so a mixed token counts as Han. The step is at least
// 1 so that a reported length of 0 cannot stall the loop.
bool is_han_token(std::string_view token) {
  for (std::size_t i = 0; i < token.size(); i += std::max<std::size_t>(1, infra::utf8_char_length(token, i))) {
    char32_t c = infra::utf8_code_point_at(token, i);
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

// Picks the 12 tokens that go into the query text: Han tokens first, then longer ones, then byte
// order. "glp", "drug" and "药物" come out as "药物", "drug", "glp". The set's tokens are distinct, so
// the order is fully determined.
std::vector<std::string> kept_tokens(const std::set<std::string>& tokens) {
  struct Ranked {
    bool han;
    std::size_t chars;
    const std::string* text;
  };
  // Points into `tokens`, so strings are copied only for the tokens that are kept.
  std::vector<Ranked> ranked;
  for (const auto& token : tokens) ranked.push_back({is_han_token(token), infra::utf8_char_count(token), &token});
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.han != b.han) return a.han;
    if (a.chars != b.chars) return a.chars > b.chars;
    return *a.text < *b.text;
  });
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < ranked.size() && i < kept_signal_tokens; ++i) kept.push_back(*ranked[i].text);
  return kept;
}

// Score, higher first; equal or incomparable scores by name bytes; then the cut.
void order_and_cut(std::vector<McpSchemaServerMatch>& matches, std::size_t limit) {
  std::ranges::stable_sort(matches, [](const McpSchemaServerMatch& a, const McpSchemaServerMatch& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    return a.server < b.server;
  });
  if (matches.size() > limit) matches.resize(limit);
}

}  // namespace

// Unlike `detected`, these three look at whole tokens only.
bool has_pharma_signal(const std::set<std::string>& tokens) { return has_any(tokens, pharma_cues); }
bool has_chemical_signal(const std::set<std::string>& tokens) { return has_any(tokens, chemical_cues); }
bool has_biology_signal(const std::set<std::string>& tokens) { return has_any(tokens, biology_cues); }

// Joins the request, its strongest tokens and the words of each detected domain. "GLP" is a cue of
// both pharma and biology, so it adds 6 general, 7 pharma and 8 biology words, 21 in all. When
// none of the three parts applies the text is empty, which both rankings treat as a case of its
// own.
std::string build_schema_query_text(std::string_view query) {
  const auto tokens = infra::signal_token_set(query, true);
  const auto kept = kept_tokens(tokens);
  const std::string lowered = infra::unicode_lowercase(query);
  const bool pharma = detected(query_pharma, tokens, lowered);
  const bool chemical = detected(query_chemical, tokens, lowered);
  const bool biology = detected(query_biology, tokens, lowered);

  std::vector<std::string_view> expansion;
  // A term already present is not added again, so lists may share words without giving them more
  // weight.
  auto append = [&](const CueWords& terms) {
    for (auto term : terms)
      if (std::ranges::find(expansion, term) == expansion.end()) expansion.push_back(term);
  };
  if (pharma || chemical || biology) append(general_expansion);
  if (pharma) append(query_pharma.expansion);
  if (chemical) append(query_chemical.expansion);
  if (biology) append(query_biology.expansion);

  std::vector<std::string> parts;
  // Cut before joining: at most 803 of the 1200 characters go to the request, which leaves room
  // for signals and domain words after a long one.
  if (!infra::trim_whitespace(query).empty()) parts.push_back(compact_text(query, query_request_max_chars));
  if (!kept.empty()) parts.push_back(fmt::format("signals: {}", fmt::join(kept, " ")));
  if (!expansion.empty()) parts.push_back(fmt::format("domain: {}", fmt::join(expansion, " ")));
  return compact_text(fmt::format("{}", fmt::join(parts, "\n")), query_text_max_chars);
}

// The overlap is counted while the text's tokens are read, without building
// their set: it runs once per indexed tool and ranking.
float token_overlap_score(const std::set<std::string>& query_tokens, std::string_view text) {
  // Avoids 0/0 for a query without tokens. Otherwise the score is the share of query tokens found
  // in the text: three out of four give 0.75.
  if (query_tokens.empty()) return 0;
  const std::size_t shared = infra::count_signal_tokens_among(text, query_tokens, query_tokens.size());
  return static_cast<float>(shared) / static_cast<float>(query_tokens.size());
}

// A domain adds its weight only when query and tool both speak of it. Both rankings pass tokens of
// the built query text, so words added by the domain expansion count as the query's own.
float schema_domain_affinity_score(const std::set<std::string>& query_tokens, std::string_view server_name,
                                   std::string_view tool_text) {
  const bool pharma = has_pharma_signal(query_tokens);
  const bool chemical = has_chemical_signal(query_tokens);
  const bool biology = has_biology_signal(query_tokens);
  // The tool side is read only for the domains the query speaks of.
  if (!pharma && !chemical && !biology) return 0;
  // The name is read along with the text, so a cue that appears only in the server's name still
  // counts.
  const std::string tool = fmt::format("{} {}", server_name, tool_text);
  auto speaks_of = [&](const std::set<std::string>& cues) { return infra::count_signal_tokens_among(tool, cues, 1) > 0; };
  float score = 0;
  if (pharma && speaks_of(pharma_cue_set())) score += 0.14f;
  if (chemical && speaks_of(chemical_cue_set())) score += 0.12f;
  if (biology && speaks_of(biology_cue_set())) score += 0.10f;
  // All three domains would add up to 0.36 and pharma with chemical to 0.26; the cap holds both at
  // 0.24, the sum of pharma and biology.
  return std::min(score, 0.24f);
}

// Needs neither the embedding service nor the index: candidates are built afresh and scored by
// their words. The last member of each match stays 0 because no indexed rows were counted.
std::vector<McpSchemaServerMatch> fallback_rank_mcp_servers_by_query(const std::vector<McpServerInfo>& servers,
                                                                     const std::vector<llm::ToolDefinition>& tools,
                                                                     std::string_view query, std::size_t limit) {
  if (servers.empty() || limit == 0) return {};
  const std::string query_text = build_schema_query_text(query);
  const bool blank = infra::trim_whitespace(query_text).empty();
  const auto query_tokens = infra::signal_token_set(query_text, true);
  std::map<std::string, McpSchemaServerMatch> best;
  for (const auto& candidate : build_schema_candidates(servers, tools)) {
    const float overlap = token_overlap_score(query_tokens, candidate.embedding_text);
    const float bonus = schema_domain_affinity_score(query_tokens, candidate.server_name, candidate.embedding_text);
    // A blank query gives every server with a candidate 0.01, just enough to rank it above the
    // servers added below with 0. A query that shares no word with the tool still earns the domain
    // bonus, and with an overlap of 0.2 and a bonus of 0.14 the score is 0.34.
    const float score = overlap > 0 ? overlap + bonus : blank ? 0.01f : bonus;
    // The first tool creates the server's entry and later ones can only raise it, so many weak
    // tools do not add up.
    auto [entry, inserted] = best.try_emplace(candidate.server_name, McpSchemaServerMatch{candidate.server_name, score, 0});
    if (!inserted && score > entry->second.score) entry->second.score = score;
  }
  std::vector<McpSchemaServerMatch> ranked;
  for (auto& [name, match] : best) ranked.push_back(match);
  // Servers without a candidate are listed too, with 0, and can fill the places left under the
  // limit. The second test sees names added by this same loop, so two records with one name give
  // one entry.
  for (const auto& server : servers)
    if (!best.contains(server.name) &&
        std::ranges::none_of(ranked, [&](const auto& match) { return match.server == server.name; }))
      ranked.push_back({server.name, 0, 0});
  order_and_cut(ranked, limit);
  return ranked;
}

std::expected<std::vector<McpSchemaServerMatch>, std::string> rank_mcp_servers_for_query(
    const llm::LlmService& service, const std::vector<McpServerInfo>& servers,
    const std::vector<llm::ToolDefinition>& tools, std::string_view query, std::size_t limit,
    const std::stop_token& stop) {
  // Nothing to rank, so return before any request is made.
  if (limit == 0 || servers.empty()) return std::vector<McpSchemaServerMatch>{};
  // The turn's start waits on the embedding service here: each request is
  // sent once, and the refresh and the query vector together end within the
  // limit. The limit is not shortened by the test time scale: a real answer
  // must fit in it on a loaded machine.
  const infra::CallLimit within(mcp_ranking_embedding_time_limit, stop);
  // When the time limit ended the call, its error is replaced by one that names the limit; every
  // other failure keeps its own text.
  auto over_limit = [&](std::string error) {
    if (within.timed_out())
      return fmt::format("Embedding API error network_error: no response within {} seconds",
                         mcp_ranking_embedding_time_limit.count());
    return error;
  };
  // Shares `within` with the query's embedding below, so time spent here is no longer available
  // there. A failure ends the ranking.
  if (auto refreshed = refresh_mcp_schema_index_for_servers(service, servers, tools, within.token(), std::nullopt,
                                                            llm::EmbeddingRetry::none);
      !refreshed)
    return std::unexpected(over_limit(std::move(refreshed.error())));
  const std::string query_text = build_schema_query_text(query);
  // The fallback gets the raw query because it builds the query text itself; passing query_text
  // would expand it a second time.
  if (infra::trim_whitespace(query_text).empty()) return fallback_rank_mcp_servers_by_query(servers, tools, query, limit);

  auto vectors =
      llm::embed_texts(service, mcp_schema_embedding_label, {query_text}, within.token(), llm::EmbeddingRetry::none);
  if (!vectors) return std::unexpected(over_limit(std::move(vectors.error())));
  // Must come before front(), which is undefined on an empty list. The next check keeps a vector
  // of dimension 0 from reaching the index.
  if (vectors->empty()) return std::unexpected(std::string("Embedding API returned no query vector for MCP schema ranking"));
  const auto& query_vector = vectors->front();
  if (query_vector.empty())
    return std::unexpected(std::string("Embedding API returned an empty query vector for MCP schema ranking"));

  // Limits the ranking to the servers passed in; records with the same name become one.
  std::set<std::string> names;
  for (const auto& server : servers) names.insert(server.name);
  // Opened only once the query vector is here, so this connection is not held during the wait for
  // the service.
  auto index = open_index_connection();
  if (!index) return std::unexpected(index.error());
  auto ranked =
      rank_indexed_servers_for_query_vector(*index, service.embedding.model, names, query_text, query_vector, limit);
  // Only a successful read without rows falls back; an index error goes to the caller.
  if (ranked && ranked->empty()) return fallback_rank_mcp_servers_by_query(servers, tools, query, limit);
  return ranked;
}

// Each row scores its cosine similarity plus small bonuses, and the best row stands for its
// server. A cosine of 0.60, half of the query tokens shared (0.04) and a pharma match (0.14) make
// 0.78; if the server has three rows, the count adds 0.03 for 0.81.
std::expected<std::vector<McpSchemaServerMatch>, std::string> rank_indexed_servers_for_query_vector(
    McpSchemaIndexConnection& index, std::string_view model, const std::set<std::string>& servers,
    std::string_view query_text, std::span<const float> query_vector, std::size_t limit) {
  // Checked before any row is read, since similarities mean something only between vectors of the
  // same model and dimension.
  if (auto compatible = ensure_index_signature_compatible(index, model, query_vector.size()); !compatible)
    return std::unexpected(compatible.error());
  const auto query_tokens = infra::signal_token_set(query_text, true);
  struct Best {
    float score;
    std::size_t count;
  };
  // std::less<> lets the map be searched with the row's view of the name; a string is made only
  // when a server is first seen.
  std::map<std::string, Best, std::less<>> best;
  const std::set<std::string, std::less<>> names(servers.begin(), servers.end());
  auto scored = visit_indexed_rows_for_servers(index, names, [&](const IndexedToolRowView& row) -> McpIndexResult<void> {
    const auto embedding = infra::decode_vector_blob(row.embedding_blob);
    // One blob that cannot be decoded or has another dimension fails the whole ranking; skipping
    // it would quietly rank its server too low.
    if (!embedding || embedding->size() != query_vector.size())
      return std::unexpected(fmt::format(
          "MCP schema index contains embeddings that do not match the active embedding dimension {}. Rebuild MCP "
          "schema index.",
          query_vector.size()));
    // Where no similarity can be computed the row counts as 0 but can still earn the bonuses
    // below.
    float score = infra::cosine_similarity(query_vector, *embedding).value_or(0.0f);
    score += 0.08f * token_overlap_score(query_tokens, row.embedding_text);
    score += schema_domain_affinity_score(query_tokens, row.server_name, row.embedding_text);
    score += row.alias_name.find(query_text) != std::string_view::npos ? 0.03f : 0.0f;
    auto entry = best.find(row.server_name);
    if (entry == best.end()) {
      best.emplace(std::string(row.server_name), Best{score, 1});
    } else {
      if (score > entry->second.score) entry->second.score = score;
      // Counts every row of the server, whatever its score; the final bonus uses it.
      ++entry->second.count;
    }
    return {};
  });
  if (!scored) return std::unexpected(scored.error());
  // Empty but successful: rank_mcp_servers_for_query takes this as the sign to rank by words.
  if (best.empty()) return std::vector<McpSchemaServerMatch>{};

  std::vector<McpSchemaServerMatch> ranked;
  // The row count adds 0.01 each up to five, so at most 0.05: enough to part servers that are
  // close, too little to make up for a clearly better match.
  for (const auto& [name, b] : best)
    ranked.push_back({name, b.score + 0.01f * static_cast<float>(std::min<std::size_t>(b.count, 5)), b.count});
  order_and_cut(ranked, limit);
  return ranked;
}

}  // namespace ostrel::mcp
