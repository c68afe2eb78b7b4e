/*
 * Adds the lineage properties to a tool's input schema, with one helper building the three
 * reference lists alike.
 */
#include "tools/artifact_lineage.hpp"

#include <utility>

namespace ostrel::tools {

using infra::Json;

// The limit of 12 applies to each list on its own, so a call may declare up to 36 references
// across the three.
Json derived_artifact_lineage_refs_schema(std::string description) {
  return Json{{"type", "array"},
              {"description", std::move(description)},
              {"items", Json{{"type", "string"}}},
              {"maxItems", 12u}};
}

// Works on its own copy of the schema and returns it, so a caller must use the result.
Json with_derived_artifact_lineage_schema(Json schema) {
  if (!schema.is_object()) return schema;
  // The iterator points into `schema`, so the assignments below change the value that is returned.
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return schema;
  (*properties)["source_artifact_refs"] = derived_artifact_lineage_refs_schema(
      "Optional for derived outputs. Artifact refs for original evidence/tool results used as upstream sources.");
  (*properties)["input_artifact_refs"] = derived_artifact_lineage_refs_schema(
      "Optional for derived outputs. Artifact refs or handle refs for materialized input files consumed by the tool.");
  (*properties)["derived_from_refs"] = derived_artifact_lineage_refs_schema(
      "Optional for derived outputs. Intermediate file, handle, or tool-result refs the output was derived from.");
  (*properties)["lineage_confidence"] =
      Json{{"type", "string"},
           {"enum", Json::array({"explicit"})},
           {"description",
            "Set to explicit when source_artifact_refs, input_artifact_refs, or derived_from_refs were intentionally "
            "declared by the caller."}};
  return schema;
}

}  // namespace ostrel::tools
