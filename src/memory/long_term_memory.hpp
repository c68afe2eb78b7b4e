#pragma once
// What the long-term memory store gives the turn's recall before it arrives.
// The store itself (its database, index signature and ranking) stands behind
// `LongTermMemoryStore`; the one the program uses is switched off, so nothing
// is recalled. The scope hint, the search query and the fragment line are
// built here as the recall needs them.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/runtime_budget_policy.hpp"
#include "memory/memory_state.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::memory {

struct MemorySearchQuery {
  std::string text;  // embedded
  std::vector<std::string> tokens;
};

struct RankedFragmentCandidate {
  std::string session_id;
  std::string title;
  std::string user_text;
  std::string assistant_text;
  std::string updated_at;  // RFC 3339
};

class MemoryConnection {
 public:
  virtual ~MemoryConnection() = default;
  virtual std::expected<std::uint64_t, std::string> count_session_entries() = 0;
  virtual std::expected<std::uint64_t, std::string> count_fragment_entries() = 0;
  virtual std::expected<void, std::string> ensure_index_signature_compatible(std::string_view model,
                                                                            std::size_t dimensions) = 0;
  virtual std::expected<std::vector<RankedFragmentCandidate>, std::string> query_ranked_fragments(
      const MemorySearchQuery& query, const std::vector<float>& vector, std::uint64_t limit) = 0;
};

class LongTermMemoryStore {
 public:
  virtual ~LongTermMemoryStore() = default;
  virtual std::expected<SidebarSemanticMemoryStatus, std::string> status() = 0;
  virtual std::expected<std::unique_ptr<MemoryConnection>, std::string> open_connection() = 0;
  // Best effort: rewrites the store's state file.
  virtual void write_state_snapshot(std::string_view setup_state, std::uint64_t fragment_count,
                                    const std::optional<std::string>& error) = 0;
};

// The store the program uses: switched off.
LongTermMemoryStore& long_term_memory_store();

// Parts joined by " | ": the session title; "related_skills_for_recall: "
// with the first three loaded skills (sorted, unique) and "+N more"; the
// problem tag with spaces for "_" unless it is "general". None without parts.
std::optional<std::string> build_memory_scope_hint(const runtime::SessionState& session,
                                                   std::string_view active_problem_tag);

// The text sanitised and cut to 800 characters, the hint's first 220 after
// it; tokens are the lower-cased words of both.
MemorySearchQuery build_memory_search_query(std::string_view text, const std::optional<std::string>& scope_hint);

// "Session <title or id> | <local time> | User: <user> | Assistant: <assistant>";
// none when the user or assistant text ends empty.
std::optional<std::string> render_recalled_fragment_line(const RankedFragmentCandidate& fragment,
                                                         const context_packs::SemanticRecallRenderBudget& budget);

}  // namespace ostrel::memory
