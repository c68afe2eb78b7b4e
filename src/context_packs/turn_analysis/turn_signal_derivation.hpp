#pragma once
// The derivation of a turn's ten runtime signals, once per turn and without
// a model call, from the request's messages, the latest user text, the turn's
// document scope, what the session already holds, the active problem tag and
// the turn's copy of the session's turn context index. It cannot fail and
// logs nothing: missing inputs count as empty.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "context_packs/turn_analysis/turn_runtime_signals.hpp"

namespace ostrel::context_packs {

struct TurnContextIndex;

// The turn's document scope as the turn setup resolves it.
struct RetrievalPolicyState {
  std::string task_kind;
  std::vector<std::string> patent_numbers;
  std::vector<std::string> paper_ids;
  std::vector<std::string> urls;
  bool patent_paper_intent = false;
  bool public_web_intent = false;
  bool explicit_web_search_intent = false;
  bool follow_up_reference_intent = false;
  bool explicit_expand = false;
  bool patent_stats_intent = false;
  std::vector<std::string> key_resolver_warnings;
};

// What earlier work the session shows, read by the signal derivation and
// the memory skip rule.
struct TurnContinuityFacts {
  std::uint64_t user_turn_count = 0;
  bool has_loaded_skills = false;
  bool has_specific_problem_tag = false;
  bool has_continuity_records = false;    // the index holds records
  bool has_continuity_summaries = false;  // the index holds key references
};

TurnRuntimeSignals derive_turn_runtime_signals(const std::vector<app::ChatMessageInput>& messages,
                                               const std::optional<std::string>& latest_user_text,
                                               const RetrievalPolicyState& retrieval,
                                               const TurnContinuityFacts& continuity,
                                               std::string_view active_problem_tag,
                                               const std::optional<TurnContextIndex>& turn_context_index);

// Whether some needle occurs in `text`, both lower-cased in ASCII only.
bool contains_any_ci(std::string_view text, std::initializer_list<std::string_view> needles);
bool contains_any_ci(std::string_view text, std::span<const std::string_view> needles);

// An attachment with a path that is no image and no package.
bool attachment_is_document_seed(const app::ChatAttachmentInput& attachment);

}  // namespace ostrel::context_packs
