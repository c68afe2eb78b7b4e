#pragma once
// The optional lineage properties that tools producing files offer the model,
// so it can say which results and files an output came from. Only the input
// schema is shaped here; the dispatcher copies the values into the result.
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// {"type": "array", "description": <description>, "items": {"type": "string"}, "maxItems": 12}
infra::Json derived_artifact_lineage_refs_schema(std::string description);

// Puts source_artifact_refs, input_artifact_refs, derived_from_refs and
// lineage_confidence into the schema's "properties", replacing any property of
// the same name; "required" and every other key stay as they were. A schema
// that is not an object or has no "properties" object comes back unchanged.
infra::Json with_derived_artifact_lineage_schema(infra::Json schema);

}  // namespace ostrel::tools
