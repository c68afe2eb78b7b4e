/*
 * Finds the fragments of past sessions that best fit a query, in two rounds. The query builder
 * turns user and scope text into search words; these and the recency of sessions pick candidate
 * sessions, which are ranked by their summaries. The fragments of the best sessions are then
 * loaded and ranked, with the session's rank as one part of their score. In both rounds small
 * bonuses are added to the embedding similarity. The caller supplies the query's embedding, which
 * must have the same size as the stored ones.
 */
#include "memory/memory_recall.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/semantic_match.hpp"
#include "infra/text/utf8.hpp"
#include "memory/chat_ingest.hpp"
#include "memory/semantic_memory_store.hpp"

namespace ostrel::memory {
namespace {

using infra::SqliteDatabase;
using infra::SqliteStatement;

// A cosine is at most 1, so these bonuses decide mainly between close scores. Recency falls with
// the place: 0.06 for the newest session, 0.03 for the second, 0.02 for the third.
constexpr float recency_weight = 0.06F;
constexpr float scope_overlap_weight = 0.08F;
constexpr float session_rank_weight = 0.08F;
constexpr float word_overlap_weight = 0.06F;
// Four shared words earn the whole 0.06, two earn 0.03.
constexpr std::size_t word_overlap_cap = 4;
// Used for a fragment whose session is not in the ranked list: it gets 0.08 / 4 = 0.02.
constexpr std::uint64_t unranked_session_rank = 4;

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

float similarity(const std::vector<float>& a, const std::vector<float>& b) {
  return infra::cosine_similarity(a, b).value_or(0.0F);
}

// A blob that does not decode gives an empty vector. Its size differs from that of the query
// vector, so `query_ranked_fragments` answers the mismatch error and does not rank on it.
std::vector<float> decoded_or_empty(std::optional<std::string_view> blob) {
  auto vector = infra::decode_vector_blob(blob.value_or(""));
  return vector ? std::move(*vector) : std::vector<float>{};
}

std::string column_string(const SqliteStatement& statement, int column) {
  return std::string(statement.column_text(column).value_or(""));
}

// Appends the first column of every row, each id once, in row order.
std::expected<void, std::string> append_session_ids(SqliteStatement& statement, std::vector<std::string>& ids,
                                                    std::unordered_set<std::string>& seen) {
  int rc = SQLITE_ROW;
  while ((rc = statement.step()) == SQLITE_ROW) {
    std::string id = column_string(statement, 0);
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  if (rc != SQLITE_DONE) return std::unexpected(statement.error());
  return {};
}

// Full-text matches come first and recent sessions are added behind them, each id once, so a query
// without search words or matches can still have candidates.
std::expected<std::vector<std::string>, std::string> candidate_session_ids(SqliteDatabase& db,
                                                                           const MemorySearchQuery& query) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  if (query.fts_query && !infra::trim_whitespace(*query.fts_query).empty()) {
    SqliteStatement matched = db.prepare(
        "SELECT session_id FROM session_catalog_fts WHERE session_catalog_fts MATCH ?1 LIMIT " +
        std::to_string(recall_fulltext_sessions));
    if (!matched.ok() || !matched.bind(1, *query.fts_query)) return std::unexpected(matched.error());
    if (auto appended = append_session_ids(matched, ids, seen); !appended) return std::unexpected(appended.error());
  }
  SqliteStatement recent = db.prepare("SELECT session_id FROM session_catalog ORDER BY updated_at DESC LIMIT " +
                                      std::to_string(recall_recent_sessions));
  if (!recent.ok()) return std::unexpected(recent.error());
  if (auto appended = append_session_ids(recent, ids, seen); !appended) return std::unexpected(appended.error());
  return ids;
}

std::expected<std::vector<SessionCandidate>, std::string> load_session_candidates(SqliteDatabase& db,
                                                                                  const std::vector<std::string>& ids) {
  SqliteStatement statement = db.prepare(
      "SELECT session_id, updated_at, summary_text, summary_embedding FROM session_catalog WHERE session_id = ?1");
  if (!statement.ok()) return std::unexpected(statement.error());
  std::vector<SessionCandidate> sessions;
  for (const std::string& id : ids) {
    if (!statement.reset() || !statement.bind(1, id)) return std::unexpected(statement.error());
    const int rc = statement.step();
    // An id without a catalog row is dropped, so the result can be shorter than `ids`.
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return std::unexpected(statement.error());
    sessions.push_back({.session_id = column_string(statement, 0),
                        .updated_at = column_string(statement, 1),
                        .summary_text = column_string(statement, 2),
                        .summary_embedding = decoded_or_empty(statement.column_blob(3))});
  }
  return sessions;
}

std::vector<RankedSessionCandidate> rank_sessions(std::vector<SessionCandidate> sessions,
                                                  const std::vector<float>& query_embedding,
                                                  std::string_view scope_text) {
  const std::set<std::string> scope_tokens = infra::trim_whitespace(scope_text).empty()
                                                 ? std::set<std::string>{}
                                                 : infra::scope_token_set(std::string(scope_text));
  std::vector<std::size_t> by_recency(sessions.size());
  for (std::size_t i = 0; i < by_recency.size(); ++i) by_recency[i] = i;
  // The times are compared as text, so the order relies on stored times sharing one format and
  // offset.
  std::ranges::stable_sort(by_recency, [&](std::size_t a, std::size_t b) {
    return sessions[a].updated_at > sessions[b].updated_at;
  });
  // Turns the sorted list round: if session 2 is the newest, `by_recency[0]` is 2 and
  // `recency_position[2]` becomes 0.
  std::vector<std::size_t> recency_position(sessions.size());
  for (std::size_t p = 0; p < by_recency.size(); ++p) recency_position[by_recency[p]] = p;

  std::vector<RankedSessionCandidate> ranked;
  ranked.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // A summary with cosine 0.70 in the newest session, with one of two scope tokens found, scores
    // 0.70 + 0.06 + 0.04 = 0.80.
    float score = similarity(query_embedding, sessions[i].summary_embedding) +
                  recency_weight / static_cast<float>(recency_position[i] + 1);
    if (!scope_tokens.empty()) {
      const std::size_t found =
          infra::count_signal_tokens_among(sessions[i].summary_text, scope_tokens, scope_tokens.size());
      score += scope_overlap_weight * static_cast<float>(found) / static_cast<float>(scope_tokens.size());
    }
    ranked.push_back({.session = std::move(sessions[i]), .score = score});
  }
  std::ranges::stable_sort(ranked, [](const RankedSessionCandidate& a, const RankedSessionCandidate& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    if (a.session.updated_at != b.session.updated_at) return a.session.updated_at > b.session.updated_at;
    return a.session.session_id < b.session.session_id;
  });
  // Ranks start at 1 because the fragment score divides by them.
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i].rank = i + 1;
  return ranked;
}

// The column numbers follow the SELECT in `query_ranked_fragments`, which prepares the statement;
// changing one means changing the other. Rows are appended, so fragments of earlier sessions stay
// in the list.
std::expected<void, std::string> append_session_fragments(SqliteStatement& statement, const std::string& session_id,
                                                          std::vector<FragmentCandidate>& fragments) {
  if (!statement.reset() || !statement.bind(1, session_id)) return std::unexpected(statement.error());
  int rc = SQLITE_ROW;
  while ((rc = statement.step()) == SQLITE_ROW)
    fragments.push_back({.session_id = column_string(statement, 0),
                         .title = column_string(statement, 1),
                         .skill_context = column_string(statement, 2),
                         .updated_at = column_string(statement, 3),
                         .user_text = column_string(statement, 5),
                         .assistant_text = column_string(statement, 6),
                         .fragment_embedding = decoded_or_empty(statement.column_blob(7)),
                         .fragment_index = statement.column_int64(4)});
  if (rc != SQLITE_DONE) return std::unexpected(statement.error());
  return {};
}

}  // namespace

// Numbers and tokens with Han characters may have 2 to 8 characters, others 2 to 32: "2024" and a
// twelve-letter word pass, a ten-digit number and a single letter do not.
bool is_meaningful_signal_token(std::string_view token) {
  const std::size_t n = infra::utf8_char_count(token);
  if (n < 2) return false;
  if (all_ascii_digits(token) || contains_block_han(token)) return n <= 8;
  return n <= 32;
}

MemorySearchQuery build_memory_search_query(std::optional<std::string_view> user_text,
                                            std::optional<std::string_view> scope_text) {
  const std::string user = sanitize_text(user_text.value_or(""), recall_user_text_chars);
  MemorySearchQuery query;
  query.scope_text = sanitize_text(scope_text.value_or(""), recall_scope_text_chars);
  std::string input;
  for (std::string_view part : {std::string_view(user), std::string_view(query.scope_text)}) {
    if (infra::trim_whitespace(part).empty()) continue;
    if (!input.empty()) input += ' ';
    input += part;
  }
  std::set<std::string> meaningful;
  for (const std::string& token : infra::signal_token_set(input, true))
    if (is_meaningful_signal_token(token)) meaningful.insert(token);
  // The priority order decides which tokens survive the cut to `recall_query_tokens`; the set
  // alone would keep those that sort first.
  std::vector<std::string> tokens = signal_tokens_in_priority_order(meaningful);
  if (tokens.size() > recall_query_tokens) tokens.resize(recall_query_tokens);
  // With no usable token the joined input becomes the query text and `fts_query` stays none, so
  // only recent sessions become candidates.
  if (tokens.empty()) {
    query.text = std::move(input);
    return query;
  }
  query.text = fmt::format("{}", fmt::join(tokens, " "));
  std::vector<std::string> quoted;
  // Quoting makes the full-text search take a token as plain text, so a hyphen or a word such as
  // NOT is not read as query syntax. A quote inside the token would end the string early and is
  // removed. The tokens sqlite and index give "sqlite" OR "index", where one match is enough.
  for (std::string token : tokens) {
    std::erase(token, '"');
    quoted.push_back('"' + token + '"');
  }
  query.fts_query = fmt::format("{}", fmt::join(quoted, " OR "));
  return query;
}

// A score is the cosine, plus 0.08 divided by the session's rank, plus up to 0.06 for shared
// words. Counting words comes last, since the first two parts can already rule a fragment out. The
// ranks in `sessions` must be 1 or more.
std::vector<RankedFragmentCandidate> rank_fragment_candidates(std::vector<FragmentCandidate> fragments,
                                                              const std::vector<float>& query_embedding,
                                                              const std::vector<RankedSessionCandidate>& sessions,
                                                              std::string_view query_text, std::size_t limit) {
  std::unordered_map<std::string, std::uint64_t> rank_of;
  for (const auto& ranked : sessions) rank_of.emplace(ranked.session.session_id, ranked.rank);
  const std::set<std::string> query_tokens = infra::signal_token_set(query_text, true);

  // The score without the word overlap, best first.
  struct Base {
    std::size_t index;
    std::uint64_t session_rank;
    float score;
  };
  std::vector<Base> bases;
  bases.reserve(fragments.size());
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const auto found = rank_of.find(fragments[i].session_id);
    const std::uint64_t session_rank = found == rank_of.end() ? unranked_session_rank : found->second;
    bases.push_back({i, session_rank,
                     similarity(query_embedding, fragments[i].fragment_embedding) +
                         session_rank_weight / static_cast<float>(session_rank)});
  }
  std::ranges::stable_sort(bases, [](const Base& a, const Base& b) { return a.score > b.score; });

  // Scored in that order until no later fragment can pass the limit-th best
  // score, even with the whole overlap bonus (a small margin covers rounding).
  const float bonus_bound = query_tokens.empty() ? 0.0F : word_overlap_weight + 1e-5F;
  std::vector<std::pair<std::size_t, RankedFragmentCandidate>> scored;  // with the fragment's position
  std::vector<float> best;  // the best `limit` scores so far, ascending
  for (const Base& base : bases) {
    // Base scores only fall from here on, so once one cannot reach the lowest kept score, no later
    // one can. With limit 3 and a third best score of 0.80, a base of 0.73 stops the loop, as 0.73
    // + 0.06001 is below 0.80, while 0.75 is still scored. The strict comparison lets possible
    // ties through to the final sort. A limit of 0 stops at once, before `best.front()` would read
    // an empty list.
    if (best.size() == limit && (limit == 0 || base.score + bonus_bound < best.front())) break;
    FragmentCandidate& fragment = fragments[base.index];
    float score = base.score;
    if (!query_tokens.empty()) {
      // Counting stops at the cap: the words past it add nothing to the score.
      const std::size_t matched = infra::count_signal_tokens_among(
          fragment.user_text + " " + fragment.assistant_text, query_tokens, word_overlap_cap);
      score += word_overlap_weight * static_cast<float>(matched) / static_cast<float>(word_overlap_cap);
    }
    // Inserting at the upper bound keeps the list ascending, so once it is full its front is the
    // limit-th best score, which the stop test above relies on.
    best.insert(std::ranges::upper_bound(best, score), score);
    if (best.size() > limit) best.erase(best.begin());
    scored.push_back({base.index, {.fragment = std::move(fragment), .session_rank = base.session_rank, .score = score}});
  }
  // Equal scores go to the better session, then to the later fragment, then to the earlier input
  // position. No two entries share a position, so the outcome is fixed although this sort is not
  // stable.
  std::ranges::sort(scored, [](const auto& x, const auto& y) {
    const RankedFragmentCandidate& a = x.second;
    const RankedFragmentCandidate& b = y.second;
    if (a.score != b.score) return a.score > b.score;
    if (a.session_rank != b.session_rank) return a.session_rank < b.session_rank;
    if (a.fragment.fragment_index != b.fragment.fragment_index)
      return a.fragment.fragment_index > b.fragment.fragment_index;
    return x.first < y.first;
  });
  // More than `limit` entries can be here: a score pushed out of `best` leaves its entry in
  // `scored`.
  if (scored.size() > limit) scored.erase(scored.begin() + static_cast<std::ptrdiff_t>(limit), scored.end());
  std::vector<RankedFragmentCandidate> ranked;
  ranked.reserve(scored.size());
  for (auto& [position, candidate] : scored) ranked.push_back(std::move(candidate));
  return ranked;
}

std::expected<std::vector<RankedFragmentCandidate>, std::string> query_ranked_fragments(
    SqliteDatabase& db, const MemorySearchQuery& query, const std::vector<float>& query_embedding,
    std::uint64_t limit) {
  auto ids = candidate_session_ids(db, query);
  if (!ids) return std::unexpected(ids.error());
  // Without candidates the answer is an empty list before the query vector is looked at, so an
  // empty vector is an error only when there is something to search.
  if (ids->empty()) return std::vector<RankedFragmentCandidate>{};
  auto sessions = load_session_candidates(db, *ids);
  if (!sessions) return std::unexpected(sessions.error());
  if (query_embedding.empty()) return std::unexpected(std::string(empty_query_vector_error));
  // One candidate whose vector has another size fails the whole query, so vectors that cannot be
  // compared do not enter the ranking. The fragments get the same check below.
  for (const SessionCandidate& session : *sessions)
    if (session.summary_embedding.size() != query_embedding.size())
      return std::unexpected(mismatched_index_embeddings_error("summary", query_embedding.size()));
  if (sessions->empty()) return std::vector<RankedFragmentCandidate>{};

  const std::vector<RankedSessionCandidate> ranked = rank_sessions(std::move(*sessions), query_embedding, query.scope_text);
  // One number bounds both rounds: for n = 3, all fragments of the three best sessions are loaded
  // and the three best of these are answered, possibly all from one session. A limit of 0 counts
  // as 1.
  const std::uint64_t n = std::clamp<std::uint64_t>(limit, 1, recall_max_fragments);
  SqliteStatement statement = db.prepare(
      "SELECT c.session_id, c.title, c.skill_context, c.updated_at, f.fragment_index, f.user_text, "
      "f.assistant_text, f.fragment_embedding FROM session_fragments f "
      "JOIN session_catalog c ON c.session_id = f.session_id WHERE f.session_id = ?1 ORDER BY f.fragment_index ASC");
  if (!statement.ok()) return std::unexpected(statement.error());
  std::vector<FragmentCandidate> fragments;
  for (std::size_t i = 0; i < ranked.size() && i < n; ++i)
    if (auto appended = append_session_fragments(statement, ranked[i].session.session_id, fragments); !appended)
      return std::unexpected(appended.error());
  for (const FragmentCandidate& fragment : fragments)
    if (fragment.fragment_embedding.size() != query_embedding.size())
      return std::unexpected(mismatched_index_embeddings_error("fragment", query_embedding.size()));

  return rank_fragment_candidates(std::move(fragments), query_embedding, ranked, query.text, n);
}

}  // namespace ostrel::memory
