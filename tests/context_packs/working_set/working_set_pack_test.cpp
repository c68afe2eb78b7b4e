// The working-set pack as a JSON value: members in ascending key order at
// every level, absent members left out.
#include "context_packs/working_set/working_set_pack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_literal.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using test::j;

TEST(WorkingSetPack, MembersComeInKeyOrderAndAbsentOnesAreLeftOut) {
  // One search record feeds both the result view and the evidence built on it, so the search
  // member is filled by the real builders and not by hand.
  const std::vector<Json> records = {
      j(R"({"tool_name": "patent_search", "prompt_view": {"rows": [{"patent_number": "EP1A1"}]}})")};
  WorkingSetPayload payload{.search = build_working_set_search_evidence(records, build_working_set_search_result_view(records)),
                            .memory_recall = "<long_term_memory>cats</long_term_memory>",
                            .citation_anchors = j(R"({"mode": "citation_anchor_registry_v1", "anchors": [{"n": 1}]})")};
  const std::string text = infra::json_dump(working_set_payload_json(payload));
  // The quotes and the colon are part of the search text, so "anchors" is not found inside
  // "citation_anchors", nor a key inside a value.
  const auto at = [&](std::string_view key) { return text.find("\"" + std::string(key) + "\":"); };
  // Position 1 is right behind the opening brace, so this is the first key of the whole text.
  EXPECT_EQ(at("citation_anchors"), 1u) << text;
  EXPECT_LT(at("citation_anchors"), at("memory_recall"));
  EXPECT_LT(at("memory_recall"), at("schema_version"));
  EXPECT_LT(at("schema_version"), at("search"));
  EXPECT_LT(at("anchors"), at("mode")) << "a passed-through object is sorted too";
  EXPECT_LT(at("coverage"), at("readiness"));
  EXPECT_LT(at("basis"), at("identified_results")) << "snapshot members sorted, not in declared order";

  // Only schema_version is written without being asked for: an empty payload still gives an object
  // with that one member, and an unset search leaves no null behind.
  const Json recall_only = working_set_payload_json({.memory_recall = "recalled"});
  EXPECT_EQ(infra::json_dump(recall_only), R"({"memory_recall":"recalled","schema_version":"working_set_v1"})");
  EXPECT_EQ(infra::json_dump(working_set_payload_json({})), R"({"schema_version":"working_set_v1"})");
}

}  // namespace
}  // namespace ostrel::context_packs
