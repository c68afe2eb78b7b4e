#pragma once
// Where a derived output came from, as the files, python and exec tools let
// the model declare it: the lineage arguments, read beside each tool's own
// arguments, and their copy (normalised) into the tool's result and its
// "result_summary".
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_lineage.hpp"

namespace ostrel::tools {

// Each value field accepts any JSON value (a comma-separated string or an
// array of strings contributes references; null counts as absent); the
// confidence must be a string when given.
struct ToolLineageArgs {
  infra::OrderedJson source_artifact_ref;
  infra::OrderedJson source_artifact_refs;
  infra::OrderedJson upstream_artifact_ref;
  infra::OrderedJson upstream_artifact_refs;
  infra::OrderedJson input_artifact_ref;
  infra::OrderedJson input_artifact_refs;
  infra::OrderedJson derived_from_ref;
  infra::OrderedJson derived_from_refs;
  infra::OrderedJson derived_from;
  std::optional<std::string> lineage_confidence;

  static constexpr infra::RecordForm form{.name = "ToolLineageArgs"};
  static void describe(auto& f, auto& r) {
    f.optional("source_artifact_ref", r.source_artifact_ref);
    f.optional("source_artifact_refs", r.source_artifact_refs);
    f.optional("upstream_artifact_ref", r.upstream_artifact_ref);
    f.optional("upstream_artifact_refs", r.upstream_artifact_refs);
    f.optional("input_artifact_ref", r.input_artifact_ref);
    f.optional("input_artifact_refs", r.input_artifact_refs);
    f.optional("derived_from_ref", r.derived_from_ref);
    f.optional("derived_from_refs", r.derived_from_refs);
    f.optional("derived_from", r.derived_from);
    f.optional("lineage_confidence", r.lineage_confidence);
  }
};

// The lineage fields of a tool's argument object (other keys are ignored), or
// the reader's error for a confidence that is not a string.
std::expected<ToolLineageArgs, std::string> read_tool_lineage_args(const infra::Json& arguments);

// Copies the declared lineage into the result object and into its
// "result_summary" (made an object when it is not one). Leaves the result
// untouched when nothing is declared. Never fails.
void attach_tool_lineage_fields(infra::Json& result, const ToolLineageArgs& lineage);

}  // namespace ostrel::tools
