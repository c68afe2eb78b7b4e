#pragma once
// Long-term memory for a turn: whether to look into past sessions at all,
// the recall itself (store status, query embedding, ranked fragments, the
// "<long_term_memory>" block within its character limit), and what the turn
// keeps of it. A recall never fails the turn: each failure is logged once
// and the turn goes on without memory.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "memory/memory_overlay.hpp"
#include "context_packs/turn_analysis/turn_signal_derivation.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::chat {

// How long a turn's start waits for the recall's query vector (one attempt,
// no retries).
inline constexpr std::chrono::seconds recall_embedding_time_limit{3};

// False when local continuity or artifact reuse is already strong enough.
bool should_recall_long_term_memory(const context_packs::TurnRuntimeSignals& signals, const context_packs::TurnContinuityFacts& continuity,
                                    bool artifact_reuse_priority);

// The skip's INFO line and "memory.inject-sessions" event.
void log_long_term_memory_recall_skipped(const context_packs::TurnRuntimeSignals& signals, bool artifact_reuse_priority);

struct LongTermMemoryRecallInput {
  const llm::LlmService& service;
  std::string query_text;  // the focus text, else the latest user text, else empty
  std::optional<std::string> scope_hint;
  std::uint64_t top_k = 0;
  std::uint64_t context_window = 0;
  std::uint64_t user_turn_count = 0;
  std::uint64_t overlay_char_limit = 0;
};

namespace semantic_memory {

// An error, nothing to recall, or the recalled block.
using RecallOutcome = std::expected<std::optional<memory::RetrievedLongTermMemoryContext>, std::string>;

// Reads the store in the long-term memory folder; a changed embedding model
// or length, or an embedding service that refuses the query, marks the
// memory "failed"; a service that is down, busy or slower than the time
// limit leaves it "ready" with the failure as its last error.
RecallOutcome retrieve_long_term_memory_context(const LongTermMemoryRecallInput& input);

}  // namespace semantic_memory

struct TurnMemoryRecall {
  std::optional<memory::RuntimeMemoryOverlay> overlay;
  std::optional<llm::RuntimeMemoryTrace> trace;
};

// Logs the outcome of a recall and keeps the overlay: a failure or a block
// over the limit leaves none.
TurnMemoryRecall report_long_term_memory_recall(const semantic_memory::RecallOutcome& outcome,
                                                const std::optional<std::string>& scope_hint,
                                                std::uint64_t overlay_char_limit);

// The recall and the report of its outcome.
TurnMemoryRecall recall_long_term_memory_for_turn(const LongTermMemoryRecallInput& input);

}  // namespace ostrel::chat
