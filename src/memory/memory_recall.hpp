#pragma once
// Recall from the long-term memory store: the search query of a turn (its
// embedded text, its scope text and its full-text expression), then a
// two-stage ranking. Candidate sessions are the full-text matches of the
// summaries and the most recently updated sessions, ranked by summary
// similarity, recency and scope overlap; the fragments of the best few
// sessions are ranked by similarity, their session's rank and word overlap.
// Reads only and takes no lock; every failure is a message, and vectors of
// another length than the query's fail the recall rather than being skipped.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/sqlite/sqlite_database.hpp"

namespace ostrel::memory {

inline constexpr std::size_t recall_user_text_chars = 800;
inline constexpr std::size_t recall_scope_text_chars = 220;
inline constexpr std::size_t recall_query_tokens = 8;
inline constexpr std::size_t recall_fulltext_sessions = 16;
inline constexpr std::size_t recall_recent_sessions = 10;
inline constexpr std::uint64_t recall_max_fragments = 3;
inline constexpr std::string_view empty_query_vector_error =
    "Embedding service returned an empty query vector for semantic memory recall.";

struct MemorySearchQuery {
  std::string text;  // embedded; its tokens feed the fragment word score
  std::string scope_text;
  std::optional<std::string> fts_query;  // bound as a parameter, never spliced into SQL
};

struct SessionCandidate {
  std::string session_id;
  std::string updated_at;
  std::string summary_text;
  std::vector<float> summary_embedding;  // empty when the stored blob is malformed
};

struct RankedSessionCandidate {
  SessionCandidate session;
  std::uint64_t rank = 0;  // 1 for the best
  float score = 0;
};

struct FragmentCandidate {
  std::string session_id;
  std::string title;
  std::string skill_context;
  std::string updated_at;  // the session's
  std::string user_text;
  std::string assistant_text;
  std::vector<float> fragment_embedding;  // empty when the stored blob is malformed
  std::int64_t fragment_index = 0;
};

struct RankedFragmentCandidate {
  FragmentCandidate fragment;
  std::uint64_t session_rank = 0;
  float score = 0;
};

// Whether a signal token may join the query: 2 characters at least; at most
// 8 for digits only or a token with a Han character, else at most 32.
bool is_meaningful_signal_token(std::string_view token);

// The cleaned user text (800 characters) and scope text (220) joined by a
// space; its meaningful signal tokens, Han first, longer first, then by
// bytes, at most 8. `text` is the tokens joined by spaces (the cleaned input
// when none is kept); `fts_query` the tokens quoted and joined by " OR ".
MemorySearchQuery build_memory_search_query(std::optional<std::string_view> user_text,
                                            std::optional<std::string_view> scope_text);

// The best `limit` fragments, scored and sorted best first: score, then
// session rank, then the later fragment first. A session missing from
// `sessions` counts as rank 4. The word overlap adds at most a fixed bonus,
// so a fragment that cannot reach the best `limit` even with it is not
// tokenised; the result is the same as scoring every fragment.
std::vector<RankedFragmentCandidate> rank_fragment_candidates(std::vector<FragmentCandidate> fragments,
                                                              const std::vector<float>& query_embedding,
                                                              const std::vector<RankedSessionCandidate>& sessions,
                                                              std::string_view query_text, std::size_t limit);

// At most `limit` fragments (clamped to 1..3) of the best `limit` sessions,
// best first; empty when the store has no candidate session.
std::expected<std::vector<RankedFragmentCandidate>, std::string> query_ranked_fragments(
    infra::SqliteDatabase& db, const MemorySearchQuery& query, const std::vector<float>& query_embedding,
    std::uint64_t limit);

}  // namespace ostrel::memory
