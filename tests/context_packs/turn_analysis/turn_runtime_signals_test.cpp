// The runtime signal record's JSON form, its reader and its log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/turn_analysis/turn_runtime_signals.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {
namespace {

// Checks that a TurnRuntimeSignals record writes the same ten fields in the same order to its JSON
// object and its log line, and that JSON text reads back into the same record. sample() changes
// eight fields and leaves deep_read_pressure and mixed_evidence alone, so the expected texts also
// show how the defaults low and false are written.
TurnRuntimeSignals sample() {
  TurnRuntimeSignals s;
  s.working_set_relevance = SignalLevel::high;
  s.evidence_boundary = EvidenceBoundary::open;
  s.answer_commitment = SignalLevel::medium;
  s.verification_risk = SignalLevel::medium;
  s.artifact_reuse_ready = true;
  s.continuation_strength = SignalLevel::high;
  s.comparison_pressure = SignalLevel::high;
  s.output_commitment = SignalLevel::medium;
  return s;
}

TEST(TurnRuntimeSignalRecord, WritesAllTenKeysInOrderAndSummarisesThemInOneLine) {
  EXPECT_EQ(infra::json_dump(infra::write_json(sample())),
            R"({"working_set_relevance":"high","evidence_boundary":"open","answer_commitment":"medium",)"
            R"("verification_risk":"medium","deep_read_pressure":"low","artifact_reuse_ready":true,)"
            R"("continuation_strength":"high","mixed_evidence":false,"comparison_pressure":"high",)"
            R"("output_commitment":"medium"})");
  EXPECT_EQ(sample().log_summary(),
            "working_set_relevance=high evidence_boundary=open answer_commitment=medium verification_risk=medium "
            "deep_read_pressure=low artifact_reuse_ready=true continuation_strength=high mixed_evidence=false "
            "comparison_pressure=high output_commitment=medium");
}

TEST(TurnRuntimeSignalRecord, ReadsTheObjectOrTheArrayWithDefaultsForMissingKeys) {
  struct Case {
    const char* text;
    TurnRuntimeSignals expected;
  };
  // The unknown key with its array value is skipped, so this case differs from a default record in
  // one field.
  TurnRuntimeSignals only_relevance;
  only_relevance.working_set_relevance = SignalLevel::medium;
  const std::vector<Case> cases = {
      {"{}", TurnRuntimeSignals{}},
      {R"({"working_set_relevance": "medium", "unknown": [1]})", only_relevance},
      {R"(["high", "open", "medium", "medium", "low", true, "high", false, "high", "medium"])", sample()},
  };
  for (const auto& c : cases) {
    auto read = infra::read_json_text<TurnRuntimeSignals>(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    // The log line names all ten fields, so comparing it covers the whole record and a failure
    // shows which field differs.
    EXPECT_EQ(read->log_summary(), c.expected.log_summary()) << c.text;
  }
  auto defaults = infra::read_json_text<TurnRuntimeSignals>(R"({"answer_commitment": "high"})");
  ASSERT_TRUE(defaults);
  // The default boundary is closed, although other tests derive open for a turn that names no
  // sources.
  EXPECT_EQ(defaults->evidence_boundary, EvidenceBoundary::closed);
  EXPECT_FALSE(defaults->mixed_evidence);

  // A missing key is fine, but a bad one fails the whole read: an unknown level, a string for a
  // flag, null, an array of two values instead of ten, or a repeated key.
  for (const char* bad : {R"({"verification_risk": "huge"})", R"({"mixed_evidence": "false"})",
                          R"({"evidence_boundary": null})", R"(["low", "closed"])",
                          R"({"comparison_pressure": "low", "comparison_pressure": "high"})"})
    EXPECT_FALSE(infra::read_json_text<TurnRuntimeSignals>(bad)) << bad;
}

}  // namespace
}  // namespace ostrel::context_packs
