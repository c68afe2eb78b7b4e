/*
 * Decides whether a turn should look into long-term memory, fetches the fragments that match its
 * query and turns them into an overlay with a trace. Control runs from the embedding of the query
 * to the store search, the rendering of lines and the block, and ends in the report, which alone
 * logs the outcome. The result has three forms that stay apart up to the report: an error, nothing
 * to recall, and a block. Failures along the way also change the stored memory status, which the
 * next recall reads first.
 */
#include "chat/turn_setup/memory_recall.hpp"

#include <algorithm>
#include <set>
#include <stop_token>
#include <thread>

#include <fmt/core.h>

#include "chat/turn_setup/turn_setup.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "memory/memory_recall.hpp"
#include "memory/memory_state.hpp"
#include "memory/semantic_memory_store.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::uint64_t smallest_top_k = 3;
// Shortens the error in the event; the plain log line carries it in full.
constexpr std::size_t recall_error_chars = 120;
constexpr std::string_view inject_event = "memory.inject-sessions";

std::string_view level_name(context_packs::SignalLevel level) {
  // Uses the enum value as an index, so the spelling table must list its names in the order of the
  // enumerators.
  return infra::EnumSpelling<context_packs::SignalLevel>::names[static_cast<std::size_t>(level)];
}

// Marks the memory failed with the error, when its fragments can be counted.
void record_store_failure(infra::SqliteDatabase& db, const std::string& error) {
  // If the count fails too, no snapshot is written and the earlier state stands. The write's own
  // result is dropped because the caller already returns the original error.
  if (auto fragments = memory::count_fragment_entries(db)) (void)memory::write_state_snapshot("failed", *fragments, error);
}

// The query's vector in one attempt within the recall's time limit: an
// embedding service that is down or slow holds up the turn's first model
// request no longer than that. The limit is not shortened by the test time
// scale: a real answer must fit in it on a loaded machine.
std::expected<std::vector<std::vector<float>>, std::string> embed_recall_query(const llm::LlmService& service,
                                                                             const std::string& text) {
  const std::chrono::milliseconds limit = recall_embedding_time_limit;
  // Two stop signals are at work: this one cancels the request when time runs out, while the
  // thread's own token ends the wait when the answer comes first. It is declared before the timer
  // so that it outlives the thread that refers to it.
  std::stop_source deadline;
  std::jthread timer([&deadline, limit](std::stop_token done) {
    if (infra::sleep_for(limit, done)) deadline.request_stop();
  });
  auto vectors = llm::embed_texts(service, "", {text}, deadline.get_token(), llm::EmbeddingRetry::none);
  // Without this stop the join would wait out the rest of the limit: an answer after 200 ms would
  // still cost the turn the full 3 seconds. The join comes before the check below, so the timer
  // can no longer fire while the cause of a failure is being read.
  timer.request_stop();
  timer.join();
  // An answer that arrives just as the deadline fires is kept, because the deadline counts only
  // when the call failed. The text replaces the call's own error and is what the caller's
  // transient-or-lasting test sees.
  if (!vectors && deadline.stop_requested())
    return std::unexpected(fmt::format("Embedding API error network_error: no response within {} seconds",
                                       recall_embedding_time_limit.count()));
  return vectors;
}

}  // namespace

// Only medium strength reaches the continuity facts. With 2 user turns it recalls; with 5 turns
// and neither loaded skills nor a problem tag it recalls too; with 5 turns, loaded skills and a
// continuity summary it does not. Artifact reuse is tested first and so overrides even low
// strength.
bool should_recall_long_term_memory(const context_packs::TurnRuntimeSignals& signals, const context_packs::TurnContinuityFacts& continuity,
                                    bool artifact_reuse_priority) {
  if (artifact_reuse_priority) return false;
  switch (signals.continuation_strength) {
    case context_packs::SignalLevel::high: return false;
    case context_packs::SignalLevel::low: return true;
    case context_packs::SignalLevel::medium: break;
  }
  if (continuity.user_turn_count < 3) return true;
  if (!continuity.has_loaded_skills && !continuity.has_specific_problem_tag) return true;
  return !(continuity.has_continuity_records || continuity.has_continuity_summaries);
}

void log_long_term_memory_recall_skipped(const context_packs::TurnRuntimeSignals& signals, bool artifact_reuse_priority) {
  const std::string_view strength = level_name(signals.continuation_strength);
  infra::log_args("INFO",
                  "[memory] Skipping long-term memory recall because local continuity/artifact reuse is already "
                  "strong (continuation_strength={} artifact_reuse_priority={})",
                  strength, artifact_reuse_priority);
  infra::log_event("INFO", inject_event,
                   Json{{"status", "skipped_local_continuity"},
                        {"continuation_strength", strength},
                        {"artifact_reuse_priority", artifact_reuse_priority}});
}

namespace semantic_memory {

RecallOutcome retrieve_long_term_memory_context(const LongTermMemoryRecallInput& input) {
  auto status = memory::get_semantic_memory_status();
  if (!status) return std::unexpected(status.error());
  // A disabled or unready memory counts as nothing to recall, not as a failure, so no warning is
  // logged on each turn.
  if (!status->enabled || status->setup_state != "ready") return std::nullopt;

  const memory::MemorySearchQuery query = memory::build_memory_search_query(input.query_text, input.scope_hint);
  // A blank query stops here, before the cost of an embedding request.
  if (infra::trim_whitespace(query.text).empty()) return std::nullopt;
  const context_packs::SemanticRecallRenderBudget budget = context_packs::semantic_recall_render_budget(input.context_window);

  auto vectors = embed_recall_query(input.service, query.text);
  if (!vectors) {
    // A service that is down or busy pauses recall for this turn only; one
    // that refuses (the model missing, the key refused) stops memory until
    // the user mends it and rebuilds.
    if (llm::is_transient_embedding_error(vectors.error()))
      memory::record_transient_memory_failure(vectors.error());
    else
      memory::record_lasting_memory_failure(vectors.error());
    return std::unexpected(vectors.error());
  }
  // Reached only after a successful embedding, which shows that the service answers again. The
  // test uses the status read at the start, so a recall with no earlier error skips the clearing.
  if (status->last_error) memory::clear_transient_memory_failure();
  // Guards front(), which is undefined on an empty vector.
  if (vectors->empty()) return std::nullopt;
  const std::vector<float>& vector = vectors->front();

  auto db = memory::open_connection();
  if (!db) return std::unexpected(db.error());
  auto sessions = memory::count_session_entries(*db);
  if (!sessions) return std::unexpected(sessions.error());
  // An empty store ends the recall before the signature check, so a changed embedding model does
  // not mark it failed.
  if (*sessions == 0) return std::nullopt;
  // Must pass before the search: vectors of another model or length cannot be compared with the
  // query's.
  if (auto compatible = memory::ensure_index_signature_compatible(*db, input.service.embedding.model, vector.size());
      !compatible) {
    record_store_failure(*db, compatible.error());
    return std::unexpected(compatible.error());
  }

  // The floor applies first and the budget has the last word. A top_k of 1 with a budget of 5
  // gives 3; with a budget of 2 it gives 2; a top_k of 10 with a budget of 6 gives 6.
  const std::uint64_t limit = std::min(std::max(input.top_k, smallest_top_k), budget.fragment_count);
  auto fragments = memory::query_ranked_fragments(*db, query, vector, limit);
  if (!fragments) {
    record_store_failure(*db, fragments.error());
    return std::unexpected(fragments.error());
  }
  std::vector<std::string> lines;
  // Runs parallel to lines: entry i is the session of line i. A fragment that renders to nothing
  // is left out of both, which keeps the positions matched.
  std::vector<std::string> line_sessions;
  for (const auto& fragment : *fragments) {
    if (auto line = memory::render_recalled_fragment_line(fragment, budget)) {
      lines.push_back(std::move(*line));
      line_sessions.push_back(fragment.fragment.session_id);
    }
  }
  if (lines.empty()) return std::nullopt;
  auto block = memory::build_long_term_memory_overlay(lines, input.overlay_char_limit);
  if (!block) return std::nullopt;
  // Counts sessions over the lines that fit into the block, taking these to be the first ones in
  // rank order. With lines from sessions A, A and B and two lines kept, the set is {A}: one
  // session, two fragments. The block's line count must not exceed the number of lines passed in.
  const std::set<std::string> selected(line_sessions.begin(),
                                       line_sessions.begin() + static_cast<std::ptrdiff_t>(block->fragment_lines));
  return memory::RetrievedLongTermMemoryContext{.text = std::move(block->text),
                                                .scope_key = memory::memory_scope_key(input.scope_hint),
                                                .selected_sessions = selected.size(),
                                                .selected_fragments = block->fragment_lines};
}

}  // namespace semantic_memory

TurnMemoryRecall report_long_term_memory_recall(const semantic_memory::RecallOutcome& outcome,
                                                const std::optional<std::string>& scope_hint,
                                                std::uint64_t overlay_char_limit) {
  if (!outcome) {
    infra::log_args("INFO", "[memory] Failed to recall long-term memory: {}", outcome.error());
    infra::log_event("WARN", inject_event,
                     Json{{"status", "recall_failed"},
                          {"error_code", infra::truncate_value(outcome.error(), recall_error_chars)}});
    return {};
  }
  // Nothing to recall returns an empty result without a log entry; the outer test above has
  // already handled errors.
  if (!*outcome) return {};
  const memory::RetrievedLongTermMemoryContext& context = **outcome;
  // Counts characters, not bytes, so a three-byte Chinese character uses one unit of the limit. A
  // block of exactly the limit is accepted.
  const std::uint64_t chars = infra::utf8_char_count(context.text);
  if (chars > overlay_char_limit) {
    infra::log_args("WARN",
                    "[memory] Structured long-term memory overlay exceeded budget unexpectedly ({} > {} chars); "
                    "dropping recall for this turn",
                    chars, overlay_char_limit);
    infra::log_event("WARN", inject_event, Json{{"status", "overlay_over_budget"}, {"injected_chars", chars}});
    return {};
  }
  memory::RuntimeMemoryOverlay overlay = memory::build_runtime_memory_overlay(context, scope_hint);
  infra::log_args("INFO",
                  "[memory] Recalled long-term memory (scope_key={} scope_hint={} selected_sessions={} "
                  "selected_fragments={} injected_chars={})",
                  overlay.scope_key, overlay.scope_hint.value_or("-"), overlay.selected_sessions,
                  overlay.selected_fragments, overlay.chars);
  infra::log_event("INFO", inject_event,
                   Json{{"status", "recalled"},
                        {"scope", overlay.scope_key},
                        {"scope_key", overlay.scope_key},
                        {"scope_hint", overlay.scope_hint.value_or("")},
                        {"sessions", overlay.selected_sessions},
                        {"fragments", overlay.selected_fragments},
                        {"injected_chars", overlay.chars}});
  // Copied from the overlay before the return below moves it away; building the trace afterwards
  // would read moved-from strings.
  llm::RuntimeMemoryTrace trace{.scope_key = overlay.scope_key,
                                .scope_hint = overlay.scope_hint,
                                .selected_sessions = overlay.selected_sessions,
                                .selected_fragments = overlay.selected_fragments};
  return {std::move(overlay), std::move(trace)};
}

// Gives the same character limit to the builder and to the report, so the report's length check
// tests the block against the limit it was built for.
TurnMemoryRecall recall_long_term_memory_for_turn(const LongTermMemoryRecallInput& input) {
  return report_long_term_memory_recall(semantic_memory::retrieve_long_term_memory_context(input),
                                        input.scope_hint, input.overlay_char_limit);
}

}  // namespace ostrel::chat
