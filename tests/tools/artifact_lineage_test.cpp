// The lineage wrapper: which schemas it extends, and that it only ever adds
// the four optional properties (replacing a clashing one) and nothing else.
#include <gtest/gtest.h>

#include "tools/artifact_lineage.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

TEST(ArtifactLineage, SchemasWithoutAPropertiesObjectComeBackUnchanged) {
  for (const Json& schema : {Json(nullptr), Json("text"), Json::array({1, 2}), Json{{"type", "object"}},
                             Json{{"type", "object"}, {"properties", Json::array()}}}) {
    EXPECT_EQ(with_derived_artifact_lineage_schema(schema), schema) << schema.dump();
  }
}

TEST(ArtifactLineage, AddsFourOptionalPropertiesAndReplacesAClashingOne) {
  Json schema = Json::parse(R"({"type":"object","additionalProperties":false,"required":["action"],
    "allOf":[{"if":{"properties":{"action":{"const":"a"}}},"then":{"required":["x"]}}],
    "properties":{"action":{"type":"string"},"derived_from_refs":{"type":"string","description":"mine"}}})");
  Json extended = with_derived_artifact_lineage_schema(schema);

  Json expected = schema;
  auto list = [](const char* text) {
    return Json{{"type", "array"}, {"description", text}, {"items", {{"type", "string"}}}, {"maxItems", 12}};
  };
  expected["properties"]["source_artifact_refs"] = list(
      "Optional for derived outputs. Artifact refs for original evidence/tool results used as upstream sources.");
  expected["properties"]["input_artifact_refs"] = list(
      "Optional for derived outputs. Artifact refs or handle refs for materialized input files consumed by the tool.");
  expected["properties"]["derived_from_refs"] = list(
      "Optional for derived outputs. Intermediate file, handle, or tool-result refs the output was derived from.");
  expected["properties"]["lineage_confidence"] = Json::parse(
      R"({"type":"string","enum":["explicit"],"description":"Set to explicit when source_artifact_refs, input_artifact_refs, or derived_from_refs were intentionally declared by the caller."})");
  EXPECT_EQ(extended, expected);
  EXPECT_TRUE(extended["properties"]["derived_from_refs"]["maxItems"].is_number_unsigned());
}

}  // namespace
}  // namespace ostrel::tools
