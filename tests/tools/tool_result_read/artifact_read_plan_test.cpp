// The exact read plan of a stored artifact, including read-back results that
// lead to each other.
#include <gtest/gtest.h>

#include "infra/text/json.hpp"
#include "tools/tool_result_read/artifact_read_plan.hpp"
#include "tools/tool_result_read/stored_artifacts.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using Plan = ToolResultPreferredReadRequest;

// Builds the complete expected plan, so each comparison also covers the fields that must be unset.
// An empty pointer or limit means that the plan carries none.
Plan plan(std::string ref, ToolResultRawSource source, std::optional<std::string> pointer,
          std::optional<std::uint64_t> array_limit, std::optional<std::uint64_t> char_limit) {
  return Plan{.artifact_ref = std::move(ref),
              .source = source,
              .json_pointer = std::move(pointer),
              .array_limit = array_limit,
              .char_limit = char_limit};
}

constexpr auto wire = ToolResultRawSource::wire_result;

class ArtifactReadPlan : public ::testing::Test, protected test_support::StoredArtifacts {};

TEST_F(ArtifactReadPlan, FromTheManifestOrTheStoredValue) {
  auto excerpt = manifest_for("tr_excerpt", "web_fetch");
  // The preferred mode in the manifest wins over the shape of the value: the results list is
  // there, yet the plan has no pointer, only a limit of 16000 characters. The spaces around the
  // ref are trimmed.
  excerpt.preferred_read_mode = ToolResultReadMode::char_excerpt;
  store(excerpt, Json::parse(R"({"results":[{"id":1}]})"));
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, " tr_excerpt "),
            plan("tr_excerpt", wire, std::nullopt, std::nullopt, 16000));

  // With no preferred mode set here, the plan comes from the stored value: its list is found at
  // /results and limited to 10 items.
  store("tr_search", Json::parse(R"({"results":[{"id":1}]})"));
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_search"), plan("tr_search", wire, "/results", 10, {}));

  auto structured = manifest_for("tr_mcp", "mcp_a__search");
  structured.primary_payload_kind = McpPrimaryPayloadKind::structured;
  // The wire result is an empty object and the rows sit in the primary payload, so the plan has to
  // switch its source as well as its pointer.
  store(structured, Json::object(), Json::parse(R"({"rows":[{"id":1}]})"));
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_mcp"),
            plan("tr_mcp", ToolResultRawSource::primary_payload, "/rows", 10, {}));

  // A value without a list, an unknown ref and a blank ref all end in no plan rather than an
  // error.
  store("tr_plain", Json{{"status", "ok"}});
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_plain"), std::nullopt);
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_missing"), std::nullopt);
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "  "), std::nullopt);
}

TEST_F(ArtifactReadPlan, ReadBackResultsLeadToTheirSource) {
  store("tr_search", Json::parse(R"({"results":[{"id":1}]})"));
  // tr_other is never stored, so getting it back shows that an embedded plan is returned without
  // looking up its target. It also wins over the artifact_ref beside it.
  const Json elsewhere{{"artifact_ref", "tr_other"}, {"source", "primary_payload"}};
  store("tr_embedded", Json{{"artifact_ref", "tr_search"}, {"exact_read_plan", elsewhere}}, "tool_result_read");
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_embedded"),
            plan("tr_other", ToolResultRawSource::primary_payload, {}, {}, {}))
      << "an embedded plan is taken unchanged";

  // The tool name is matched in any case and the inner ref is trimmed, so the plan is the one
  // tr_search itself would give.
  store("tr_follow", Json{{"artifact_ref", " tr_search "}}, "Tool_Result_Read");
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_follow"), plan("tr_search", wire, "/results", 10, {}));

  // The text "nope" is no plan, so artifact_ref is followed instead. Had preferred_read_request
  // been tried, the answer would name tr_other.
  store("tr_bad_plan",
        Json{{"artifact_ref", "tr_search"}, {"exact_read_plan", "nope"}, {"preferred_read_request", elsewhere}},
        "tool_result_read");
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_bad_plan"), plan("tr_search", wire, "/results", 10, {}))
      << "a plan that does not read is passed over, its neighbour not tried";

  // Each result names the other as its source, so following refs without a stop would never end.
  store("tr_x", Json{{"artifact_ref", "tr_y"}}, "tool_result_read");
  store("tr_y", Json{{"artifact_ref", "tr_x"}}, "tool_result_read");
  EXPECT_EQ(resolve_exact_read_plan_for_artifact(session, "tr_x"), std::nullopt) << "a cycle ends without a plan";
}

}  // namespace
}  // namespace ostrel::tools
