#pragma once
// The ten runtime signals of a user turn: derived once by the turn setup,
// logged, kept for the turn's steps and stored with the turn's diagnostic,
// from where later turns read them back. The JSON form always writes all ten
// keys in declaration order; reading also takes the array of the ten values
// in that order, ignores unknown keys and gives a missing key its default
// ("low", "closed", false). A repeated key or a value of another type makes
// the record unreadable.
#include <array>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"

namespace ostrel::context_packs {

// Ordered: low < medium < high.
enum class SignalLevel { low, medium, high };
// Whether the answer may rely on sources outside the turn's known material.
enum class EvidenceBoundary { closed, mixed, open };

}  // namespace ostrel::context_packs

template <>
struct ostrel::infra::EnumSpelling<ostrel::context_packs::SignalLevel> {
  static constexpr std::string_view type_name = "SignalLevel";
  static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};
template <>
struct ostrel::infra::EnumSpelling<ostrel::context_packs::EvidenceBoundary> {
  static constexpr std::string_view type_name = "EvidenceBoundary";
  static constexpr std::array<std::string_view, 3> names{"closed", "mixed", "open"};
};

namespace ostrel::context_packs {

struct TurnRuntimeSignals {
  SignalLevel working_set_relevance = SignalLevel::low;
  EvidenceBoundary evidence_boundary = EvidenceBoundary::closed;
  SignalLevel answer_commitment = SignalLevel::low;
  SignalLevel verification_risk = SignalLevel::low;
  SignalLevel deep_read_pressure = SignalLevel::low;
  bool artifact_reuse_ready = false;
  SignalLevel continuation_strength = SignalLevel::low;
  bool mixed_evidence = false;  // exactly when the boundary is mixed
  SignalLevel comparison_pressure = SignalLevel::low;
  SignalLevel output_commitment = SignalLevel::low;  // always the answer commitment

  // "working_set_relevance=low evidence_boundary=closed ... output_commitment=low":
  // every field in declaration order, flags as "true"/"false".
  std::string log_summary() const;

  static constexpr infra::RecordForm form{.name = "TurnRuntimeSignals", .positional = true, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("working_set_relevance", r.working_set_relevance);
    f.defaulted("evidence_boundary", r.evidence_boundary);
    f.defaulted("answer_commitment", r.answer_commitment);
    f.defaulted("verification_risk", r.verification_risk);
    f.defaulted("deep_read_pressure", r.deep_read_pressure);
    f.defaulted("artifact_reuse_ready", r.artifact_reuse_ready);
    f.defaulted("continuation_strength", r.continuation_strength);
    f.defaulted("mixed_evidence", r.mixed_evidence);
    f.defaulted("comparison_pressure", r.comparison_pressure);
    f.defaulted("output_commitment", r.output_commitment);
  }
};

}  // namespace ostrel::context_packs
