#pragma once
// The long-term memory overlay of a turn: the scope hint that says what the
// session is about, one line per recalled fragment, the "<long_term_memory>"
// block made from those lines within a character limit, and the user message
// that carries it with what the recall selected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/runtime_budget_policy.hpp"
#include "llm/conversation.hpp"
#include "memory/memory_recall.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::memory {

inline constexpr std::string_view default_memory_scope_key = "long_term_memory";

struct RetrievedLongTermMemoryContext {
  std::string text;  // the whole block
  std::string scope_key;  // the trimmed scope hint, else "long_term_memory"
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
};

struct RuntimeMemoryOverlay {
  llm::AnthropicMessage message;
  std::string scope_key;
  std::optional<std::string> scope_hint;
  std::uint64_t selected_sessions = 0;
  std::uint64_t selected_fragments = 0;
  std::uint64_t chars = 0;
};

struct LongTermMemoryBlock {
  std::string text;
  std::uint64_t fragment_lines = 0;
};

// Parts joined by " | ": the session title; "related_skills_for_recall: "
// with the first three loaded skills (sorted, unique) and "+N more"; the
// problem tag with spaces for "_" unless it is "general". None without parts.
std::optional<std::string> build_memory_scope_hint(const runtime::SessionState& session,
                                                   std::string_view active_problem_tag);

// The hint trimmed, or "long_term_memory" without one.
std::string memory_scope_key(const std::optional<std::string>& scope_hint);

// A stored RFC 3339 time as local "%Y-%m-%d %H:%M"; other text trimmed and
// cut to 19 characters.
std::string format_overlay_timestamp(std::string_view stored);

// "Session <title or id> | <local time> | User: <user> | Assistant: <assistant>",
// with the title, user and assistant texts cut to the budget's title, user
// and assistant limits, Markdown images shown as "[image]" and paths inside
// session folders as "@past_session_path"; none when the user or assistant
// text ends empty.
std::optional<std::string> render_recalled_fragment_line(const RankedFragmentCandidate& fragment,
                                                         const context_packs::SemanticRecallRenderBudget& budget);

// The opening tag, the two notice lines, one "- past_session_fragment: "
// line per fragment while the closed block stays within `char_limit`
// (stopping at the first that does not fit), the closing tag; none when no
// fragment line fits.
std::optional<LongTermMemoryBlock> build_long_term_memory_overlay(const std::vector<std::string>& fragment_lines,
                                                                  std::uint64_t char_limit);

// Role "user", one text block; the hint trimmed (none when blank); `chars`
// the block's character count.
RuntimeMemoryOverlay build_runtime_memory_overlay(const RetrievedLongTermMemoryContext& context,
                                                  const std::optional<std::string>& scope_hint);

}  // namespace ostrel::memory
