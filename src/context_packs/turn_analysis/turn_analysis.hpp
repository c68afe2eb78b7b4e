#pragma once
// What turn analysis gives the chat turn before it arrives: the routing
// hints of a turn, the retrieval policy it settles on, the runtime signal
// levels the step messages adjust and whether a prompt asks for planning.
// The least analysis finds no routing context and derives the lowest signals;
// the planning test is complete.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "context_packs/turn_analysis/turn_runtime_signals.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct TurnContextIndex;

struct TurnTaskStrategy {
  std::vector<std::string> structural_signals;
  double confidence = 0.0;
};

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

struct TurnTaskRoutingContext {
  std::vector<std::string> structural_signals;
};

// Structural hints of the messages (skill packages, MCP setup, paths, URLs);
// none yet.
std::optional<TurnTaskRoutingContext> build_turn_task_routing_context(
    const std::vector<app::ChatMessageInput>& messages);

// The structural signals of the turn's messages with confidence 0; none yet.
TurnTaskStrategy resolve_turn_task_strategy(const std::vector<app::ChatMessageInput>& messages);

// What earlier work the session shows, read by the signal derivation and
// the memory skip rule.
struct TurnContinuityFacts {
  std::uint64_t user_turn_count = 0;
  bool has_loaded_skills = false;
  bool has_specific_problem_tag = false;
  bool has_continuity_records = false;
  bool has_continuity_summaries = false;
};

// The turn's runtime signal levels, read from the turn's copy of the index;
// the lowest levels and an open boundary for now.
TurnRuntimeSignals derive_turn_runtime_signals(const std::vector<app::ChatMessageInput>& messages,
                                               const std::optional<std::string>& latest_user_text,
                                               const RetrievalPolicyState& retrieval,
                                               const TurnContinuityFacts& continuity,
                                               std::string_view active_problem_tag,
                                               const std::optional<TurnContextIndex>& turn_context_index);

// Whether the prompt asks for multi-step planning or analysis: a set flag or
// the task kind "compare", several lines, step or sequencing words, planning
// words, or at least two sentences.
bool prompt_complex_planning(const std::optional<std::string>& latest_user_text, std::string_view task_kind,
                             bool explicit_expand, bool follow_up_reference_intent);

}  // namespace ostrel::context_packs
