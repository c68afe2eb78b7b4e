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
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct TurnContextIndexCompat;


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

enum class SignalLevel { low, medium, high };
enum class EvidenceBoundary { open, closed, mixed };

}  // namespace ostrel::context_packs

template <>
struct ostrel::infra::EnumSpelling<ostrel::context_packs::SignalLevel> {
  static constexpr std::string_view type_name = "SignalLevel";
  static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};
template <>
struct ostrel::infra::EnumSpelling<ostrel::context_packs::EvidenceBoundary> {
  static constexpr std::string_view type_name = "EvidenceBoundary";
  static constexpr std::array<std::string_view, 3> names{"open", "closed", "mixed"};
};

namespace ostrel::context_packs {

struct TurnRuntimeSignals {
  bool artifact_reuse_ready = false;
  bool mixed_evidence = false;
  SignalLevel working_set_relevance = SignalLevel::low;
  EvidenceBoundary evidence_boundary = EvidenceBoundary::open;
  SignalLevel answer_commitment = SignalLevel::low;
  SignalLevel verification_risk = SignalLevel::low;
  SignalLevel deep_read_pressure = SignalLevel::low;
  SignalLevel continuation_strength = SignalLevel::low;
  SignalLevel comparison_pressure = SignalLevel::low;
  SignalLevel output_commitment = SignalLevel::low;

  static constexpr infra::RecordForm form{.name = "TurnRuntimeSignals"};
  static void describe(auto& f, auto& r) {
    f.required("artifact_reuse_ready", r.artifact_reuse_ready);
    f.required("mixed_evidence", r.mixed_evidence);
    f.required("working_set_relevance", r.working_set_relevance);
    f.required("evidence_boundary", r.evidence_boundary);
    f.required("answer_commitment", r.answer_commitment);
    f.required("verification_risk", r.verification_risk);
    f.required("deep_read_pressure", r.deep_read_pressure);
    f.required("continuation_strength", r.continuation_strength);
    f.required("comparison_pressure", r.comparison_pressure);
    f.required("output_commitment", r.output_commitment);
  }
};

// "working_set_relevance=<level> evidence_boundary=<boundary> ... output_commitment=<level>".
std::string runtime_signals_log_summary(const TurnRuntimeSignals& signals);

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

// The turn's runtime signal levels; the lowest levels for now.
TurnRuntimeSignals derive_turn_runtime_signals(const std::vector<app::ChatMessageInput>& messages,
                                               const std::optional<std::string>& latest_user_text,
                                               const RetrievalPolicyState& retrieval,
                                               const TurnContinuityFacts& continuity,
                                               std::string_view active_problem_tag,
                                               const std::optional<TurnContextIndexCompat>& turn_context_index);

// Whether the prompt asks for multi-step planning or analysis: a set flag or
// the task kind "compare", several lines, step or sequencing words, planning
// words, or at least two sentences.
bool prompt_complex_planning(const std::optional<std::string>& latest_user_text, std::string_view task_kind,
                             bool explicit_expand, bool follow_up_reference_intent);

}  // namespace ostrel::context_packs
